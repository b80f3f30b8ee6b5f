/*
 * Files each rectangle's index under the cells it touches. Free and Move get their cell range from
 * the same clamped lookup, so two overlapping rectangles share at least one cell. Before the first
 * Reset there are no cells and Free accepts everything; a later Reset makes earlier entries
 * invalid.
 */
#include "map/maplabelgrid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxCells = 512; // per side; a larger area gets larger cells

} // namespace

void MapLabelGrid::Reset(const QRectF& area, double cell) {
    m_area = area;
    // An area 102400 wide with cells of 64 gets cells of 200, hence 512 columns. The tiny minimum
    // keeps the divisor above 0 for an empty area.
    m_cell = std::max({cell, area.width() / kMaxCells, area.height() / kMaxCells, 1e-9});
    m_columns = std::max(1, int(std::ceil(area.width() / m_cell)));
    m_rows = std::max(1, int(std::ceil(area.height() / m_cell)));
    m_cells.assign(size_t(m_columns) * size_t(m_rows), {});
    m_rects.clear();
}

void MapLabelGrid::Cells(const QRectF& rect, int* x0, int* y0, int* x1, int* y1) const {
    const auto column = [this](double x) {
        return std::clamp(int(std::floor((x - m_area.left()) / m_cell)), 0, m_columns - 1);
    };
    const auto row = [this](double y) {
        return std::clamp(int(std::floor((y - m_area.top()) / m_cell)), 0, m_rows - 1);
    };
    *x0 = column(rect.left());
    *x1 = column(rect.right());
    *y0 = row(rect.top());
    *y1 = row(rect.bottom());
}

// Rectangles that merely share an edge do not intersect, so labels may touch.
bool MapLabelGrid::Free(const QRectF& rect, int except) const {
    if (m_cells.empty()) return true;
    int x0, y0, x1, y1;
    Cells(rect, &x0, &y0, &x1, &y1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            for (int entry : m_cells[size_t(y) * size_t(m_columns) + size_t(x)])
                if (entry != except && m_rects[size_t(entry)].intersects(rect)) return false;
    return true;
}

int MapLabelGrid::Take(const QRectF& rect) {
    const int entry = int(m_rects.size());
    // The placeholder gives Move a slot to write to.
    m_rects.push_back(QRectF());
    Move(entry, rect);
    return entry;
}

void MapLabelGrid::Move(int entry, const QRectF& rect) {
    // Tests look at each entry's current rectangle, so an entry left in cells it no longer
    // touches only costs a test there: only the cells it gains are added.
    m_rects[size_t(entry)] = rect;
    // An emptied entry may still be listed in cells, but an empty rectangle intersects nothing;
    // its index is not reused.
    if (rect.isEmpty() || m_cells.empty()) return;
    int x0, y0, x1, y1;
    Cells(rect, &x0, &y0, &x1, &y1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            std::vector<int>& cell = m_cells[size_t(y) * size_t(m_columns) + size_t(x)];
            // Keeps an entry listed once per cell when it moves back or within the same cells.
            if (std::find(cell.begin(), cell.end(), entry) == cell.end()) cell.push_back(entry);
        }
}

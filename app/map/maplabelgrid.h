// The rectangles labels and marks take on the map, for placing labels that overlap nothing
// placed before them: a first-come greedy placement. Rectangles are kept in square cells over a
// fixed area, so a test looks only at its neighbourhood whatever the number placed; rectangles
// reaching outside the area are kept in its border cells. An entry can be moved or dropped;
// tests skip the entry they are told to. A plain value, one thread.
#pragma once

#include <QRectF>

#include <vector>

class MapLabelGrid {
public:
    // Covers `area` with cells of `cell` units (above 0). Nothing is taken.
    void Reset(const QRectF& area, double cell);

    // Whether `rect` overlaps no taken rectangle but entry `except` (-1: none).
    bool Free(const QRectF& rect, int except = -1) const;
    // Takes `rect` and returns its entry.
    int Take(const QRectF& rect);
    // Takes `rect` when it is free: its entry, or -1 when it overlaps one taken before.
    int TakeIfFree(const QRectF& rect) { return Free(rect) ? Take(rect) : -1; }
    // Entry `entry` now covers `rect` (empty: nothing).
    void Move(int entry, const QRectF& rect);
    const QRectF& Rect(int entry) const { return m_rects[size_t(entry)]; }
    int Count() const { return int(m_rects.size()); }

private:
    // The cells a rectangle touches, clamped to the grid.
    void Cells(const QRectF& rect, int* x0, int* y0, int* x1, int* y1) const;

    QRectF m_area;
    double m_cell = 1;
    int m_columns = 0, m_rows = 0;
    std::vector<std::vector<int>> m_cells; // entries by cell, row by row
    std::vector<QRectF> m_rects;
};

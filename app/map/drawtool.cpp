/*
 * Builds the outline of a new region from mouse and keyboard input. m_press separates clicks from
 * pans, and only a click reaches Place. Landing gives the snapped position and height both to
 * Place and to the preview in Paint, so the dashed edges end where a click would land. Points stay
 * in the tool until Finish hands them to DocumentEdit in one insertion. World points are passed as
 * QPointF with the map's z in y.
 */
#include "map/drawtool.h"

#include "documentedit.h"
#include "map/mappalette.h"
#include "map/maptoolcontext.h"

#include <QPainter>

#include <cmath>

// Also serves as a restart: called while drawing, it drops the points and any press under way.
// Without a document it changes nothing.
void DrawTool::Start() {
    if (!m_context.Scene().Document()) {
        m_context.ShowMessage(QStringLiteral("没有打开的文档"));
        return;
    }
    m_active = true;
    m_points.clear();
    m_press.Reset();
    m_context.Repaint();
}

bool DrawTool::Finish() {
    DocumentEdit* edit = m_context.Edit();
    if (!m_active || !edit) return false;
    // The count is the index past the last region, so the new one is appended; with 4 regions the
    // index is 4 and the name ends in 5.
    const int index = m_context.Scene().RegionCount();
    const Region* selected = m_context.Scene().RegionAt(m_context.SelectedRegion());
    RegionSnapshot region;
    region.name = ToVWString(QStringLiteral("新区域%1").arg(index + 1));
    // The new region takes the type of the selected one, or 0 when there is none.
    region.type = selected ? selected->type : 0;
    region.points = m_points;
    // A refusal leaves the tool on with its points, so drawing can go on from there.
    if (!edit->InsertRegion(index, region)) {
        m_context.ShowMessage(edit->LastRefusal());
        return false;
    }
    m_active = false;
    m_points.clear();
    m_context.ChooseRegion(index);
    m_context.Repaint();
    return true;
}

void DrawTool::Stop() {
    m_active = false;
    m_points.clear();
    m_press.Reset();
    m_context.Repaint();
}

void DrawTool::RemoveLast() {
    if (!m_points.empty()) m_points.pop_back();
    m_context.Repaint();
}

bool DrawTool::Press(const MapPointer& pointer) {
    if (!m_active) return false;
    m_press.Press(m_context, pointer.at);
    return true;
}

void DrawTool::Drag(const MapPointer& pointer) {
    // While m_press.Drag returns true only the cursor is followed; otherwise the move counts as a
    // hover and snapping stays live with the button down.
    if (m_press.Drag(m_context, pointer.at))
        m_cursor = pointer.at;
    else
        Hover(pointer);
}

void DrawTool::Release(const MapPointer& pointer) {
    // m_press.Release comes first in the condition so that the press is ended even if a key turned
    // the tool off while the button was down.
    if (m_press.Release(m_context) && m_active) Place(pointer.at);
}

void DrawTool::Hover(const MapPointer& pointer) {
    // Recorded even when the tool is off, so the preview has a current position once points exist.
    m_cursor = pointer.at;
    if (!m_active) return;
    Vector3 target;
    const bool found = m_context.SnapTarget(pointer.at, -1, &target); // every region's vertices
    m_context.ShowSnap(found ? std::optional<Vector3>(target) : std::nullopt);
    m_context.Repaint();
}

void DrawTool::Leave() {
    // This position fails the view test in Paint, which hides the dashed edges.
    m_cursor = QPointF(-1, -1);
}

bool DrawTool::DoubleClick(const MapPointer& pointer) {
    if (!m_active) return false;
    // The double click's first click placed its point where the system reports the presses;
    // where it reports only the double click, the point is placed here.
    const QPointF at = pointer.at;
    const QPointF last =
        m_points.empty() ? QPointF()
                         : m_context.View().ToWidget(QPointF(m_points.back().x, m_points.back().z));
    // Distance is measured in widget coordinates, so zoom does not alter the limit: a last point
    // at (100, 100) and a double click at (101, 101) are about 1.4 apart and add nothing, while
    // (103, 100) adds a point.
    if (m_points.empty() || std::hypot(last.x() - at.x(), last.y() - at.y()) > 2) Place(at);
    Finish();
    return true;
}

bool DrawTool::Key(int key, Qt::KeyboardModifiers) {
    if (!m_active) return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Finish();
        return true;
    case Qt::Key_N:
        Start();
        return true;
    case Qt::Key_Escape:
        Stop();
        return true;
    case Qt::Key_Backspace:
        RemoveLast();
        return true;
    default:
        return false;
    }
}

// Ends only the press; the points stay and the tool remains on.
void DrawTool::Cancel() {
    m_press.Cancel(m_context);
}

void DrawTool::Place(const QPointF& widgetPoint) {
    m_points.push_back(Landing(widgetPoint));
    m_context.Repaint();
}

Vector3 DrawTool::Landing(const QPointF& widgetPoint) const {
    bool onVertex = false;
    Vector3 vertex{};
    const QPointF at = m_context.Snapped(widgetPoint, -1, &onVertex, &vertex);
    // On a vertex the point takes that vertex's height, so the two meet in all three coordinates;
    // elsewhere the height is interpolated.
    return {float(at.x()), onVertex ? vertex.y : InterpolatedY(at), float(at.y())};
}

float DrawTool::InterpolatedY(const QPointF& world) const {
    // The new point's neighbours on the outline being drawn are the last point and the first:
    // its y lies between theirs as its distance does.
    if (m_points.empty()) {
        // The first point takes the height of the nearest vertex in view, the first of equal
        // distances in document order.
        const MapScene& scene = m_context.Scene();
        const MapViewport& view = m_context.View();
        float best = 0;
        // Negative means no vertex has been found yet; if none is, the height stays 0.
        double bestDistance = -1;
        int bestRegion = -1;
        scene.ForEachIn(view.Shown(), [&](int i, const MapExtent&) {
            for (const Vector3& p : scene.RegionAt(i)->points) {
                const double d = std::hypot(p.x - world.x(), p.z - world.y());
                // The index comparison settles ties whatever order the scene visits regions in;
                // within a region the strict comparison keeps the earlier vertex.
                if (bestDistance < 0 || d < bestDistance || (d == bestDistance && i < bestRegion)) {
                    bestDistance = d;
                    bestRegion = i;
                    best = p.y;
                }
            }
        });
        return best;
    }
    const Vector3& last = m_points.back();
    const Vector3& first = m_points.front();
    const double toLast = std::hypot(last.x - world.x(), last.z - world.y());
    const double toFirst = std::hypot(first.x - world.x(), first.z - world.y());
    // Both distances are zero when the point lies on both neighbours; dividing would then give
    // 0/0.
    if (toLast + toFirst <= 0) return last.y;
    // With last y 10, first y 20 and distances 30 and 10, this gives 10 + 10 * 30 / 40 = 17.5.
    // With a single point placed, first and last are the same and its height is copied.
    return float(last.y + (first.y - last.y) * toLast / (toLast + toFirst));
}

void DrawTool::Paint(QPainter& painter, const QFont& font) const {
    if (!m_active) return;
    const MapPalette& palette = MapPalette::Standard();
    const MapViewport& view = m_context.View();
    QPolygonF path;
    for (const Vector3& p : m_points)
        path << view.ToWidget(QPointF(p.x, p.z));
    painter.setPen(QPen(palette.drawing, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(path);
    if (!path.isEmpty() && QRect(QPoint(0, 0), view.Size()).contains(m_cursor.toPoint())) {
        const Vector3 landing = Landing(m_cursor);
        const QPointF next = view.ToWidget(QPointF(landing.x, landing.z));
        painter.setPen(QPen(palette.drawing, 1, Qt::DashLine));
        painter.drawLine(path.last(), next);
        // With one point this closing edge would only retrace the line just drawn.
        if (path.size() >= 2) painter.drawLine(next, path.first());
    }
    painter.setPen(QPen(palette.handle, 1));
    painter.setBrush(palette.drawing);
    // Drawn after the edges so that the vertex dots lie on top of them.
    for (const QPointF& p : path)
        painter.drawEllipse(p, 4, 4);
    const QString hint = QStringLiteral("绘制新区域：单击放置顶点，Backspace 删除上一个，"
                                        "Enter 或双击完成，Esc 取消（%1 个点）")
                             .arg(m_points.size());
    PaintHintLine(painter, font, view.Size(), hint);
}

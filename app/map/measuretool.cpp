/*
 * Collects clicked points as a path in map coordinates and draws it with its leg lengths. A press
 * goes to m_press, which tells a click from a pan; when its Release reports a click, the snapped
 * position is appended to m_points. Lengths and text are computed from m_points on demand, so
 * adding or removing a point needs no more than a repaint. Start and Stop both empty the path, so
 * a measurement does not outlive its session.
 */
#include "map/measuretool.h"

#include "map/mappalette.h"
#include "map/maptoolcontext.h"

#include <QPainter>

#include <cmath>

namespace {

double Distance(const QPointF& a, const QPointF& b) {
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

// Fixed notation with two decimals, so long lengths do not turn into exponents.
QString Units(double value) {
    return QString::number(value, 'f', 2);
}

} // namespace

void MeasureTool::Start() {
    m_active = true;
    m_points.clear();
    m_press.Reset();
    m_context.Repaint();
}

void MeasureTool::Stop() {
    m_active = false;
    m_points.clear();
    m_press.Reset();
    // Hover returns early once the tool is off, so a snap marker still on show has to be removed
    // here.
    m_context.ShowSnap(std::nullopt);
    m_context.Repaint();
}

// Sums the legs of an open path; with no point or one the loop does not run and the result is 0.
double MeasureTool::Length() const {
    double length = 0;
    for (qsizetype i = 1; i < m_points.size(); ++i)
        length += Distance(m_points[i - 1], m_points[i]);
    return length;
}

QString MeasureTool::Text() const {
    // The leg below reads the last two points, so fewer than two must return first. For (0,0),
    // (3,4), (3,10) the text gives a last leg of 6.00, a total of 11.00 and 3 points.
    if (m_points.size() < 2)
        return QStringLiteral("测量：单击放置点，Backspace 删除上一个，Esc 或 M 结束");
    return QStringLiteral("测量：距离 %1，总长 %2（%3 个点）")
        .arg(Units(Distance(m_points[m_points.size() - 2], m_points.last())), Units(Length()))
        .arg(m_points.size());
}

bool MeasureTool::Press(const MapPointer& pointer) {
    if (!m_active) return false;
    m_press.Press(m_context, pointer.at);
    return true;
}

void MeasureTool::Drag(const MapPointer& pointer) {
    m_press.Drag(m_context, pointer.at);
}

void MeasureTool::Release(const MapPointer& pointer) {
    // m_press is released before m_active is looked at, so the press ends even if the tool is off
    // by then.
    if (!m_press.Release(m_context) || !m_active) return;
    bool onVertex = false;
    Vector3 vertex{};
    m_points << m_context.Snapped(pointer.at, -1, &onVertex, &vertex);
    m_context.Repaint();
}

void MeasureTool::Hover(const MapPointer& pointer) {
    if (!m_active) return;
    Vector3 target;
    const bool found = m_context.SnapTarget(pointer.at, -1, &target);
    // target is read only when a snap was found; otherwise the empty value clears the marker.
    m_context.ShowSnap(found ? std::optional<Vector3>(target) : std::nullopt);
}

bool MeasureTool::Key(int key, Qt::KeyboardModifiers) {
    if (!m_active) return false;
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_M:
        Stop();
        return true;
    case Qt::Key_Backspace:
        // Backspace counts as handled even with no points left, so it does not pass on to another
        // use while measuring.
        if (!m_points.isEmpty()) m_points.removeLast();
        m_context.Repaint();
        return true;
    default:
        return false;
    }
}

// Gives up the press under way but keeps the tool on and its points; Stop is what drops them.
void MeasureTool::Cancel() {
    m_press.Cancel(m_context);
}

void MeasureTool::Paint(QPainter& painter, const QFont& font) const {
    if (!m_active) return;
    const MapPalette& palette = MapPalette::Standard();
    const MapViewport& view = m_context.View();
    QPolygonF path;
    // Converted to widget pixels first, so line width, dots and label distance stay the same at
    // any zoom. path and m_points share indices: the labels below take their place from one and
    // their length in map units from the other.
    for (const QPointF& p : m_points)
        path << view.ToWidget(p);
    painter.setPen(QPen(palette.drawing, 2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(path);
    painter.setPen(QPen(palette.handle, 1));
    painter.setBrush(palette.drawing);
    for (const QPointF& p : path)
        painter.drawEllipse(p, 3, 3);
    painter.setPen(palette.hintText);
    for (qsizetype i = 1; i < path.size(); ++i)
        painter.drawText((path[i - 1] + path[i]) / 2 + QPointF(6, -6),
                         Units(Distance(m_points[i - 1], m_points[i])));
    PaintHintLine(painter, font, view.Size(), Text());
}

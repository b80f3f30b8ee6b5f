/*
 * Paints the map's small overlays and runs two mouse gestures on a MapToolContext. A click-or-pan
 * press keeps its start, so each move is measured from there, and a press that never became a pan
 * ends as a click. A points drag copies the selected outline at Begin, and Move rebuilds the
 * dragged copy from it. The context draws that copy through a pointer, so Begin must come before
 * Move, and Finish or Drop must end the preview. The document is touched in Finish alone.
 */
#include "map/maptool.h"

#include "documentedit.h"
#include "map/mappalette.h"
#include "map/maptoolcontext.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <cstring>

// The font only measures the text here; drawText uses the painter's own font, so the caller must
// have set the same one. With a text height of 14 and bottom 292 the box runs from y 272 to 292,
// and the text has 6 pixels free on each side.
void PaintTextBox(QPainter& painter, const QFont& font, double bottom, const QString& text,
                  const QColor& box, const QColor& colour) {
    const QFontMetrics metrics(font);
    const QRectF rect(8, bottom - metrics.height() - 6, metrics.horizontalAdvance(text) + 12,
                      metrics.height() + 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(box);
    painter.drawRoundedRect(rect, 4, 4);
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignCenter, text);
}

void PaintHintLine(QPainter& painter, const QFont& font, const QSize& size, const QString& hint) {
    const MapPalette& palette = MapPalette::Standard();
    PaintTextBox(painter, font, size.height() - 8, hint, palette.hintBox, palette.hintText);
}

void PaintBand(QPainter& painter, const QRectF& band) {
    const MapPalette& palette = MapPalette::Standard();
    painter.setPen(QPen(palette.band, 1, Qt::DashLine));
    painter.setBrush(palette.bandFill);
    painter.drawRect(band);
}

void MapClickOrPan::Press(MapToolContext& context, const QPointF& at) {
    m_state = State::Pressed;
    m_pressAt = at;
    m_pressOffset = context.View().Offset();
}

bool MapClickOrPan::Drag(MapToolContext& context, const QPointF& at) {
    // manhattanLength adds the two distances, so 2 pixels right and 2 down already reach the limit
    // of 4. Once panning, a return to the press point does not make it a click again.
    if (m_state == State::Pressed &&
        (at - m_pressAt).manhattanLength() >= MapToolContext::DRAG_PIXELS) {
        m_state = State::Panning;
        context.SetCursor(Qt::ClosedHandCursor);
    }
    if (m_state != State::Panning) return false;
    // The offset is worked out from the press each time rather than added to the last one, so
    // moves do not build up errors.
    context.View().PanTo(m_pressOffset + (at - m_pressAt));
    context.Repaint();
    return true;
}

bool MapClickOrPan::Release(MapToolContext& context) {
    // The state has to be read before Cancel sets it back to Idle.
    const bool click = m_state == State::Pressed;
    Cancel(context);
    return click;
}

void MapClickOrPan::Cancel(MapToolContext& context) {
    m_state = State::Idle;
    context.SetCursor(Qt::CrossCursor);
}

void MapPointsDrag::Begin(MapToolContext& context, const QPointF& from, const QVector<int>& moved,
                          int grabbed) {
    const std::span<const Vector3> outline = context.SelectedOutline();
    m_start.assign(outline.begin(), outline.end());
    // The preview set up below points at this vector, so it is filled first and must outlive the
    // preview.
    m_points = m_start;
    m_by = QPointF();
    m_from = from;
    m_moved = moved;
    m_grabbed = grabbed;
    if (m_grabbed < 0) {
        // A moved region snaps by its vertex nearest the press.
        double bestDistance = -1;
        // Distances are in widget pixels, and of equal ones the first vertex wins. An empty
        // outline leaves m_grabbed at -1, and Move then does nothing.
        for (size_t i = 0; i < m_start.size(); ++i) {
            const QPointF at = context.View().ToWidget(QPointF(m_start[i].x, m_start[i].z));
            const double d = std::hypot(at.x() - from.x(), at.y() - from.y());
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                m_grabbed = int(i);
            }
        }
    }
    if (!moved.isEmpty() && context.SharedBorders())
        m_shared.Begin(context.Scene(), context.SelectedRegion(), m_start, moved);
    else
        m_shared.Clear();
    context.BeginPreview(&m_points, &m_shared);
}

void MapPointsDrag::Move(MapToolContext& context, const QPointF& to) {
    if (m_grabbed < 0 || size_t(m_grabbed) >= m_start.size()) return;
    const Vector3& start = m_start[size_t(m_grabbed)];
    bool onVertex = false;
    Vector3 vertex{};
    // The grabbed vertex's own shifted position is snapped, not the mouse's, so pressing beside a
    // vertex does not make it jump. A vertex drawn at (100, 50), pressed at (103, 51) with the
    // mouse now at (113, 51), is tried at (110, 50).
    const QPointF at =
        context.Snapped(context.View().ToWidget(QPointF(start.x, start.z)) + (to - m_from),
                        context.SelectedRegion(), &onVertex, &vertex);
    const float dx = float(at.x() - start.x), dz = float(at.y() - start.z);
    // Starting again from the press keeps offsets of earlier moves from adding up.
    m_points = m_start;
    m_by = QPointF(dx, dz);
    auto move = [&](size_t i) {
        m_points[i].x = m_start[i].x + dx;
        m_points[i].z = m_start[i].z + dz;
    };
    if (m_moved.isEmpty()) {
        for (size_t i = 0; i < m_points.size(); ++i)
            move(i);
    } else {
        for (int v : m_moved)
            if (size_t(v) < m_points.size()) move(size_t(v));
        // A single vertex put onto another region's vertex takes its place fully.
        if (onVertex && m_moved.size() == 1) m_points[size_t(m_grabbed)].y = vertex.y;
        // Place needs the moved vertices in their new positions, so it comes after the loop.
        m_shared.Place(m_points);
    }
    context.ShowSnap(onVertex
                         ? std::optional<Vector3>(Vector3{float(at.x()), vertex.y, float(at.y())})
                         : std::nullopt);
    context.Repaint();
}

void MapPointsDrag::Finish(MapToolContext& context, const QString& text) {
    // The preview ends before the edit, so that what follows the change draws the document's
    // points again.
    End(context);
    bool same = m_points.size() == m_start.size();
    for (size_t i = 0; same && i < m_points.size(); ++i)
        same = std::memcmp(&m_points[i], &m_start[i], sizeof(Vector3)) == 0;
    DocumentEdit* edit = context.Edit();
    // Without a change or without an edit this counts as done, so the refusal below is only read
    // when there is an edit to ask.
    const bool done =
        same || !edit ||
        (m_shared.Empty() ? edit->SetRegionPoints(context.SelectedRegion(), m_points, text)
                          : edit->SetRegionsPoints(m_shared.Changes(m_points), text));
    if (!done) context.ShowMessage(edit->LastRefusal());
    // The whole region moved: a pivot placed for it goes along, as with several regions.
    if (done && !same && m_moved.isEmpty())
        context.MovePivot(QTransform::fromTranslate(m_by.x(), m_by.y()));
    // Cleared only now, as the edit above still takes its changes from it.
    m_shared.Clear();
    context.Repaint();
}

void MapPointsDrag::Drop(MapToolContext& context) {
    End(context);
    m_shared.Clear();
    context.Repaint();
}

void MapPointsDrag::End(MapToolContext& context) {
    context.EndPreview();
    context.ShowSnap(std::nullopt);
}

/*
 * Lets the user drag the reference picture's box by a corner or as a whole, on a copy of its
 * placement. Press keeps the box as it was and decides what is held; Drag works out the new box
 * from that kept one and the pointer; Release applies the last position and passes a changed box
 * to m_placed. Cancel goes back to the kept box. Hit tests and handles use widget pixels, while
 * the box and its moves are in map units.
 */
#include "map/referencetool.h"

#include "map/mappalette.h"
#include "map/maptoolcontext.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr double kHandlePixels = 6; // a corner's handle reaches this far

// Map x and z of a box's corner.
QPointF CornerOf(const QPointF& topLeft, const QPointF& bottomRight, int corner) {
    // The default covers BottomLeft.
    switch (corner) {
    case ReferenceTool::TopLeft:
        return topLeft;
    case ReferenceTool::TopRight:
        return QPointF(bottomRight.x(), topLeft.y());
    case ReferenceTool::BottomRight:
        return bottomRight;
    default:
        return QPointF(topLeft.x(), bottomRight.y());
    }
}

} // namespace

bool ReferenceTool::Start() {
    const MapReference& reference = m_context.Scene().Reference();
    if (!reference.Shown()) return false;
    m_active = true;
    m_grab = Grab::None;
    // The dragged and the kept box start out equal, so nothing counts as moved before the first
    // drag. From here the tool works on its own copy and does not read the scene's placement again
    // until the next Start.
    m_topLeft = m_startTopLeft = reference.Placement().topLeft;
    m_bottomRight = m_startBottomRight = reference.Placement().bottomRight;
    m_context.ShowMessage(
        QStringLiteral("拖动角点缩放参考图（Shift 保持比例），拖动图片移动它，Esc 结束"));
    m_context.Repaint();
    return true;
}

// Does not put a half-dragged box back or report it; Key calls Cancel first for that.
void ReferenceTool::Stop() {
    m_active = false;
    m_grab = Grab::None;
    m_pan.Reset();
    m_context.SetCursor(Qt::CrossCursor);
    m_context.Repaint();
}

QPointF ReferenceTool::CornerAt(Corner corner) const {
    return m_context.View().ToWidget(CornerOf(m_topLeft, m_bottomRight, corner));
}

// The distance is measured on the widget, so a handle is as easy to catch at any zoom. Where
// handles overlap on a tiny box, the lowest corner number wins.
int ReferenceTool::CornerNear(const QPointF& at) const {
    for (int corner = 0; corner < CORNERS; ++corner) {
        const QPointF d = CornerAt(Corner(corner)) - at;
        if (std::abs(d.x()) <= kHandlePixels && std::abs(d.y()) <= kHandlePixels) return corner;
    }
    return -1;
}

bool ReferenceTool::Inside(const QPointF& at) const {
    return QRectF(CornerAt(TopLeft), CornerAt(BottomRight)).normalized().contains(at);
}

bool ReferenceTool::Press(const MapPointer& pointer) {
    if (!m_active) return false;
    // Kept as a map point, so the picture stays under the pointer even if the view changes during
    // the drag.
    m_from = m_context.View().ToWorld(pointer.at);
    m_startTopLeft = m_topLeft;
    m_startBottomRight = m_bottomRight;
    m_corner = CornerNear(pointer.at);
    // Corners are tested first because their handles overlap the inside of the box. A press
    // elsewhere is claimed as well and pans through m_pan.
    m_grab = m_corner >= 0 ? Grab::Corner : Inside(pointer.at) ? Grab::Whole : Grab::Elsewhere;
    if (m_grab == Grab::Elsewhere) m_pan.Press(m_context, pointer.at);
    return true;
}

void ReferenceTool::Drag(const MapPointer& pointer) {
    const QPointF at = m_context.View().ToWorld(pointer.at);
    switch (m_grab) {
    case Grab::None:
        return;
    case Grab::Elsewhere:
        m_pan.Drag(m_context, pointer.at);
        return;
    case Grab::Whole:
        // Measured from the press, not from the last event, so rounding does not add up. Pressed
        // at (10,10) and now at (13,8), the kept box moves by (3,-2) and its size stays.
        m_topLeft = m_startTopLeft + (at - m_from);
        m_bottomRight = m_startBottomRight + (at - m_from);
        break;
    case Grab::Corner: {
        // Corner numbers run round the box, so two further on is the opposite one: TopRight 1
        // gives BottomLeft 3, and BottomLeft 3 gives 5 % 4 = 1.
        const QPointF opposite = CornerOf(m_startTopLeft, m_startBottomRight, (m_corner + 2) % 4);
        QPointF corner = at;
        if (pointer.modifiers & Qt::ShiftModifier) {
            // Along the box's diagonal: the picture keeps its proportions.
            const QPointF u = CornerOf(m_startTopLeft, m_startBottomRight, m_corner) - opposite;
            const QPointF v = at - opposite;
            // Projects the pointer onto the diagonal. For a box from (0,0) to (200,100) with
            // BottomRight dragged to (100,100), s = 30000 / 50000 = 0.6 and the corner lands on
            // (120,60), still two to one.
            const double s = QPointF::dotProduct(v, u) / QPointF::dotProduct(u, u);
            corner = opposite + s * u;
        }
        // The box's x and z that the corner holds follow it; the others are the opposite's.
        const bool left = m_corner == TopLeft || m_corner == BottomLeft;
        const bool top = m_corner == TopLeft || m_corner == TopRight;
        // Dragging TopRight of that box to (250,-20) takes the right and top from the pointer and
        // the left and bottom from the kept box: (0,-20) to (250,100).
        const QPointF topLeft(left ? corner.x() : m_startTopLeft.x(),
                              top ? corner.y() : m_startTopLeft.y());
        const QPointF bottomRight(left ? m_startBottomRight.x() : corner.x(),
                                  top ? m_startBottomRight.y() : corner.y());
        // A box of no width or height would lose the picture: the last good one stays.
        if (MapReferencePlacement{QStringLiteral("-"), topLeft, bottomRight, 1}.Valid()) {
            m_topLeft = topLeft;
            m_bottomRight = bottomRight;
        }
        break;
    }
    }
    m_context.Repaint();
}

void ReferenceTool::Release(const MapPointer& pointer) {
    // Has to run while m_grab is still set, or the movement since the last Drag would be lost.
    Drag(pointer);
    const Grab grab = m_grab;
    // Cleared before m_placed is called, so the owner finds the tool idle. m_placed must hold a
    // function, as calling an empty std::function throws.
    m_grab = Grab::None;
    if (grab == Grab::Elsewhere) {
        m_pan.Release(m_context);
        return;
    }
    if (m_topLeft != m_startTopLeft || m_bottomRight != m_startBottomRight)
        m_placed(m_topLeft, m_bottomRight);
}

void ReferenceTool::Hover(const MapPointer& pointer) {
    if (!m_active) return;
    const int corner = CornerNear(pointer.at);
    // The two corners on the falling diagonal get one resize cursor and the other two its mirror
    // image. The corner is kept local, so hovering does not disturb m_corner.
    m_context.SetCursor(corner == TopLeft || corner == BottomRight ? Qt::SizeFDiagCursor
                        : corner >= 0                              ? Qt::SizeBDiagCursor
                        : Inside(pointer.at)                       ? Qt::SizeAllCursor
                                                                   : Qt::CrossCursor);
}

bool ReferenceTool::Key(int key, Qt::KeyboardModifiers) {
    if (!m_active || key != Qt::Key_Escape) return false;
    // Cancel must come before Stop: Stop clears m_grab, and without it Cancel would not know that
    // a box has to be put back.
    Cancel();
    Stop();
    return true;
}

void ReferenceTool::Cancel() {
    // After a finished drag the kept box is still the one from before it, so putting it back
    // without this test would undo a placement already handed over. The tool stays on.
    if (m_grab == Grab::Corner || m_grab == Grab::Whole) {
        m_topLeft = m_startTopLeft;
        m_bottomRight = m_startBottomRight;
    }
    m_grab = Grab::None;
    m_pan.Cancel(m_context);
    m_context.Repaint();
}

void ReferenceTool::Paint(QPainter& painter, const QFont&) const {
    if (!m_active) return;
    const MapPalette& palette = MapPalette::Standard();
    painter.save();
    painter.setPen(QPen(palette.band, 1.5, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(CornerAt(TopLeft), CornerAt(BottomRight)).normalized());
    painter.setPen(QPen(palette.handleEdge, 1));
    painter.setBrush(palette.handle);
    // Drawn after the outline so that the handles lie on top. They reach 4 pixels from the corner,
    // a little less than the 6 that catch a press.
    for (int corner = 0; corner < CORNERS; ++corner)
        painter.drawRect(QRectF(CornerAt(Corner(corner)) - QPointF(4, 4), QSizeF(8, 8)));
    painter.restore();
}

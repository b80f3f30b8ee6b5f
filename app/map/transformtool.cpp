/*
 * Scales or turns the selection by the handles of a box around it, and lets the user place the
 * pivot it does so about. Press picks the state from the handle; each Drag builds one transform
 * from the press to the pointer and previews it, either through the context for whole regions or
 * on a copy of the points for chosen vertices. Release ends the preview and commits the same kind
 * of transform once. Placing the pivot is different: it takes effect at every step, so cancelling
 * has to put the former one back. WidgetBox decides whether there are handles at all, for hit
 * tests and painting alike.
 */
#include "map/transformtool.h"

#include "map/mappalette.h"
#include "map/maptoolcontext.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

constexpr double kMargin = 8.0;       // pixels between the box and the points it holds
constexpr double kRotateStalk = 24.0; // pixels from the box's top to the rotate handle
constexpr double kReach = 7.0;        // how near a handle a press takes it

double Distance(const QPointF& a, const QPointF& b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// A factor along one axis: how far `to` lies from `centre` against `from`; 1 where `from`
// gives no direction.
double Factor(double centre, double from, double to) {
    // With the centre at 0, a drag from 10 to 15 gives 1.5 and one to -10 gives -1, a mirror
    // image.
    const double span = from - centre;
    return std::abs(span) < 1e-9 ? 1.0 : (to - centre) / span;
}

// The rotate handle of a box (widget pixels) on a map `height` pixels high: above the box, else
// below it, else inside it under its top edge, whichever the view shows first.
QPointF RotateHandle(const QRectF& box, int height) {
    const double x = box.center().x();
    // Above needs 24 + 7 = 31 pixels over the box, so that the whole reach of the handle stays in
    // view: a top at 40 puts it at 16, a top at 20 tries below.
    if (box.top() - kRotateStalk >= kReach) return QPointF(x, box.top() - kRotateStalk);
    if (box.bottom() + kRotateStalk <= height - kReach)
        return QPointF(x, box.bottom() + kRotateStalk);
    // For a box that begins above the view, the view's own top edge counts, which puts the handle
    // at 24.
    return QPointF(x, std::max(box.top(), 0.0) + kRotateStalk);
}

} // namespace

QTransform TransformTool::About(const QPointF& centre, double sx, double sz, double degrees,
                                double dx, double dz) {
    // Within (-180, 180], where QTransform::rotate gives multiples of 90° exactly.
    double turn = std::fmod(degrees, 360.0);
    // fmod keeps the sign, so both ends need folding: 270 becomes -90, and -180 becomes 180.
    if (turn <= -180) turn += 360;
    if (turn > 180) turn -= 360;
    QTransform rotation;
    rotation.rotate(turn);
    // QTransform applies the left factor first: the centre goes to the origin, then scaling,
    // turning, and the way back with the shift. Scaling after the turn would stretch along other
    // axes. The map's z stands in the place of y.
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(sx, sz) *
           rotation * QTransform::fromTranslate(centre.x() + dx, centre.y() + dz);
}

bool TransformTool::WidgetBox(QRectF* box) const {
    // Points on one straight line along an axis still get a box; a single place does not, as there
    // is nothing to scale.
    const MapExtent extent = m_context.SelectionBox();
    if (extent.Empty() || (extent.Width() <= 0 && extent.Height() <= 0)) return false;
    const MapViewport& view = m_context.View();
    // The margin is added after the change to pixels, so it looks the same at every zoom.
    const QRectF rect(view.ToWidget(QPointF(extent.left, extent.top)),
                      view.ToWidget(QPointF(extent.right, extent.bottom)));
    *box = rect.normalized().adjusted(-kMargin, -kMargin, kMargin, kMargin);
    return true;
}

std::optional<QPointF> TransformTool::HandlePosition(Handle handle) const {
    QRectF box;
    // Stands before the switch, so that without a box the pivot cannot be taken either.
    if (!WidgetBox(&box)) return std::nullopt;
    switch (handle) {
    case Handle::TopLeft:
        return box.topLeft();
    case Handle::TopRight:
        return box.topRight();
    case Handle::BottomRight:
        return box.bottomRight();
    case Handle::BottomLeft:
        return box.bottomLeft();
    case Handle::Rotate:
        return RotateHandle(box, m_context.View().Size().height());
    case Handle::Pivot:
        return m_context.View().ToWidget(m_context.Pivot());
    case Handle::None:
        break;
    }
    return std::nullopt;
}

TransformTool::Handle TransformTool::HandleAt(const QPointF& widgetPoint) const {
    // The pivot first, placed on a corner it must still be reachable; but a vertex of the
    // selected outline under it is the vertex tool's.
    for (Handle handle : {Handle::Pivot, Handle::Rotate, Handle::TopLeft, Handle::TopRight,
                          Handle::BottomRight, Handle::BottomLeft}) {
        const std::optional<QPointF> at = HandlePosition(handle);
        // The first handle in reach wins, even when a later one is nearer.
        if (!at || Distance(*at, widgetPoint) > kReach) continue;
        // Goes on instead of giving up, so a corner handle at the same place can still be taken.
        if (handle == Handle::Pivot && m_context.VertexAt(widgetPoint) >= 0) continue;
        return handle;
    }
    return Handle::None;
}

bool TransformTool::Press(const MapPointer& pointer) {
    const Handle handle = HandleAt(pointer.at);
    if (handle == Handle::None) return false;
    m_pressAt = pointer.at;
    m_pivot = m_context.Pivot();
    // Empty when the user had not placed the pivot, so that DropPoints brings back that state and
    // not a fixed point.
    m_placedBefore = m_context.PivotPlaced() ? std::optional<QPointF>(m_pivot) : std::nullopt;
    // Kept for the whole drag: the preview must be ended in the same way it was begun.
    m_vertices = m_context.TransformsVertices();
    // A drag without shared borders must not carry followers left from an earlier one.
    m_shared.Clear();
    const Region* region = m_context.Selected();
    if (m_vertices && m_context.SharedBorders())
        m_shared.Begin(m_context.Scene(), m_context.SelectedRegion(),
                       {region->points.data(), region->points.size()},
                       m_context.SelectedVertices());
    m_state = handle == Handle::Pivot    ? State::Placing
              : handle == Handle::Rotate ? State::Rotating
                                         : State::Scaling;
    return true;
}

QTransform TransformTool::DragTransform(const MapPointer& pointer) const {
    const MapViewport& view = m_context.View();
    const QPointF from = view.ToWorld(m_pressAt), to = view.ToWorld(pointer.at);
    const bool shift = pointer.modifiers & Qt::ShiftModifier;
    if (m_state == State::Rotating) {
        const QPointF a = from - m_pivot, b = to - m_pivot;
        // The difference can jump by a full turn where atan2 wraps: from 170 to -170 degrees it is
        // -340, which About folds to 20.
        double degrees =
            (std::atan2(b.y(), b.x()) - std::atan2(a.y(), a.x())) * 180 / std::numbers::pi;
        // Rounds the turn itself, not the direction reached: with steps of 15, 52 becomes 45.
        if (shift) degrees = std::round(degrees / STEP_DEGREES) * STEP_DEGREES;
        return About(m_pivot, 1, 1, degrees);
    }
    if (shift) {
        // One factor: the drag's length along the line from the pivot through the press.
        const QPointF a = from - m_pivot, b = to - m_pivot;
        const double length2 = QPointF::dotProduct(a, a);
        // With the press at (10, 0) and the pointer at (15, 8) from the pivot, 150 / 100 gives
        // 1.5; movement across the line does not count. Past the pivot the factor is negative.
        const double factor = length2 > 0 ? QPointF::dotProduct(a, b) / length2 : 1.0;
        return About(m_pivot, factor, factor, 0);
    }
    // Measured from the press and not from the box's corner, so a handle taken off its middle
    // starts at factor 1 without a jump.
    return About(m_pivot, Factor(m_pivot.x(), from.x(), to.x()),
                 Factor(m_pivot.y(), from.y(), to.y()), 0);
}

void TransformTool::Drag(const MapPointer& pointer) {
    if (m_state == State::Placing) {
        bool onVertex = false;
        Vector3 vertex{};
        m_context.SetPivot(m_context.Snapped(pointer.at, -1, &onVertex, &vertex));
        m_context.ShowSnap(onVertex ? std::optional<Vector3>(vertex) : std::nullopt);
        return;
    }
    if (m_state != State::Idle) ShowPreview(DragTransform(pointer));
}

void TransformTool::ShowPreview(const QTransform& transform) {
    m_shown = transform;
    if (!m_vertices) {
        m_context.SetPreviewTransform(transform);
        return;
    }
    const Region* region = m_context.Selected();
    if (!region) return;
    // Starts again from the document's points at each step, as the transform covers the whole
    // drag; applied to the last preview it would add up.
    m_points.assign(region->points.begin(), region->points.end());
    for (int v : m_context.SelectedVertices()) {
        Vector3& p = m_points[size_t(v)];
        double x = 0, z = 0;
        transform.map(double(p.x), double(p.z), &x, &z);
        p.x = float(x);
        p.z = float(z);
    }
    // Comes after the loop, because the followers are placed by where their leaders now stand.
    m_shared.Place(m_points);
    m_context.BeginPreview(&m_points, &m_shared);
    m_context.Repaint();
}

void TransformTool::EndPreview() {
    m_shown.reset();
    m_shared.Clear();
    if (m_vertices)
        m_context.EndPreview();
    else
        m_context.SetPreviewTransform(std::nullopt);
    m_context.ShowSnap(std::nullopt);
    m_context.Repaint();
}

void TransformTool::Release(const MapPointer& pointer) {
    const State state = m_state;
    // Drag has already set the pivot, so nothing is left to commit; a mere click on it leaves it
    // as it was.
    if (state == State::Placing || state == State::Idle) {
        m_state = State::Idle;
        m_context.ShowSnap(std::nullopt);
        return;
    }
    // Must come before the state is reset: DragTransform reads m_state, and would take a rotation
    // for a scaling.
    const QTransform transform = DragTransform(pointer);
    m_state = State::Idle;
    EndPreview();
    // A release at the press, or a turn that Shift rounds to 0, makes no undo step.
    if (transform.isIdentity()) return;
    // Dragging a handle level with the pivot gives a factor of 0, which would flatten the
    // selection onto a line. Negative factors pass and mirror it.
    if (transform.determinant() == 0) {
        m_context.ShowMessage(QStringLiteral("缩放比例不能为 0"));
        return;
    }
    const bool rotating = state == State::Rotating;
    const QString text = m_vertices
                             ? (rotating ? QStringLiteral("旋转顶点") : QStringLiteral("缩放顶点"))
                             : (rotating ? QStringLiteral("旋转区域") : QStringLiteral("缩放区域"));
    m_context.TransformSelection(transform, text);
}

void TransformTool::Hover(const MapPointer& pointer) {
    const Handle handle = HandleAt(pointer.at);
    switch (handle) {
    case Handle::TopLeft:
    case Handle::BottomRight:
        m_context.OfferHint(QStringLiteral("拖动缩放（Shift 等比缩放）"));
        m_context.SetCursor(Qt::SizeFDiagCursor);
        break;
    case Handle::TopRight:
    case Handle::BottomLeft:
        m_context.OfferHint(QStringLiteral("拖动缩放（Shift 等比缩放）"));
        m_context.SetCursor(Qt::SizeBDiagCursor);
        break;
    case Handle::Rotate:
        m_context.OfferHint(QStringLiteral("拖动旋转（Shift 每次 15°）"));
        m_context.SetCursor(Qt::PointingHandCursor);
        break;
    case Handle::Pivot:
        m_context.OfferHint(QStringLiteral("拖动放置旋转和缩放的中心"));
        m_context.SetCursor(Qt::SizeAllCursor);
        break;
    case Handle::None:
        // Resets the cursor only on leaving a handle; doing so at every move would overwrite one
        // set elsewhere.
        if (m_overHandle) m_context.SetCursor(Qt::CrossCursor);
        break;
    }
    m_overHandle = handle != Handle::None;
}

void TransformTool::Cancel() {
    DropPoints();
    m_state = State::Idle;
}

bool TransformTool::DropPoints() {
    // False tells the caller that there was no drag to drop.
    if (m_state == State::Idle) return false;
    const bool placing = m_state == State::Placing;
    m_state = State::Idle;
    if (placing) {
        m_context.SetPivot(m_placedBefore);
        m_context.ShowSnap(std::nullopt);
        return true;
    }
    EndPreview();
    return true;
}

void TransformTool::Paint(QPainter& painter, const QFont&) const {
    QRectF box;
    if (!WidgetBox(&box)) return;
    const MapPalette& palette = MapPalette::Standard();
    painter.save();
    QPolygonF outline(box);
    // Four points remain, so the loop below draws each corner's handle once.
    outline.removeLast(); // QPolygonF(QRectF) closes itself
    QPointF rotate = RotateHandle(box, m_context.View().Size().height());
    // The stalk joins it to the box's nearer edge.
    QPointF top(box.center().x(), rotate.y() > box.bottom() ? box.bottom() : box.top());
    if (m_shown) {
        // The box goes with the drag: its corners through the transform, in widget pixels.
        const MapViewport& view = m_context.View();
        // The transform works in map units, so each widget point goes to the map, through it, and
        // back.
        const auto through = [&](const QPointF& p) {
            return view.ToWidget(m_shown->map(view.ToWorld(p)));
        };
        for (QPointF& p : outline)
            p = through(p);
        rotate = through(rotate);
        top = through(top);
    }
    painter.setPen(QPen(palette.band, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(outline);
    painter.drawLine(top, rotate);
    painter.setPen(QPen(palette.handleEdge, 1));
    painter.setBrush(palette.handle);
    // Only the corners were transformed, so the handles stay upright and 7 pixels wide however the
    // box is turned or scaled.
    for (const QPointF& corner : outline)
        painter.drawRect(QRectF(corner - QPointF(3.5, 3.5), QSizeF(7, 7)));
    painter.drawEllipse(rotate, 5, 5);
    // The pivot: a ring with four ticks, leaving the map at its middle in view; orange once
    // the user placed it.
    const QPointF pivot = m_context.View().ToWidget(m_context.Pivot());
    painter.setPen(QPen(m_context.PivotPlaced() ? palette.chosenHandle : palette.band, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(pivot, 5, 5);
    for (const QPointF& tick : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
        painter.drawLine(pivot + tick * 5, pivot + tick * 9);
    painter.restore();
}

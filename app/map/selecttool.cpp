/*
 * Turns a press, the drag after it and the release into one gesture. The press only records what
 * lies under it, the first drag step long enough picks the state from that, and the release
 * carries it out or, when no drag began, acts as a click. One moved region goes through m_drag,
 * several through a preview transform that is committed at the release. Pans, bands and moves of
 * several regions are measured from the press and not summed step by step, so a skipped pointer
 * event leaves no error behind.
 */
#include "map/selecttool.h"

#include "map/maptoolcontext.h"

#include <cmath>

namespace {

const QString& BandHint() {
    static const QString hint = QStringLiteral("在空白处拖动框选区域（Shift 加选，Ctrl 反选）");
    return hint;
}

} // namespace

bool SelectTool::Press(const MapPointer& pointer) {
    const Region* selected = m_context.Selected();
    m_state = State::Pressed;
    m_pressAt = pointer.at;
    m_pressOffset = m_context.View().Offset();
    m_onSelected = m_context.NearSelectedOutline(pointer.at);
    m_toggle = pointer.modifiers & Qt::ControlModifier;
    m_many = m_context.SelectedRegions().size() > 1;
    // With Ctrl a drag never moves, which frees it to band from anywhere. A single region needs
    // three points to have an inside.
    m_wouldMove = !m_toggle && (m_many ? m_context.InsideAnySelected(pointer.at)
                                       : selected && selected->points.size() >= 3 &&
                                             m_context.InsideSelected(pointer.at));
    // Reads the flags set above, so it comes last. A press that neither moves nor bands, as one on
    // the selected outline just outside the region, pans.
    m_wouldBand =
        m_toggle || (!m_wouldMove && !m_onSelected && m_context.OnEmptyGround(pointer.at));
    return true;
}

void SelectTool::Drag(const MapPointer& pointer) {
    // The distance is the sum of both axes: 3 pixels across and 2 down count as 5. Once passed,
    // the state stays, even if the pointer comes back to the press.
    if (m_state == State::Pressed &&
        (pointer.at - m_pressAt).manhattanLength() >= MapToolContext::DRAG_PIXELS) {
        if (m_wouldBand) {
            m_state = State::Banding;
        } else if (m_wouldMove && m_many) {
            m_state = State::MovingMany;
        } else if (m_wouldMove) {
            m_state = State::Moving;
            m_drag.Begin(m_context, m_pressAt, {}, -1);
        } else {
            m_state = State::Panning;
            m_context.SetCursor(Qt::ClosedHandCursor);
        }
    }
    // Tested anew and not as an else, so that the step that picks the state already acts in it.
    if (m_state == State::Panning) {
        m_context.View().PanTo(m_pressOffset + (pointer.at - m_pressAt));
        m_context.Repaint();
    } else if (m_state == State::Moving) {
        m_drag.Move(m_context, pointer.at);
    } else if (m_state == State::Banding) {
        m_band = QRectF(m_pressAt, pointer.at).normalized();
        m_context.Repaint();
    } else if (m_state == State::MovingMany) {
        const QPointF by = ManyMovedBy(pointer.at);
        m_context.SetPreviewTransform(QTransform::fromTranslate(by.x(), by.y()));
    }
}

QPointF SelectTool::ManyMovedBy(const QPointF& at) const {
    const MapViewport& view = m_context.View();
    QPointF by = view.ToWorld(at) - view.ToWorld(m_pressAt);
    if (m_context.GridSnap()) {
        // Rounds the movement, not the place: with a step of 10, 14 gives 10 and 16 gives 20, and
        // a region off the grid stays as far off it.
        const double step = m_context.GridStep();
        by = QPointF(std::round(by.x() / step) * step, std::round(by.y() / step) * step);
    }
    return by;
}

void SelectTool::Release(const MapPointer& pointer) {
    const State state = m_state;
    m_state = State::Idle;
    m_context.SetCursor(Qt::CrossCursor);
    // A Ctrl-click toggles also on the selected outline, where a plain click does nothing.
    if (state == State::Pressed && m_toggle)
        m_context.ToggleRegionAt(pointer.at);
    else if (state == State::Pressed && !m_onSelected)
        m_context.Click(pointer.at);
    if (state == State::Banding) {
        m_context.ChooseRegionsIn(m_band, m_toggle ? MapToolContext::BandMode::Toggle
                                                   : MapToolContext::BandMode::Replace);
        m_context.Repaint();
    }
    if (state == State::Moving) m_drag.Finish(m_context, QStringLiteral("移动区域"));
    if (state == State::MovingMany) {
        // Measured again at the release, which may lie past the last drag step. A movement that
        // snaps to zero changes nothing.
        const QPointF by = ManyMovedBy(pointer.at);
        m_context.SetPreviewTransform(std::nullopt);
        if (!by.isNull()) m_context.MoveSelectedRegions(by.x(), by.y(), QStringLiteral("移动区域"));
    }
}

bool SelectTool::Key(int key, Qt::KeyboardModifiers modifiers) {
    // Arrows on the number pad carry KeypadModifier, so it is let through; with Ctrl or Alt the
    // key is left to others.
    if (modifiers & ~(Qt::ShiftModifier | Qt::KeypadModifier)) return false;
    if (m_state != State::Idle || m_context.SelectedRegions().isEmpty()) return false;
    const double step = m_context.GridStep() * (modifiers & Qt::ShiftModifier ? 10 : 1);
    QPointF by;
    switch (key) {
    case Qt::Key_Left:
        by = QPointF(-step, 0);
        break;
    case Qt::Key_Right:
        by = QPointF(step, 0);
        break;
    case Qt::Key_Up:
        by = QPointF(0, -step);
        break; // z grows downwards on the map
    case Qt::Key_Down:
        by = QPointF(0, step);
        break;
    default:
        return false;
    }
    m_context.TransformSelection(QTransform::fromTranslate(by.x(), by.y()),
                                 m_context.TransformsVertices() ? QStringLiteral("移动顶点")
                                                                : QStringLiteral("移动区域"));
    return true;
}

void SelectTool::Hover(const MapPointer& pointer) {
    if (m_context.OnEmptyGround(pointer.at)) m_context.OfferHint(BandHint());
}

bool SelectTool::DoubleClick(const MapPointer&) {
    m_context.FitAll();
    return true;
}

void SelectTool::Cancel() {
    // DropPoints ends only moves; a press, a pan or a band is ended here, and a pan keeps the view
    // where it got to.
    if (!DropPoints()) m_state = State::Idle;
    m_context.SetCursor(Qt::CrossCursor);
    m_context.Repaint();
}

bool SelectTool::DropPoints() {
    if (m_state == State::MovingMany) {
        m_state = State::Idle;
        m_context.SetPreviewTransform(std::nullopt);
        return true;
    }
    if (m_state != State::Moving) return false;
    m_state = State::Idle;
    m_drag.Drop(m_context);
    return true;
}

void SelectTool::Paint(QPainter& painter, const QFont&) const {
    if (m_state == State::Banding) PaintBand(painter, m_band);
}

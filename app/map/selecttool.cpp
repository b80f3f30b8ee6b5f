#include "map/selecttool.h"

#include "map/maptoolcontext.h"

bool SelectTool::Press(const MapPointer& pointer) {
    const Region* selected = m_context.Selected();
    m_state = State::Pressed;
    m_pressAt = pointer.at;
    m_pressOffset = m_context.View().Offset();
    m_onSelected = m_context.NearSelectedOutline(pointer.at);
    m_wouldMove = selected && selected->points.size() >= 3 && m_context.InsideSelected(pointer.at);
    return true;
}

void SelectTool::Drag(const MapPointer& pointer) {
    if (m_state == State::Pressed &&
        (pointer.at - m_pressAt).manhattanLength() >= MapToolContext::DRAG_PIXELS) {
        if (m_wouldMove) {
            m_state = State::Moving;
            m_drag.Begin(m_context, m_pressAt, {}, -1);
        } else {
            m_state = State::Panning;
            m_context.SetCursor(Qt::ClosedHandCursor);
        }
    }
    if (m_state == State::Panning) {
        m_context.View().PanTo(m_pressOffset + (pointer.at - m_pressAt));
        m_context.Repaint();
    } else if (m_state == State::Moving) {
        m_drag.Move(m_context, pointer.at);
    }
}

void SelectTool::Release(const MapPointer& pointer) {
    const State state = m_state;
    m_state = State::Idle;
    m_context.SetCursor(Qt::CrossCursor);
    if (state == State::Pressed && !m_onSelected) m_context.Click(pointer.at);
    if (state == State::Moving) m_drag.Finish(m_context, QStringLiteral("移动区域"));
}

bool SelectTool::DoubleClick(const MapPointer&) {
    m_context.FitAll();
    return true;
}

void SelectTool::Cancel() {
    if (!DropPoints()) m_state = State::Idle;
    m_context.SetCursor(Qt::CrossCursor);
}

bool SelectTool::DropPoints() {
    if (m_state != State::Moving) return false;
    m_state = State::Idle;
    m_drag.Drop(m_context);
    return true;
}

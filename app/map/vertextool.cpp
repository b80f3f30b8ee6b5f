/*
 * Turns pointer and key events into choosing, moving, inserting and deleting vertices of the
 * selected region. A press picks a state, Drag promotes it once the pointer has gone far enough,
 * and Release reads it to tell a click from the end of a move or a band. The chosen vertices are
 * kept by the context as indices into the outline, so they must be set again when the outline's
 * points change. Insert and DeleteChosen build whole point lists and hand them to DocumentEdit in
 * one call, which may refuse them.
 */
#include "map/vertextool.h"

#include "documentedit.h"
#include "map/maptoolcontext.h"
#include "map/sharedborders.h"

#include <QPainter>

bool VertexTool::Press(const MapPointer& pointer) {
    const bool shift = pointer.modifiers & Qt::ShiftModifier;
    const int vertex = m_context.VertexAt(pointer.at);
    if (vertex < 0 && !shift) return false;
    m_pressAt = pointer.at;
    m_onSelected = m_context.NearSelectedOutline(pointer.at);
    // Shift inside the selected region leaves this false, so such a click goes to Click as a plain
    // one would.
    m_adding = shift && !m_context.InsideSelected(pointer.at);
    if (vertex >= 0 && shift) {
        QVector<int> chosen = m_context.SelectedVertices();
        if (chosen.contains(vertex))
            chosen.removeAll(vertex);
        else
            chosen << vertex;
        m_context.ChooseVertices(chosen);
        // Drag and Release have no branch for Done, so the toggled vertex is neither moved nor
        // clicked again.
        m_state = State::Done;
        return true;
    }
    if (vertex >= 0) {
        // Pressing a vertex that is already chosen keeps the others, so the drag moves them all:
        // with 2, 5 and 7 chosen, a press on 5 keeps three, a press on 3 leaves just 3.
        if (!m_context.SelectedVertices().contains(vertex)) m_context.ChooseVertices({vertex});
        m_grabbed = vertex;
        m_state = State::OnVertex;
        return true;
    }
    m_state = State::ForBand;
    return true;
}

void VertexTool::Drag(const MapPointer& pointer) {
    const bool far = (pointer.at - m_pressAt).manhattanLength() >= MapToolContext::DRAG_PIXELS;
    if (m_state == State::OnVertex && far) {
        m_state = State::Dragging;
        // Begins at the press point, not the pointer, so the pixels spent reaching the threshold
        // count too; the check below moves the points in this same event.
        m_drag.Begin(m_context, m_pressAt, m_context.SelectedVertices(), m_grabbed);
    } else if (m_state == State::ForBand && far) {
        m_state = State::Banding;
    }
    if (m_state == State::Dragging) {
        m_drag.Move(m_context, pointer.at);
    } else if (m_state == State::Banding) {
        // Dragging up or left would give negative sizes: from (50, 40) to (20, 10) the band
        // becomes (20, 10), 30 by 30.
        m_band = QRectF(m_pressAt, pointer.at).normalized();
        m_context.Repaint();
    }
}

void VertexTool::Release(const MapPointer& pointer) {
    const State state = m_state;
    m_state = State::Idle;
    switch (state) {
    case State::OnVertex:
    case State::ForBand:
        // A click: on the outline it keeps what is chosen, elsewhere it selects; Shift-click
        // off the selected region adds to the selection.
        if (m_adding && !m_onSelected)
            m_context.ToggleRegionAt(pointer.at);
        else if (!m_onSelected)
            m_context.Click(pointer.at);
        break;
    case State::Dragging:
        m_drag.Finish(m_context, QStringLiteral("移动顶点"));
        break;
    case State::Banding:
        // A band holding regions not selected yet adds them; else it chooses vertices.
        if (!m_context.AddRegionsIn(m_band)) m_context.ChooseVerticesIn(m_band, true);
        m_context.Repaint();
        break;
    default:
        break;
    }
}

bool VertexTool::DoubleClick(const MapPointer& pointer) {
    double t = 0;
    // A vertex wins over the edges that meet in it, so a double click on one inserts nothing.
    const int edge = m_context.VertexAt(pointer.at) >= 0 ? -1 : m_context.EdgeAt(pointer.at, &t);
    if (edge >= 0) {
        Insert(edge, t);
        return true;
    }
    return m_context.NearSelectedOutline(pointer.at); // on a handle: nothing to insert
}

bool VertexTool::Key(int key, Qt::KeyboardModifiers) {
    switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        DeleteChosen();
        return true;
    case Qt::Key_Escape:
        m_context.ChooseVertices({});
        return true;
    default:
        return false;
    }
}

void VertexTool::Cancel() {
    // DropPoints resets the state itself when a drag runs; a band or a waiting press ends here.
    if (!DropPoints()) m_state = State::Idle;
    m_context.Repaint();
}

bool VertexTool::DropPoints() {
    if (m_state != State::Dragging) return false;
    m_state = State::Idle;
    m_drag.Drop(m_context);
    return true;
}

void VertexTool::Paint(QPainter& painter, const QFont&) const {
    if (m_state == State::Banding) PaintBand(painter, m_band);
}

bool VertexTool::DeleteChosen() {
    const Region* region = m_context.Selected();
    const QVector<int>& chosen = m_context.SelectedVertices();
    DocumentEdit* edit = m_context.Edit();
    if (!region || !edit || chosen.isEmpty()) {
        m_context.ShowMessage(QStringLiteral("先选中要删除的顶点"));
        return false;
    }
    std::vector<DocumentEdit::PointsChange> changes;
    if (m_context.SharedBorders()) {
        // The neighbours' vertices on the chosen ones go too, so that the border stays shared.
        changes =
            SharedBorders::DeleteVertices(m_context.Scene(), m_context.SelectedRegion(), chosen);
    } else {
        // The list starts empty and takes the points that stay, in order: of five with 1 and 3
        // chosen, 0, 2 and 4.
        changes.push_back({m_context.SelectedRegion(), {}});
        for (uint32_t i = 0; i < region->points.size(); ++i)
            if (!chosen.contains(int(i))) changes[0].points.push_back(region->points[i]);
    }
    if (!edit->SetRegionsPoints(changes, QStringLiteral("删除顶点"))) {
        m_context.ShowMessage(edit->LastRefusal());
        return false;
    }
    // The old indices would now name other vertices, or none.
    m_context.ChooseVertices({});
    return true;
}

bool VertexTool::Insert(int edge, double t) {
    const Region* region = m_context.Selected();
    DocumentEdit* edit = m_context.Edit();
    if (!region || !edit || edge < 0 || uint32_t(edge) >= region->points.size()) return false;
    const Vector3 a = region->points[uint32_t(edge)];
    // The last edge closes the outline: with five points, edge 4 runs from point 4 to point 0.
    const Vector3 b = region->points[uint32_t(edge + 1) % region->points.size()];
    // On the edge, its height between its ends' as its place along the edge.
    const float f = float(t);
    const Vector3 inserted{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
    // The new vertex follows the edge's first point; on the closing edge of five points that is 5,
    // the end of the list.
    int at = edge + 1;
    std::vector<DocumentEdit::PointsChange> changes;
    if (m_context.SharedBorders()) {
        // Into the neighbours' edges on this one too, so that the border stays shared.
        changes = SharedBorders::InsertOnEdge(m_context.Scene(), m_context.SelectedRegion(), edge,
                                              inserted, &at);
    } else {
        changes.push_back(
            {m_context.SelectedRegion(), {region->points.begin(), region->points.end()}});
        changes[0].points.insert(changes[0].points.begin() + at, inserted);
    }
    if (!edit->SetRegionsPoints(changes, QStringLiteral("插入顶点"))) {
        m_context.ShowMessage(edit->LastRefusal());
        return false;
    }
    m_context.ChooseVertices({at});
    return true;
}

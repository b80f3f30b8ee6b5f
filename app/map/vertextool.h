// The vertex tool, on the selected region's outline: a press on a vertex chooses it (Shift
// adds or removes it instead) and dragging moves the chosen vertices, one undo step on
// release; Shift and a drag from elsewhere draws a band whose regions (those wholly inside it)
// join the selection, or, when each of them is selected already, whose vertices are added to
// the chosen ones, and a Shift-click off the selected region adds the region there to the
// selection (or takes it out); a double click on an edge inserts a vertex there (with
// topological editing on, also into the edges of other regions that lie on it); Delete (or
// Backspace) removes the chosen vertices (with topological editing on, also the vertices lying
// on them), Escape unchooses them. It takes a press only on a vertex
// or with Shift. States: idle, pressed on a vertex, pressed for a band, dragging, banding, done
// (the press acted at once and its release does nothing).
#pragma once

#include "map/maptool.h"

#include <QRectF>

class VertexTool : public MapTool {
public:
    explicit VertexTool(MapToolContext& context) : m_context(context) {}

    bool Press(const MapPointer& pointer) override;
    void Drag(const MapPointer& pointer) override;
    void Release(const MapPointer& pointer) override;
    bool DoubleClick(const MapPointer& pointer) override;
    bool Key(int key, Qt::KeyboardModifiers modifiers) override;
    void Cancel() override;
    bool DropPoints() override;
    void Paint(QPainter& painter, const QFont& font) const override;

    // Removes the chosen vertices, and the shared ones with them, in one undo step; says why
    // when it cannot.
    bool DeleteChosen(); // true when they were removed
    // Inserts a vertex on edge `edge` at `t` (0..1) along it, its height between the ends', in
    // one undo step with the shared edges' copies, and chooses it.
    bool Insert(int edge, double t); // true when it was inserted

private:
    enum class State { Idle, OnVertex, ForBand, Dragging, Banding, Done };

    MapToolContext& m_context;
    State m_state = State::Idle;
    QPointF m_pressAt;
    bool m_onSelected = false; // the press was on the selected outline
    bool m_adding = false;     // a Shift press off the selected region: its click adds one
    int m_grabbed = -1;
    QRectF m_band; // in widget pixels
    MapPointsDrag m_drag;
};

// The select-and-move tool: a click selects the smallest region under the cursor (a click on
// the selected region's outline keeps it, empty ground keeps the selection too); dragging the
// selected region's inside moves the whole region, one undo step on release; dragging
// anywhere else pans; a double click fits the map. It takes every press the tools before it
// leave. States: idle, pressed (what a drag would do is decided here), panning, moving.
#pragma once

#include "map/maptool.h"

class SelectTool : public MapTool {
public:
    explicit SelectTool(MapToolContext& context) : m_context(context) {}

    bool Press(const MapPointer& pointer) override;
    void Drag(const MapPointer& pointer) override;
    void Release(const MapPointer& pointer) override;
    bool DoubleClick(const MapPointer& pointer) override;
    void Cancel() override;
    bool DropPoints() override;

private:
    enum class State { Idle, Pressed, Panning, Moving };

    MapToolContext& m_context;
    State m_state = State::Idle;
    QPointF m_pressAt;
    QPointF m_pressOffset;     // the view's offset at the press, for a pan
    bool m_onSelected = false; // the press was on the selected outline
    bool m_wouldMove = false;  // a drag moves the selected region, else pans
    MapPointsDrag m_drag;
};

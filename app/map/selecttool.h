// The select-and-move tool: a click selects the smallest region under the cursor (a click on
// the selected region's outline keeps it, empty ground keeps the selection too), a Ctrl-click
// adds it to the selection or takes it out; a drag started on empty ground draws a band whose
// regions (those wholly inside it) become the selection, and with Ctrl held a band started
// anywhere toggles its regions (Shift bands, which add, are the vertex tool's); dragging the
// selected region's inside moves the whole region, and with several selected, dragging any of
// them moves them all (drawn moved while the drag runs, snapped to the grid when it snaps); the
// arrow keys move what a transform acts on (the chosen vertices, else the selected regions) one
// grid step, ten with Shift; each move is one undo step. Dragging an unselected region pans; a
// double click fits the map. It takes every press the tools before it leave. States: idle,
// pressed (what a drag would do is decided here), panning, banding, moving one, moving many.
#pragma once

#include "map/maptool.h"

#include <QRectF>

class SelectTool : public MapTool {
public:
    explicit SelectTool(MapToolContext& context) : m_context(context) {}

    bool Press(const MapPointer& pointer) override;
    void Drag(const MapPointer& pointer) override;
    void Release(const MapPointer& pointer) override;
    void Hover(const MapPointer& pointer) override; // says where a band can start
    bool DoubleClick(const MapPointer& pointer) override;
    bool Key(int key, Qt::KeyboardModifiers modifiers) override;
    void Cancel() override;
    bool DropPoints() override;
    void Paint(QPainter& painter, const QFont& font) const override;

private:
    enum class State { Idle, Pressed, Panning, Banding, Moving, MovingMany };

    QPointF ManyMovedBy(const QPointF& at) const; // map units from the press, as it snaps

    MapToolContext& m_context;
    State m_state = State::Idle;
    QPointF m_pressAt;
    QPointF m_pressOffset;     // the view's offset at the press, for a pan
    bool m_onSelected = false; // the press was on the selected outline
    bool m_wouldMove = false;  // a drag moves the selected region, else pans or bands
    bool m_wouldBand = false;  // a drag draws a band
    bool m_many = false;       // and the others selected with it
    bool m_toggle = false;     // a click adds the region to the selection or takes it out
    QRectF m_band;             // in widget pixels
    MapPointsDrag m_drag;
};

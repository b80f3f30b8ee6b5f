// The drawing tool, for a new region: while it is on, a click places a point (snapped as moved
// points are), a drag pans, Backspace removes the last point, Enter or a double click finishes
// (the new region is one undo step and becomes the selection; fewer than 3 points are refused
// with a message), N starts again and Escape stops without a change. A placed point takes its
// height from its neighbours on the outline being drawn, the first one from the nearest vertex
// in view. States: off; on, and then idle, pressed or panning.
#pragma once

#include "map/maptool.h"

#include <vector>

class DrawTool : public MapTool {
public:
    explicit DrawTool(MapToolContext& context) : m_context(context) {}

    void Start(); // refused, with a message, without a document
    bool Active() const { return m_active; }
    const std::vector<Vector3>& Points() const { return m_points; }
    bool Finish(); // false when off or refused
    void Stop();   // off, the points dropped
    void RemoveLast();

    bool Press(const MapPointer& pointer) override;
    void Drag(const MapPointer& pointer) override;
    void Release(const MapPointer& pointer) override;
    void Hover(const MapPointer& pointer) override;
    void Leave() override;
    bool DoubleClick(const MapPointer& pointer) override;
    bool Key(int key, Qt::KeyboardModifiers modifiers) override;
    void Cancel() override;
    bool Modal() const override { return m_active; }
    void Paint(QPainter& painter, const QFont& font) const override;

private:
    void Place(const QPointF& widgetPoint);
    // Where a point placed at the widget point lands, with its height.
    Vector3 Landing(const QPointF& widgetPoint) const;
    float InterpolatedY(const QPointF& world) const;

    MapToolContext& m_context;
    bool m_active = false;
    std::vector<Vector3> m_points;
    MapClickOrPan m_press;
    QPointF m_cursor{-1, -1}; // the mouse, for the drawing's next edge; outside when it left
};

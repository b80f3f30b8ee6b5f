// Placing the reference picture by hand: while the tool is on, the picture's box and its four
// corner handles are drawn over the map; dragging a corner moves it while the opposite corner
// stays (Shift keeps the picture's proportions), dragging inside the picture moves it whole, a
// drag elsewhere pans. The box follows the mouse; on release the tool hands the new corners to
// its owner, which moves the picture. Escape stops. It never changes the document. States: off;
// on, and then idle, dragging a corner or the picture, or pressed elsewhere.
#pragma once

#include "map/mapreference.h"
#include "map/maptool.h"

#include <QPointF>

#include <functional>

class ReferenceTool : public MapTool {
public:
    enum Corner { TopLeft, TopRight, BottomRight, BottomLeft, CORNERS };
    // `placed` receives the picture's new top-left and bottom-right corners (map x, z).
    using Placed = std::function<void(const QPointF& topLeft, const QPointF& bottomRight)>;

    ReferenceTool(MapToolContext& context, Placed placed)
        : m_context(context), m_placed(std::move(placed)) {}

    // Starts on the scene's picture; false (the tool stays off) when no picture is shown.
    bool Start();
    void Stop();
    bool Active() const { return m_active; }
    // Where a corner's handle is drawn, in widget pixels (of the box as dragged).
    QPointF CornerAt(Corner corner) const;

    bool Press(const MapPointer& pointer) override;
    void Drag(const MapPointer& pointer) override;
    void Release(const MapPointer& pointer) override;
    void Hover(const MapPointer& pointer) override;
    bool Key(int key, Qt::KeyboardModifiers modifiers) override;
    void Cancel() override;
    bool Modal() const override { return m_active; }
    void Paint(QPainter& painter, const QFont& font) const override;

private:
    enum class Grab { None, Corner, Whole, Elsewhere };

    int CornerNear(const QPointF& widgetPoint) const; // -1 for none
    bool Inside(const QPointF& widgetPoint) const;

    MapToolContext& m_context;
    Placed m_placed;
    bool m_active = false;
    Grab m_grab = Grab::None;
    int m_corner = -1;
    QPointF m_from; // map point of the press
    QPointF m_startTopLeft, m_startBottomRight;
    QPointF m_topLeft, m_bottomRight; // the box as dragged
    MapClickOrPan m_pan;
};

// The transform tool, on the box around what a transform acts on (the chosen vertices, else the
// selected regions; see MapToolContext): dragging a corner handle scales about the pivot
// (Shift: by one factor across and down), dragging the round handle above the box turns it
// about the pivot (Shift: in steps of 15°), dragging the pivot's mark places the pivot (snapped
// as placed points are). While a drag runs its result is drawn and the document stays; the
// release changes it in one undo step, Cancel drops it. It shows its handles while the box has
// an extent and takes a press only on them. Also the transforms the map's commands make (flips,
// the numeric dialog's). States: idle, scaling, rotating, placing the pivot.
#pragma once

#include "map/maptool.h"
#include "map/sharedborders.h"

#include <QTransform>

#include <optional>
#include <vector>

class TransformTool : public MapTool {
public:
    enum class Handle { None, TopLeft, TopRight, BottomRight, BottomLeft, Rotate, Pivot };
    static constexpr double STEP_DEGREES = 15.0; // the steps of a rotation with Shift

    explicit TransformTool(MapToolContext& context) : m_context(context) {}

    // Where a handle is drawn for the view (widget pixels); none without a box.
    std::optional<QPointF> HandlePosition(Handle handle) const;
    Handle HandleAt(const QPointF& widgetPoint) const;

    // The map transforms (of x, z) about the point `centre`: scaling by `sx` across and `sz`
    // down, turning by `degrees` (clockwise on the map, x towards z), then moving by (dx, dz).
    // Turns by multiples of 90° are exact.
    static QTransform About(const QPointF& centre, double sx, double sz, double degrees,
                            double dx = 0, double dz = 0);

    bool Press(const MapPointer& pointer) override;
    void Drag(const MapPointer& pointer) override;
    void Release(const MapPointer& pointer) override;
    void Hover(const MapPointer& pointer) override;
    void Cancel() override;
    bool DropPoints() override;
    void Paint(QPainter& painter, const QFont& font) const override;

private:
    enum class State { Idle, Scaling, Rotating, Placing };

    // The box's corners in widget pixels, grown by the handles' margin; false without a box.
    bool WidgetBox(QRectF* box) const;
    // The transform a drag to the widget point gives.
    QTransform DragTransform(const MapPointer& pointer) const;
    void ShowPreview(const QTransform& transform);
    void EndPreview();

    MapToolContext& m_context;
    State m_state = State::Idle;
    QPointF m_pressAt;                     // widget pixels
    QPointF m_pivot;                       // map x, z, for the drag
    std::optional<QPointF> m_placedBefore; // the placed pivot at the press, for Cancel
    bool m_vertices = false;               // the drag transforms chosen vertices
    std::vector<Vector3> m_points;         // the selected outline as the drag has it, for vertices
    SharedMove m_shared;                   // and the vertices that follow them
    std::optional<QTransform> m_shown;     // the drag's transform as drawn
    bool m_overHandle = false;             // the mouse hovers a handle (the cursor shows it)
};

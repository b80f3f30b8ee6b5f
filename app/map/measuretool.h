// The measuring tool: while it is on, a click places a point (snapped as placed points are), a
// drag pans, Backspace removes the last point, Escape or M stops. The map shows each leg's
// length beside it and the running length in the hint line; lengths are in map units across
// x and z. It never changes the document. States: off; on, and then idle, pressed or panning.
#pragma once

#include "map/maptool.h"

#include <QPointF>
#include <QString>
#include <QVector>

class MeasureTool : public MapTool {
public:
    explicit MeasureTool(MapToolContext& context) : m_context(context) {}

    void Start();
    void Stop(); // off, the points dropped
    bool Active() const { return m_active; }
    const QVector<QPointF>& Points() const { return m_points; } // map x, z
    double Length() const;                                      // along every leg
    QString Text() const; // the hint line: the last leg and the running length

    bool Press(const MapPointer& pointer) override;
    void Drag(const MapPointer& pointer) override;
    void Release(const MapPointer& pointer) override;
    void Hover(const MapPointer& pointer) override;
    bool Key(int key, Qt::KeyboardModifiers modifiers) override;
    void Cancel() override;
    bool Modal() const override { return m_active; }
    void Paint(QPainter& painter, const QFont& font) const override;

private:
    MapToolContext& m_context;
    bool m_active = false;
    QVector<QPointF> m_points;
    MapClickOrPan m_press;
};

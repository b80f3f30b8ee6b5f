// The numeric transform of the map's selection: moves along x and z, an angle in degrees
// (clockwise on the map), a scale factor and the centre the turn and the scaling are about,
// which starts at the selection's pivot. The transform scales, then turns about the centre,
// then moves; y is never changed. One dialog per showing, run modally by the map.
#pragma once

#include <QDialog>
#include <QPointF>
#include <QTransform>

class QDoubleSpinBox;

class TransformDialog : public QDialog {
    Q_OBJECT

public:
    explicit TransformDialog(const QPointF& centre, QWidget* parent = nullptr);

    // What the fields say, of map x and z.
    QTransform Transform() const;

private:
    QDoubleSpinBox* m_dx;
    QDoubleSpinBox* m_dz;
    QDoubleSpinBox* m_angle;
    QDoubleSpinBox* m_factor;
    QDoubleSpinBox* m_centreX;
    QDoubleSpinBox* m_centreZ;
};

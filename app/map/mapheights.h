// Colouring the map by height: a ramp of STEPS colours over a span of y, equal intervals from
// low (dark blue) to high (yellow), its legend, and the height inside a region at a map point,
// interpolated from the y of the region's points. A region is coloured by the mean y of its
// points. Plain functions over values; user-interface thread for the painting.
#pragma once

#include "region/region.h"

#include <QColor>
#include <QRect>

class QFont;
class QPainter;

namespace MapHeights {

inline constexpr int STEPS = 16;

// The step of `y` in low..high: 0 at low, STEPS - 1 at high, clamped outside; a span of one
// value (low == high) or not finite gives the middle step.
int Step(double y, double low, double high);
QColor StepColour(int step);
inline QColor Colour(double y, double low, double high) {
    return StepColour(Step(y, low, high));
}

// The y of `region` at map point (x, z), by inverse-distance weighting of its points' y in
// the (x, z) plane with the power 2: exactly a point's y on that point, smooth between them,
// never outside their range; it needs no triangulation, which outlines that cross themselves
// would not have. False for a region without points or with a coordinate that is not finite.
bool HeightAt(const Region& region, double x, double z, double* y);

// Where the legend of the ramp goes in a widget of `size`: at its top right, the bar and the
// numbers of low, middle and high beside it; empty when it would cover more than half of it.
QRect LegendRect(const QSize& size, const QFont& font);
void PaintLegend(QPainter& painter, const QRect& box, double low, double high, const QFont& font);

} // namespace MapHeights

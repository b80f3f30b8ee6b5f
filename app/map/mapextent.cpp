/*
 * Grows a rectangle to take in points and other rectangles.
 */
#include "map/mapextent.h"

#include <algorithm>
#include <cmath>

void MapExtent::Add(double x, double z) {
    if (!std::isfinite(x) || !std::isfinite(z)) return;
    // The first point replaces the empty bounds; merging (5, 5) would leave left at 1.
    if (Empty()) {
        left = right = x;
        top = bottom = z;
        return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, z);
    bottom = std::max(bottom, z);
}

void MapExtent::Add(const MapExtent& o) {
    if (o.Empty()) return;
    Add(o.left, o.top);
    Add(o.right, o.bottom);
}

// A rectangle of the map seen from above, in map units (x across, z down), closed on every
// side; empty while left > right. Points that are not finite are never added, so an extent
// is always empty or finite. A plain value.
#pragma once

struct MapExtent {
    double left = 1, top = 1, right = 0, bottom = 0;

    bool Empty() const { return left > right; }
    bool Overlaps(const MapExtent& o) const {
        return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
    }
    double Width() const { return Empty() ? 0 : right - left; }
    double Height() const { return Empty() ? 0 : bottom - top; }
    void Add(double x, double z); // ignored unless both are finite
    void Add(const MapExtent& o);
    static MapExtent At(double x, double z) { return {x, z, x, z}; }
};

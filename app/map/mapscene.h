// What the map shows of a document, in map units: each region's bounds and type, the regions
// in drawing order (by the top of their bounds), the count of each type for the legend, the
// marked points, the reference picture, each region's height (the mean y of its points), what the
// user chose to show (MapDisplay), and hit-testing through region/'s RegionIndex, so that a click
// finds what `zwregion locate` finds among the shown types. A region with a coordinate that is not
// finite is left out: it has no bounds, is not drawn, counted or hit. The scene reads the document
// it is given and never changes it; after the document changes, Rebuild or UpdateRegion must run
// before the next query. User-interface thread only.
#pragma once

#include "map/mapdisplay.h"
#include "map/mapextent.h"
#include "map/mapreference.h"

#include "region/region.h"
#include "region/regionindex.h"

#include <QPointF>
#include <QString>
#include <QVector>

#include <map>
#include <vector>

enum class RecordKind;

class MapScene {
public:
    struct Marker {
        QPointF position; // (x, z)
        QString label;
    };

    // The document to show (null: none); rebuilds everything and removes the markers.
    void SetDocument(const Region* document);
    const Region* Document() const { return m_document; }
    // After regions were inserted or removed: everything again.
    void Rebuild();
    // After regions were appended to the end of the document's list, or removed from its end:
    // only those are taken or dropped, the others keep their places in the drawing order.
    void Resize();
    // After region `index` changed its points or type.
    void UpdateRegion(int index);

    int RegionCount() const { return int(m_bounds.size()); }
    const Region* RegionAt(int index) const; // null outside the regions
    // The bounds of a region's points; empty for a region without points or left out.
    const MapExtent& Bounds(int index) const { return m_bounds[size_t(index)]; }
    int32_t Type(int index) const { return m_types[size_t(index)]; }
    // Whether the region has a coordinate that is not finite and is left out.
    bool LeftOut(int index) const { return m_leftOut[size_t(index)]; }
    const std::map<int32_t, int>& TypeCounts() const { return m_typeCounts; }
    // The mean y of a region's points; 0 for one without points or left out.
    float Height(int index) const { return m_heights[size_t(index)]; }
    // The lowest and highest height of the regions not left out; false for none.
    bool HeightRange(double* low, double* high) const;

    // What the map shows; a region of a hidden type is not drawn and not hit.
    void SetDisplay(const MapDisplay& display) { m_display = display; }
    const MapDisplay& Display() const { return m_display; }
    bool Hidden(int index) const { return !m_display.ShowsType(m_types[size_t(index)]); }

    // Calls visit(index, bounds) for each region whose bounds overlap `world`, in drawing order.
    template <class Visit> void ForEachIn(const MapExtent& world, Visit visit) const {
        for (const Ordered& o : m_order) {
            if (o.bounds.top > world.bottom) break;
            if (o.bounds.Overlaps(world)) visit(o.index, o.bounds);
        }
    }

    // The bounds of a record (a region's outline, a box's or a building's points); empty for
    // no such record.
    MapExtent RecordBounds(RecordKind kind, int index) const;
    // Every region, building and marker, and the reference picture.
    MapExtent AllBounds() const;

    // The smallest region of a shown type whose outline holds the map point (x, z), boundary
    // included, the first of equal areas; -1 for none. The point is taken as the floats a region
    // file holds. Builds the index on the first query after regions were inserted or removed.
    int RegionContaining(double x, double z);

    // The vertices of the regions shown whose x and z each lie within `reach` of (x, z), by
    // region, then point, into `out`: through the index's vertex grid, so a query costs what
    // the vertices near the point cost.
    void VerticesNear(double x, double z, double reach, std::vector<RegionIndex::Vertex>& out);

    // The picture under the outlines; kept when the document changes.
    MapReference& Reference() { return m_reference; }
    const MapReference& Reference() const { return m_reference; }

    void SetMarkers(const QVector<Marker>& markers) { m_markers = markers; }
    const QVector<Marker>& Markers() const { return m_markers; }

private:
    struct Ordered {
        MapExtent bounds;
        int index;
    };

    void BuildIndexIfStale();
    void Take(int index); // bounds, type and count of region `index` from the document
    void CountType(int32_t type, int by);
    void Reorder(int index, const MapExtent& before); // after its bounds were `before`

    const Region* m_document = nullptr;
    std::vector<MapExtent> m_bounds;
    std::vector<int32_t> m_types; // as the bounds were taken
    std::vector<bool> m_leftOut;
    std::vector<float> m_heights;
    mutable bool m_rangeStale = true; // the heights changed since the range was taken
    mutable double m_low = 0, m_high = 0;
    mutable bool m_hasRange = false;
    MapDisplay m_display;
    std::vector<Ordered> m_order;
    std::map<int32_t, int> m_typeCounts; // counted regions of each type
    QVector<Marker> m_markers;
    MapReference m_reference;
    // The index answers for the document as it was at its last build; the regions changed
    // since are tested one by one, until so many have changed that a new build costs less.
    RegionIndex m_index;
    bool m_indexStale = true;   // regions were removed, or many inserted, since the build
    std::vector<int> m_changed; // since the build, each once
    std::vector<bool> m_isChanged;
    std::vector<RegionIndex::Hit> m_hits;
    std::vector<RegionIndex::Vertex> m_nearVertices;
    std::vector<int> m_unindexed; // shown, with fewer points than an outline the index holds
};

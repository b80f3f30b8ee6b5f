// Which regions of a document contain a point seen from above (x, z), and which of their
// vertices lie near a point: a uniform grid over the regions' bounding
// boxes, each cell listing the regions whose box touches it, and a finer one over their
// vertices, built once per document, so a query costs what the regions (or vertices) near the
// point cost, not the whole file.
// Regions whose box would cover very many cells are kept in one list every query checks.
// The index keeps pointers to the document's regions: rebuild it after the document changes,
// and keep the document alive while the index is used. Queries may run on several threads
// at once; Build on one.
#pragma once

#include <cstdint>
#include <vector>

#include "region/region.h"

// Whether the outline of region (its points as a closed polygon on x, z) contains (x, z): on
// an edge or a vertex counts as inside; inside by the even-odd rule otherwise. False for
// fewer than 3 points.
bool RegionContainsPoint(const Region& region, float x, float z);
// The area the outline encloses seen from above (by the shoelace formula, always >= 0).
double RegionOutlineArea(const Region& region);

class RegionIndex {
public:
    // One answer: the region's index in allRegions and the area of its outline.
    struct Hit {
        int32_t index;
        double area;
    };

    // Indexes every region of doc with at least 3 points and finite coordinates. False when
    // memory runs out (the index is then empty). A new Build replaces the last.
    bool Build(const Region& doc);

    // The regions whose outline contains (x, z), boundary included, smallest area first
    // (equal areas by index), into out (cleared first). With a height, only regions whose
    // points' y range holds it (boundary included).
    void Locate(float x, float z, std::vector<Hit>& out) const;
    void Locate(float x, float y, float z, std::vector<Hit>& out) const;

    // One vertex: point `point` of the region at `region` in allRegions.
    struct Vertex {
        int32_t region;
        int32_t point;
    };
    // The vertices of the indexed regions whose x and z each lie within `reach` of (x, z), by
    // region, then point, into out (cleared first).
    void VerticesNear(float x, float z, float reach, std::vector<Vertex>& out) const;

    int32_t GetRegionCount() const { return int32_t(entries_.size()); } // regions indexed

private:
    struct Entry {
        int32_t index;  // in allRegions
        uint32_t first; // its corners in corners_, as x, z pairs
        uint32_t count;
        float minY, maxY;
        double area;
    };
    struct Box {
        float minX, maxX, minZ, maxZ;
    };

    void Clear();
    void BuildVertexGrid(double width, double height);
    void Collect(float x, float z, bool useY, float y, std::vector<Hit>& out) const;

    // Entries, their boxes and their corners lie in the order of their cells, so that the
    // regions one query looks at are near each other in memory.
    std::vector<Entry> entries_;
    std::vector<Box> boxes_;
    std::vector<float> corners_;
    std::vector<int32_t> wide_;       // entries checked by every query
    std::vector<uint32_t> cellFirst_; // per cell, where its entries begin in cellEntries_
    std::vector<int32_t> cellEntries_;
    double originX_ = 0, originZ_ = 0, cellSize_ = 1;
    int32_t columns_ = 0, rows_ = 0;
    // The vertex grid, from the same origin: per cell, where its vertices (their places in
    // corners_, as pairs) begin in vertexCells_.
    std::vector<uint32_t> vertexCellFirst_;
    std::vector<uint32_t> vertexCells_;
    double vertexCellSize_ = 1;
    int32_t vertexColumns_ = 0, vertexRows_ = 0;
};

// Shared borders: vertices of regions that lie on one place seen from above (x and z each within
// TOLERANCE), which topological editing keeps together. A vertex's partners are found through
// the scene's vertex grid, so one vertex costs what the few vertices near it cost, also on a map
// of 60,000 regions. Nothing here changes the document: the results are the DocumentEdit changes of
// one undo step. User-interface thread only.
#pragma once

#include "documentedit.h"

#include "region/region.h"

#include <QVector>

#include <compare>
#include <span>
#include <vector>

class MapScene;

// One vertex of the document: point `point` of region `region`.
struct MapVertex {
    int region;
    int point;
    auto operator<=>(const MapVertex&) const = default;
};

namespace SharedBorders {

inline constexpr double TOLERANCE = 0.01; // map units, on x and on z

// Every vertex of a shown region at (x, z), by region, then point.
std::vector<MapVertex> VerticesAt(MapScene& scene, double x, double z);

// For each point of region `region`: whether another vertex lies on it, of another region or
// another of its own.
std::vector<bool> SharedPoints(MapScene& scene, int region);

// Inserting `inserted` after point `edge` of region `region` (between it and the next, round
// the outline): the changes that also insert it into every edge, of any region and either way
// round, whose ends lie on that edge's ends. Each copy takes the x and z of `inserted` and a
// height between its own edge's ends. *at gets the inserted point's place in `region`. Empty
// when `edge` is no edge of the region.
std::vector<DocumentEdit::PointsChange> InsertOnEdge(MapScene& scene, int region, int edge,
                                                     const Vector3& inserted, int* at);

// Deleting vertices `points` of region `region`: the changes that also delete every vertex
// lying on one of them, of any region, but leave a region that would keep fewer than
// DocumentEdit::MIN_REGION_POINTS as it is; the region's own change first.
std::vector<DocumentEdit::PointsChange> DeleteVertices(MapScene& scene, int region,
                                                       const QVector<int>& points);

} // namespace SharedBorders

// The vertices that follow moved vertices of one region: found once when the move begins, and
// placed at every step of it. Each follower moves once, with the first moved vertex it lies on
// (in point order), keeping its offset from it and its own height; the moved vertices
// themselves are never followers.
class SharedMove {
public:
    // Vertices `moved` of region `region`, whose points are `start` (as in the document), begin
    // to move.
    void Begin(MapScene& scene, int region, std::span<const Vector3> start,
               const QVector<int>& moved);
    void Clear();
    bool Empty() const { return m_followers.empty(); }
    bool Follows(int region, int point) const; // the vertex is a follower
    bool Carries(int region) const;            // another region with followers

    // The region's points are now `points` (as many as at Begin): moves the region's own
    // followers in `points`, and the other regions' followers in Others().
    void Place(std::vector<Vector3>& points);
    // The other regions whose vertices follow, with their points as last placed.
    const std::vector<DocumentEdit::PointsChange>& Others() const { return m_others; }
    // The changes of the whole move: the region's `points`, then the others as placed.
    std::vector<DocumentEdit::PointsChange> Changes(const std::vector<Vector3>& points) const;

private:
    struct Follower {
        MapVertex vertex;
        int leader;   // the moved vertex of the region it follows
        size_t other; // its region's entry in m_others; unused for the region's own
    };

    int m_region = -1;
    std::vector<Vector3> m_start;      // the region's points at Begin
    std::vector<Follower> m_followers; // by vertex
    std::vector<DocumentEdit::PointsChange> m_others;
    std::vector<std::vector<Vector3>> m_othersStart;
};

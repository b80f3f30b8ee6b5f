/*
 * Finds the vertices that share a place and widens an edit of one region to the regions that meet
 * it there. InsertOnEdge and DeleteVertices gather the places to change by region, build a whole
 * new point list for each, and put the edited region's first. SharedMove searches once, in Begin;
 * Place then works from the points kept there at each step, and Changes hands out what the last
 * Place left. The document must stay as it was between the search and the use of its indices.
 */
#include "map/sharedborders.h"

#include "map/mapscene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace SharedBorders {

namespace {

// Each axis is tested alone, so points 0.009 apart on both x and z still count as one place.
bool SamePlace(const Vector3& a, const Vector3& b) {
    return std::abs(double(a.x) - b.x) <= TOLERANCE && std::abs(double(a.z) - b.z) <= TOLERANCE;
}

// The point at the x and z of `at` on the edge from `a` to `b`, its height between theirs as
// its place along the edge.
Vector3 OnEdge(const Vector3& a, const Vector3& b, const Vector3& at) {
    const double ex = double(b.x) - a.x, ez = double(b.z) - a.z;
    const double length2 = ex * ex + ez * ez;
    // The share of the edge passed at the foot of `at` on it. From x 0, height 10 to x 4, height
    // 20, a point at x 1 gives 4 / 16 = 0.25 and height 12.5. An edge without length takes the
    // height of `a`.
    const double t =
        length2 > 0 ? std::clamp(((at.x - a.x) * ex + (at.z - a.z) * ez) / length2, 0.0, 1.0) : 0.0;
    // Takes x and z from `at` itself and not from its foot on the edge, so that all copies
    // coincide exactly even where the edges differ within TOLERANCE.
    return {at.x, float(a.y + (double(b.y) - a.y) * t), at.z};
}

} // namespace

std::vector<MapVertex> VerticesAt(MapScene& scene, double x, double z) {
    std::vector<RegionIndex::Vertex> near;
    scene.VerticesNear(x, z, TOLERANCE, near);
    std::vector<MapVertex> found;
    found.reserve(near.size());
    // Keeps the order the scene gives. InsertOnEdge searches the result by halves, so it must come
    // by region, then point.
    for (const RegionIndex::Vertex& v : near)
        found.push_back({v.region, v.point});
    return found;
}

std::vector<bool> SharedPoints(MapScene& scene, int region) {
    const Region* outline = scene.RegionAt(region);
    if (!outline) return {};
    std::vector<bool> shared(outline->points.size(), false);
    // A point of a shown region finds itself as well, so only a second hit means it is shared.
    for (uint32_t i = 0; i < outline->points.size(); ++i)
        shared[i] = VerticesAt(scene, outline->points[i].x, outline->points[i].z).size() > 1;
    return shared;
}

std::vector<DocumentEdit::PointsChange> InsertOnEdge(MapScene& scene, int region, int edge,
                                                     const Vector3& inserted, int* at) {
    const Region* outline = scene.RegionAt(region);
    const int n = outline ? int(outline->points.size()) : 0;
    // An unknown region has n = 0 and is refused here too. *at is then left unwritten.
    if (edge < 0 || edge >= n || n < 2) return {};
    const Vector3 a = outline->points[uint32_t(edge)];
    const Vector3 b = outline->points[uint32_t((edge + 1) % n)];
    // Per region, the points after which a copy goes in.
    std::map<int, std::set<int>> after{{region, {edge}}};
    // With both ends on one place, neighbours cannot be told by their ends, so only the region's
    // own edge is split.
    if (!SamePlace(a, b)) {
        const std::vector<MapVertex> atA = VerticesAt(scene, a.x, a.z);
        const std::vector<MapVertex> atB = VerticesAt(scene, b.x, b.z);
        // An edge matches when a vertex at `a` has one at `b` next to it. If that is the next
        // point, the copy goes after v.point; if it is the previous one, the edge runs the other
        // way and starts there: with `a` as point 3 and `b` as point 2, the copy goes after 2. The
        // set keeps an edge found twice from being split twice.
        for (const MapVertex& v : atA) {
            const int m = int(scene.RegionAt(v.region)->points.size());
            if (m < 2) continue;
            const int next = (v.point + 1) % m, previous = (v.point + m - 1) % m;
            if (std::binary_search(atB.begin(), atB.end(), MapVertex{v.region, next}))
                after[v.region].insert(v.point);
            if (std::binary_search(atB.begin(), atB.end(), MapVertex{v.region, previous}))
                after[v.region].insert(previous);
        }
    }
    std::vector<DocumentEdit::PointsChange> changes;
    for (const auto& [index, places] : after) {
        const Region& other = *scene.RegionAt(index);
        DocumentEdit::PointsChange change{index, {other.points.begin(), other.points.end()}};
        const int m = int(change.points.size());
        // From the back, so that each place still counts the points before it as they were.
        for (auto it = places.rbegin(); it != places.rend(); ++it) {
            const bool own = index == region && *it == edge;
            // Reads the ends from the document's points, which do not shift while the copies go
            // into change.points.
            const Vector3 point = own ? inserted
                                      : OnEdge(other.points[uint32_t(*it)],
                                               other.points[uint32_t((*it + 1) % m)], inserted);
            change.points.insert(change.points.begin() + *it + 1, point);
        }
        // Each split at an earlier place pushes the new point one further: with places 1 and 4 and
        // edge 4, it lands at 4 + 1 + 1 = 6.
        if (index == region) *at = edge + 1 + int(std::distance(places.begin(), places.find(edge)));
        changes.push_back(std::move(change));
    }
    // The region itself first, as the step names it.
    std::stable_partition(
        changes.begin(), changes.end(),
        [region](const DocumentEdit::PointsChange& c) { return c.index == region; });
    return changes;
}

std::vector<DocumentEdit::PointsChange> DeleteVertices(MapScene& scene, int region,
                                                       const QVector<int>& points) {
    const Region* outline = scene.RegionAt(region);
    if (!outline) return {};
    // The region has an entry from the start, so its own change is returned even when no point
    // given is valid.
    std::map<int, std::set<int>> gone{{region, {}}};
    for (int p : points) {
        if (p < 0 || uint32_t(p) >= outline->points.size()) continue;
        gone[region].insert(p);
        const Vector3& at = outline->points[uint32_t(p)];
        for (const MapVertex& v : VerticesAt(scene, at.x, at.z))
            gone[v.region].insert(v.point);
    }
    std::vector<DocumentEdit::PointsChange> changes;
    for (const auto& [index, removed] : gone) {
        const Region& other = *scene.RegionAt(index);
        DocumentEdit::PointsChange change{index, {}};
        for (uint32_t i = 0; i < other.points.size(); ++i)
            if (!removed.count(int(i))) change.points.push_back(other.points[i]);
        // A neighbour too small to lose its vertex keeps it; the region itself is refused.
        if (index != region && change.points.size() < size_t(DocumentEdit::MIN_REGION_POINTS))
            continue;
        changes.push_back(std::move(change));
    }
    std::stable_partition(
        changes.begin(), changes.end(),
        [region](const DocumentEdit::PointsChange& c) { return c.index == region; });
    return changes;
}

} // namespace SharedBorders

void SharedMove::Begin(MapScene& scene, int region, std::span<const Vector3> start,
                       const QVector<int>& moved) {
    Clear();
    m_region = region;
    m_start.assign(start.begin(), start.end());
    std::vector<bool> isMoved(m_start.size(), false);
    QVector<int> leaders;
    for (int v : moved)
        if (v >= 0 && size_t(v) < m_start.size() && !isMoved[size_t(v)]) {
            isMoved[size_t(v)] = true;
            leaders << v;
        }
    // Point order, not the order of choosing, decides which leader gets a vertex that lies near
    // two of them.
    std::sort(leaders.begin(), leaders.end());
    std::set<MapVertex> taken;
    std::map<int, size_t> otherOf;
    for (int leader : leaders) {
        const Vector3& p = m_start[size_t(leader)];
        for (const MapVertex& v : SharedBorders::VerticesAt(scene, p.x, p.z)) {
            // The caller places the moved vertices itself; as followers they would be placed a
            // second time.
            if (v.region == region && isMoved[size_t(v.point)]) continue;
            if (!taken.insert(v).second) continue; // it follows an earlier vertex already
            size_t other = 0;
            if (v.region != region) {
                // The size is the index a new entry will get; for a region already met, emplace
                // keeps the old one. m_others and m_othersStart grow together, so one index serves
                // both.
                auto [it, added] = otherOf.emplace(v.region, m_others.size());
                if (added) {
                    const Region& r = *scene.RegionAt(v.region);
                    m_othersStart.emplace_back(r.points.begin(), r.points.end());
                    m_others.push_back({v.region, m_othersStart.back()});
                }
                other = it->second;
            }
            m_followers.push_back({v, leader, other});
        }
    }
    // Follows searches by halves and needs this order.
    std::sort(m_followers.begin(), m_followers.end(),
              [](const Follower& a, const Follower& b) { return a.vertex < b.vertex; });
}

void SharedMove::Clear() {
    m_region = -1;
    m_start.clear();
    m_followers.clear();
    m_others.clear();
    m_othersStart.clear();
}

bool SharedMove::Follows(int region, int point) const {
    // Only the vertex is compared, so the leader and entry of the sought Follower are mere
    // fillers.
    return std::binary_search(
        m_followers.begin(), m_followers.end(), Follower{{region, point}, 0, 0},
        [](const Follower& a, const Follower& b) { return a.vertex < b.vertex; });
}

bool SharedMove::Carries(int region) const {
    return std::any_of(m_others.begin(), m_others.end(),
                       [region](const DocumentEdit::PointsChange& c) { return c.index == region; });
}

void SharedMove::Place(std::vector<Vector3>& points) {
    // Indices from Begin mean nothing in a list of another length, so nothing is moved.
    if (points.size() != m_start.size()) return;
    // The leaders must already stand at their new places in `points`. As no leader is a follower,
    // the loop never changes a place it still reads from. A follower that began at x 10.005 by a
    // leader going from 10 to 15 ends at 15.005; counting from the start points keeps steps from
    // adding up.
    for (const Follower& f : m_followers) {
        const Vector3& from = m_start[size_t(f.leader)];
        const Vector3& to = points[size_t(f.leader)];
        const bool own = f.vertex.region == m_region;
        const Vector3& was =
            own ? m_start[size_t(f.vertex.point)] : m_othersStart[f.other][size_t(f.vertex.point)];
        Vector3& p =
            own ? points[size_t(f.vertex.point)] : m_others[f.other].points[size_t(f.vertex.point)];
        // The offset from the leader is 0 for a vertex exactly on it, which then lands exactly
        // where the leader does.
        p.x = to.x + (was.x - from.x);
        p.z = to.z + (was.z - from.z);
    }
}

std::vector<DocumentEdit::PointsChange>
SharedMove::Changes(const std::vector<Vector3>& points) const {
    std::vector<DocumentEdit::PointsChange> changes{{m_region, points}};
    changes.insert(changes.end(), m_others.begin(), m_others.end());
    return changes;
}

#include "map/mapscene.h"

#include "documentedit.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// Regions changed since the index was built that a query tests one by one; beyond them the
// next query builds the index again.
constexpr size_t kMaxChanged = 256;

// The top of an entry of the drawing order, or a top itself, for searches of the order.
template <class T> double Top(const T& entry) {
    if constexpr (std::is_same_v<T, double>)
        return entry;
    else
        return entry.bounds.top;
}

MapExtent PointBounds(const Vector3* points, size_t count, float* meanY = nullptr) {
    MapExtent extent;
    double y = 0;
    for (size_t i = 0; i < count; ++i) {
        extent.Add(points[i].x, points[i].z);
        y += points[i].y;
    }
    if (meanY) *meanY = count ? float(y / double(count)) : 0.0f;
    return extent;
}

} // namespace

void MapScene::SetDocument(const Region* document) {
    m_document = document;
    m_markers.clear();
    Rebuild();
}

const Region* MapScene::RegionAt(int index) const {
    if (!m_document || index < 0 || uint32_t(index) >= m_document->allRegions.size())
        return nullptr;
    return m_document->allRegions[uint32_t(index)];
}

void MapScene::Rebuild() {
    // Every per-region list emptied, then each region taken as an appended one.
    m_bounds.clear();
    m_types.clear();
    m_leftOut.clear();
    m_heights.clear();
    m_typeCounts.clear();
    m_order.clear();
    m_indexStale = true;
    Resize();
}

void MapScene::Resize() {
    const size_t count = m_document ? m_document->allRegions.size() : 0;
    const size_t before = m_bounds.size();
    for (size_t i = count; i < before; ++i)
        if (!m_leftOut[i]) CountType(m_types[i], -1);
    std::erase_if(m_order, [count](const Ordered& o) { return size_t(o.index) >= count; });
    m_bounds.resize(count);
    m_types.resize(count);
    m_leftOut.resize(count);
    m_heights.resize(count);
    const size_t kept = m_order.size();
    for (size_t i = before; i < count; ++i) {
        Take(int(i));
        if (!m_bounds[i].Empty()) m_order.push_back({m_bounds[i], int(i)});
    }
    // By the tops of their bounds; the new ones after the others of the same top.
    const auto byTop = [](const Ordered& a, const Ordered& b) {
        return a.bounds.top < b.bounds.top;
    };
    std::stable_sort(m_order.begin() + kept, m_order.end(), byTop);
    std::inplace_merge(m_order.begin(), m_order.begin() + kept, m_order.end(), byTop);
    // Regions added at the end are tested one by one, as changed ones are, while they are few:
    // a paste into a large document needs no new index. Removed ones would still be hit in it.
    if (!m_indexStale && count >= before && m_changed.size() + (count - before) <= kMaxChanged) {
        m_isChanged.resize(count, true);
        for (size_t i = before; i < count; ++i)
            m_changed.push_back(int(i));
    } else {
        m_indexStale = true;
    }
}

void MapScene::UpdateRegion(int index) {
    if (!m_leftOut[size_t(index)]) CountType(m_types[size_t(index)], -1);
    const MapExtent before = m_bounds[size_t(index)];
    Take(index);
    Reorder(index, before);
    if (m_indexStale || m_isChanged[size_t(index)]) return;
    m_isChanged[size_t(index)] = true;
    m_changed.push_back(index);
    if (m_changed.size() > kMaxChanged) m_indexStale = true;
}

void MapScene::Take(int index) {
    const Region* region = RegionAt(index);
    const bool leftOut = RegionHasNonFinitePoint(*region);
    m_leftOut[size_t(index)] = leftOut;
    m_types[size_t(index)] = region->type;
    float height = 0;
    m_bounds[size_t(index)] =
        leftOut ? MapExtent() : PointBounds(region->points.data(), region->points.size(), &height);
    m_heights[size_t(index)] = height;
    m_rangeStale = true;
    if (!leftOut) CountType(region->type, 1);
}

void MapScene::CountType(int32_t type, int by) {
    auto it = m_typeCounts.emplace(type, 0).first;
    it->second += by;
    if (it->second <= 0) m_typeCounts.erase(it);
}

void MapScene::Reorder(int index, const MapExtent& before) {
    // The region's place is among those of its old top; a region whose top stays keeps it.
    auto at = m_order.end();
    if (!before.Empty()) {
        const auto [from, to] =
            std::equal_range(m_order.begin(), m_order.end(), before.top,
                             [](const auto& a, const auto& b) { return Top(a) < Top(b); });
        at = std::find_if(from, to, [index](const Ordered& o) { return o.index == index; });
        if (at == to) at = m_order.end();
    }
    const MapExtent& bounds = m_bounds[size_t(index)];
    if (at != m_order.end() && !bounds.Empty() && bounds.top == before.top) {
        at->bounds = bounds;
        return;
    }
    if (at != m_order.end()) m_order.erase(at);
    if (bounds.Empty()) return; // nothing to draw
    auto to = std::upper_bound(m_order.begin(), m_order.end(), bounds.top,
                               [](double top, const Ordered& o) { return top < o.bounds.top; });
    m_order.insert(to, {bounds, index});
}

MapExtent MapScene::RecordBounds(RecordKind kind, int index) const {
    if (!m_document || index < 0) return MapExtent();
    switch (kind) {
    case RecordKind::Region:
        return index < RegionCount() ? m_bounds[size_t(index)] : MapExtent();
    case RecordKind::Transport: {
        if (uint32_t(index) >= m_document->transportBoxes.size()) return MapExtent();
        const TransportBox* box = m_document->transportBoxes[uint32_t(index)];
        const Vector3 points[] = {box->vectorA, box->vectorB, box->vectorC};
        return PointBounds(points, 3);
    }
    case RecordKind::GuildBuilding:
        if (uint32_t(index) >= m_document->guildBuildings.size()) return MapExtent();
        return PointBounds(&m_document->guildBuildings[uint32_t(index)]->vectorA, 1);
    }
    return MapExtent();
}

MapExtent MapScene::AllBounds() const {
    MapExtent bounds;
    for (const MapExtent& e : m_bounds)
        bounds.Add(e);
    if (m_document)
        for (const GuildBuilding* building : m_document->guildBuildings)
            if (IsFinitePoint(building->vectorA))
                bounds.Add(building->vectorA.x, building->vectorA.z);
    for (const Marker& marker : m_markers)
        bounds.Add(marker.position.x(), marker.position.y());
    bounds.Add(m_reference.Bounds());
    return bounds;
}

void MapScene::BuildIndexIfStale() {
    if (!m_indexStale) return;
    m_index.Build(*m_document); // an index that found no memory is empty: nothing is hit
    m_indexStale = false;
    m_changed.clear();
    m_isChanged.assign(m_bounds.size(), false);
    m_unindexed.clear();
    for (int i = 0; i < RegionCount(); ++i)
        if (!m_bounds[size_t(i)].Empty() && RegionAt(i)->points.size() < 3)
            m_unindexed.push_back(i);
}

bool MapScene::HeightRange(double* low, double* high) const {
    if (m_rangeStale) {
        m_rangeStale = false;
        m_hasRange = false;
        for (const Ordered& o : m_order) {
            const double y = m_heights[size_t(o.index)];
            if (!m_hasRange) m_low = m_high = y;
            m_low = std::min(m_low, y);
            m_high = std::max(m_high, y);
            m_hasRange = true;
        }
    }
    *low = m_low;
    *high = m_high;
    return m_hasRange;
}

int MapScene::RegionContaining(double x, double z) {
    if (!m_document) return -1;
    BuildIndexIfStale();
    const float fx = float(x), fz = float(z);
    m_index.Locate(fx, fz, m_hits);
    std::erase_if(m_hits, [this](const RegionIndex::Hit& h) {
        return m_isChanged[size_t(h.index)] || Hidden(h.index);
    });
    for (int i : m_changed) {
        const Region& region = *RegionAt(i);
        if (!m_leftOut[size_t(i)] && !Hidden(i) && RegionContainsPoint(region, fx, fz))
            m_hits.push_back({i, RegionOutlineArea(region)});
    }
    // The smallest area, the first index of equal ones, as the index orders its answers.
    const auto best = std::min_element(
        m_hits.begin(), m_hits.end(), [](const RegionIndex::Hit& a, const RegionIndex::Hit& b) {
            return a.area != b.area ? a.area < b.area : a.index < b.index;
        });
    return best == m_hits.end() ? -1 : best->index;
}

void MapScene::VerticesNear(double x, double z, double reach,
                            std::vector<RegionIndex::Vertex>& out) {
    out.clear();
    if (!m_document) return;
    BuildIndexIfStale();
    m_index.VerticesNear(float(x), float(z), float(reach), m_nearVertices);
    for (const RegionIndex::Vertex& v : m_nearVertices)
        if (!m_isChanged[size_t(v.region)]) out.push_back(v);
    // The regions the index holds as they were, or not at all, by their points now.
    for (const std::vector<int>* others : {&m_changed, &m_unindexed})
        for (int i : *others) {
            if (m_leftOut[size_t(i)]) continue;
            const VVector<Vector3>& points = RegionAt(i)->points;
            for (uint32_t p = 0; p < points.size(); ++p)
                if (std::abs(double(points[p].x) - x) <= reach &&
                    std::abs(double(points[p].z) - z) <= reach)
                    out.push_back({i, int32_t(p)});
        }
    std::sort(out.begin(), out.end(),
              [](const RegionIndex::Vertex& a, const RegionIndex::Vertex& b) {
                  return a.region != b.region ? a.region < b.region : a.point < b.point;
              });
}

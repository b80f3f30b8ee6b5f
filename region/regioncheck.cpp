#include "region/regioncheck.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "region/regiontext.h"

namespace {

struct Corner {
    double x;
    double z;
    int index; // in the region's points
};

// Sign of the turn a -> b -> c. Float coordinates make the products exact in double for
// coordinates of one map's magnitude.
int Turn(const Corner& a, const Corner& b, const Corner& c) {
    const double v = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
    return (v > 0) - (v < 0);
}

// p on the segment a-b, given that the three are collinear.
bool Within(const Corner& a, const Corner& b, const Corner& p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.z, b.z) <= p.z &&
           p.z <= std::max(a.z, b.z);
}

bool SegmentsMeet(const Corner& a, const Corner& b, const Corner& c, const Corner& d) {
    const int t1 = Turn(a, b, c), t2 = Turn(a, b, d), t3 = Turn(c, d, a), t4 = Turn(c, d, b);
    if (t1 * t2 < 0 && t3 * t4 < 0) return true;
    return (t1 == 0 && Within(a, b, c)) || (t2 == 0 && Within(a, b, d)) ||
           (t3 == 0 && Within(c, d, a)) || (t4 == 0 && Within(c, d, b));
}

std::string RegionLabel(const Region& region, size_t i) {
    return "region " + std::to_string(i) + " \"" +
           Utf16ToUtf8(region.name, region.name.GetLength()) + "\"";
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Same(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace

bool FindSelfIntersection(const VVector<Vector3>& points, int* firstEdge, int* secondEdge) {
    std::vector<Corner> c;
    for (uint32_t i = 0; i < points.size(); ++i) {
        const Corner k{points[i].x, points[i].z, int(i)};
        if (c.empty() || k.x != c.back().x || k.z != c.back().z) c.push_back(k);
    }
    while (c.size() > 1 && c.back().x == c.front().x && c.back().z == c.front().z)
        c.pop_back();
    const size_t n = c.size();
    if (n < 3) return false;
    auto found = [&](size_t i, size_t j) {
        if (firstEdge) *firstEdge = c[i].index;
        if (secondEdge) *secondEdge = c[j].index;
        return true;
    };
    for (size_t i = 0; i < n; ++i) {
        const Corner& a = c[i];
        const Corner& b = c[(i + 1) % n];
        for (size_t j = i + 1; j < n; ++j) {
            const Corner& p = c[j];
            const Corner& q = c[(j + 1) % n];
            if (j == i + 1 || (i == 0 && j == n - 1)) {
                // Neighbours share a corner; they only fail by folding back along one line.
                const Corner& shared = j == i + 1 ? b : a;
                const Corner& before = j == i + 1 ? a : p;
                const Corner& after = j == i + 1 ? q : b;
                if (Turn(before, shared, after) == 0 &&
                    (Within(before, shared, after) || Within(shared, after, before)))
                    return found(i, j);
                continue;
            }
            if (SegmentsMeet(a, b, p, q)) return found(i, j);
        }
    }
    return false;
}

std::vector<RegionProblem> CheckDocument(const Region& doc) {
    std::vector<RegionProblem> problems;
    std::map<std::u16string, size_t> firstWithName;
    for (size_t i = 0; i < doc.allRegions.size(); ++i) {
        const Region& r = *doc.allRegions[i];
        const std::string label = RegionLabel(r, i);
        if (r.points.size() < 3)
            problems.push_back(
                {label, "fewer than 3 points (" + std::to_string(r.points.size()) + ")"});
        int e1 = 0, e2 = 0;
        if (FindSelfIntersection(r.points, &e1, &e2))
            problems.push_back({label, "self-intersecting outline: the edges from point " +
                                           std::to_string(e1) + " and from point " +
                                           std::to_string(e2) + " meet"});
        const std::u16string name(r.name, size_t(r.name.GetLength()));
        const auto seen = firstWithName.emplace(name, i);
        if (!seen.second)
            problems.push_back(
                {label, "duplicate name (also region " + std::to_string(seen.first->second) + ")"});
    }
    std::map<int32_t, size_t> firstWithIndex;
    for (size_t i = 0; i < doc.transportBoxes.size(); ++i) {
        const TransportBox& b = *doc.transportBoxes[i];
        const std::string label = "transport box " + std::to_string(i);
        const auto seen = firstWithIndex.emplace(b.index, i);
        if (!seen.second)
            problems.push_back({label, "same index " + std::to_string(b.index) +
                                           " as transport box " +
                                           std::to_string(seen.first->second)});
        if (!Finite(b.vectorA) || !Finite(b.vectorB) || !Finite(b.vectorC))
            problems.push_back({label, "degenerate: a coordinate is infinite or not a number"});
        else if (Same(b.vectorA, b.vectorB))
            problems.push_back({label, "degenerate: vectorA and vectorB are equal"});
        else if (Same(b.vectorB, b.vectorC))
            problems.push_back({label, "degenerate: vectorB and vectorC are equal"});
        else if (Same(b.vectorA, b.vectorC))
            problems.push_back({label, "degenerate: vectorA and vectorC are equal"});
    }
    return problems;
}

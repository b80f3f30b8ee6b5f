/*
 * Builds the list of problems in a region document and leaves the document as it was.
 * CheckDocument goes through load warnings, regions and transport boxes in that order, appending
 * through one lambda, so the result keeps document order. Outline geometry works on the x and z of
 * the points alone: FindSelfIntersection reduces a region to corners, sweeps the edges by x and
 * hands overlapping pairs to EdgesMeet, which rests on the sign tests of Turn. Duplicate names are
 * found by FirstWithName, which relies on regions being offered in ascending order.
 */
#include "region/regioncheck.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "region/regionformat.h"
#include "region/regionsource.h"
#include "region/regiontext.h"

namespace {

// A point seen from above. The index is carried along because FindSelfIntersection drops repeated
// points, after which a corner's place in its list no longer equals its place in the region.
struct Corner {
    double x;
    double z;
    int index; // in the region's points
};

// Sign of the turn a -> b -> c. Float coordinates make the products exact in double for
// coordinates of one map's magnitude.
// The first region of each name, in an open-addressed table of region indices that copies no
// name: a document's worth of names stays small enough for the cache far longer than a map of
// strings does.
class FirstWithName {
public:
    // Holds a reference to the list, so the regions must outlive the table and keep their names
    // while it is in use.
    explicit FirstWithName(const VVector<Region*>& regions) : regions_(regions) {
        // A power of two, so that a mask can replace the modulo, and at least twice the region
        // count, so that free slots always remain. 100 regions double from 16 up to 256, since 128
        // is still below 200.
        size_t capacity = 16;
        while (capacity < size_t(regions.size()) * 2)
            capacity *= 2;
        slots_.assign(capacity, kFree);
    }
    // The first region taken with the name of region i, i itself when it is the first.
    uint32_t Take(uint32_t i) {
        const std::u16string_view name = Name(i);
        const size_t mask = slots_.size() - 1;
        // Linear probing, wrapping at the end through the mask. The loop needs no other exit: at
        // least half the slots stay free, so it reaches the name or a free slot.
        for (size_t at = std::hash<std::u16string_view>()(name) & mask;; at = (at + 1) & mask) {
            if (slots_[at] == kFree) {
                // A slot is never overwritten, so later holders of the name all get the earliest
                // taker, which is the lowest index when calls ascend.
                slots_[at] = i;
                return i;
            }
            // The names themselves are compared, because different names can land on the same
            // slot; on a mismatch the probe moves on.
            if (Name(slots_[at]) == name) return slots_[at];
        }
    }

private:
    static constexpr uint32_t kFree = UINT32_MAX;
    std::u16string_view Name(uint32_t i) const {
        const VWString& name = regions_[i]->name;
        return std::u16string_view(name, size_t(name.GetLength()));
    }
    const VVector<Region*>& regions_;
    std::vector<uint32_t> slots_;
};

// Takes the cross product of a->b and a->c: a (0,0), b (1,0), c (0,1) gives 1 * 1 - 0 * 0 = 1.
// Zero means the three lie on one line, or that two of them coincide.
int Turn(const Corner& a, const Corner& b, const Corner& c) {
    const double v = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
    return (v > 0) - (v < 0);
}

// p on the segment a-b, given that the three are collinear.
bool Within(const Corner& a, const Corner& b, const Corner& p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.z, b.z) <= p.z &&
           p.z <= std::max(a.z, b.z);
}

// A true crossing has the ends of each segment on opposite sides of the other, so both products
// are negative. Touching and overlapping show up as a zero turn with the point inside the segment:
// (0,0)-(4,0) and (2,0)-(2,3) meet because t1 is 0 and (2,0) lies within the first.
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

// Exact comparison that includes the height y, unlike the outline checks.
bool Same(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Whether edges i < j of the closed outline c meet other than at a shared corner.
bool EdgesMeet(const std::vector<Corner>& c, size_t i, size_t j) {
    const size_t n = c.size();
    const Corner& a = c[i];
    const Corner& b = c[(i + 1) % n];
    const Corner& p = c[j];
    const Corner& q = c[(j + 1) % n];
    // The second case is the wrap: the last edge ends at corner 0, where edge 0 starts. There the
    // later edge comes first along the outline, so before is p and after is b.
    if (j == i + 1 || (i == 0 && j == n - 1)) {
        // Neighbours share a corner; they only fail by folding back along one line.
        const Corner& shared = j == i + 1 ? b : a;
        const Corner& before = j == i + 1 ? a : p;
        const Corner& after = j == i + 1 ? q : b;
        // With corners at x 0, 5, 2 on one line, 2 lies between 0 and 5, so the edges overlap.
        // With 0, 5, 9 neither outer corner lies within the other edge, and a straight
        // continuation is accepted.
        return Turn(before, shared, after) == 0 &&
               (Within(before, shared, after) || Within(shared, after, before));
    }
    return SegmentsMeet(a, b, p, q);
}

std::string PointsText(uint32_t n) {
    return std::to_string(n) + (n == 1 ? " point" : " points");
}

} // namespace

const char* RegionProblemKindName(RegionProblemKind kind) {
    // There is no default case; a value outside the enumerators falls through to the generic text,
    // which keeps the result non-null.
    switch (kind) {
    case RegionProblemKind::UnreadNumber:
        return "unread number";
    case RegionProblemKind::TooFewPoints:
        return "too few points";
    case RegionProblemKind::SelfIntersection:
        return "self-intersection";
    case RegionProblemKind::RepeatedPoint:
        return "repeated point";
    case RegionProblemKind::DuplicateName:
        return "duplicate name";
    case RegionProblemKind::OutsideBounds:
        return "outside bounds";
    case RegionProblemKind::BoxIndex:
        return "box index";
    case RegionProblemKind::DegenerateBox:
        return "degenerate box";
    case RegionProblemKind::NameNotStorable:
        return "name not storable";
    case RegionProblemKind::NonFiniteNumber:
        return "non-finite number";
    }
    return "problem";
}

bool FindSelfIntersection(const VVector<Vector3>& points, int* firstEdge, int* secondEdge) {
    std::vector<Corner> c;
    for (uint32_t i = 0; i < points.size(); ++i) {
        const Corner k{points[i].x, points[i].z, int(i)};
        // Consecutive points equal in x and z collapse into the first of them, whatever their
        // heights, so that no edge has zero length.
        if (c.empty() || k.x != c.back().x || k.z != c.back().z) c.push_back(k);
    }
    // The outline closes itself, so a last point equal to the first would add an empty closing
    // edge.
    while (c.size() > 1 && c.back().x == c.front().x && c.back().z == c.front().z)
        c.pop_back();
    const size_t n = c.size();
    if (n < 3) return false;
    // Edges by the low end of their x range: a pair can only meet while their ranges
    // overlap. Of all pairs that meet, the first in edge order is reported.
    std::vector<size_t> order(n);
    std::vector<double> low(n), high(n);
    for (size_t i = 0; i < n; ++i) {
        order[i] = i;
        low[i] = std::min(c[i].x, c[(i + 1) % n].x);
        high[i] = std::max(c[i].x, c[(i + 1) % n].x);
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return low[a] < low[b]; });
    // n is no valid edge, so it stands for "none found" and loses to every real pair.
    size_t bestI = n, bestJ = n;
    for (size_t k = 0; k < n; ++k) {
        const size_t e = order[k];
        // Edges are sorted by low end, so the first one starting beyond high[e] ends the scan for
        // e. Equality stays in: an edge over x 0..4 is still tested against one over 4..6, which
        // may touch it.
        for (size_t m = k + 1; m < n && low[order[m]] <= high[e]; ++m) {
            const size_t i = std::min(e, order[m]), j = std::max(e, order[m]);
            // The cheap order test comes first and spares the geometry for pairs that could not
            // replace the best one. It also makes the answer independent of how the sort arranges
            // equal low ends.
            if ((i < bestI || (i == bestI && j < bestJ)) && EdgesMeet(c, i, j)) {
                bestI = i;
                bestJ = j;
            }
        }
    }
    if (bestI == n) return false;
    // Translates corner positions back to the region's own point numbers: with points 0 and 1
    // equal, corner 1 is point 2.
    if (firstEdge) *firstEdge = c[bestI].index;
    if (secondEdge) *secondEdge = c[bestJ].index;
    return true;
}

std::vector<RegionProblem> CheckDocument(const Region& doc, const RegionCheckOptions& options) {
    std::vector<RegionProblem> problems;
    auto add = [&](std::string record, std::string text, RegionProblemKind kind,
                   RegionRecordKind recordKind, size_t index, int32_t point) {
        problems.push_back(
            {std::move(record), std::move(text), kind, recordKind, int32_t(index), point, 0, 0});
    };
    // Only the warnings that still hold: a value edited since the load is the editor's own.
    const std::vector<RegionWarning> holding =
        options.warnings ? std::vector<RegionWarning>() : RegionWarningsHolding(doc);
    for (const RegionWarning& w : options.warnings ? *options.warnings : holding) {
        std::string record = RegionRecordKindName(w.kind);
        // The unsigned cast turns a negative record into a huge number, so one comparison rejects
        // both ends of the range and the plain kind and number are used instead.
        if (w.kind == RegionRecordKind::Region && uint32_t(w.record) < doc.allRegions.size())
            record = RegionLabel(*doc.allRegions[w.record], size_t(w.record));
        else if (w.kind != RegionRecordKind::Document)
            record += " " + std::to_string(w.record);
        std::string field = w.field;
        if (w.point >= 0) field = "point " + std::to_string(w.point) + " " + field;
        const std::string token =
            "\"" + Utf16ToUtf8(w.token, int(std::char_traits<char16_t>::length(w.token))) + "\"";
        std::string text;
        if (w.missing)
            text = field + ": no number on its line (the value before it is repeated)";
        else if (!w.nonFinite)
            text = field + ": " + token + " is not a number (read as its leading number, or 0)";
        else if (w.kind == RegionRecordKind::Region)
            text = field + ": " + token +
                   " is infinite or not a number (kept as read; the map leaves the region out)";
        else
            text = field + ": " + token + " is infinite or not a number (kept as read)";
        add(record, text,
            w.nonFinite ? RegionProblemKind::NonFiniteNumber : RegionProblemKind::UnreadNumber,
            w.kind, size_t(w.record), w.point);
        // add sets line and column to 0, so they are filled in on the entry it has just appended.
        problems.back().line = w.line;
        problems.back().column = w.column;
    }

    // Zero means unset at both steps: the caller's version wins, then the file's, then the newest.
    const int32_t version = options.version        ? options.version
                            : doc.GetFileVersion() ? doc.GetFileVersion()
                                                   : Region::MAX_VERSION;
    FirstWithName firstWithName(doc.allRegions);
    for (size_t i = 0; i < doc.allRegions.size(); ++i) {
        const Region& r = *doc.allRegions[i];
        // The label converts the name, so only a region with a problem gets one.
        std::string label;
        auto named = [&]() -> std::string {
            // A finished label starts with "region ", so an empty string reliably means it has not
            // been built yet.
            if (label.empty()) label = RegionLabel(r, i);
            return label;
        };
        const RegionRecordKind kind = RegionRecordKind::Region;
        if (r.points.size() < 3)
            add(named(), "fewer than 3 points (" + std::to_string(r.points.size()) + ")",
                RegionProblemKind::TooFewPoints, kind, i, -1);
        int e1 = 0, e2 = 0;
        if (FindSelfIntersection(r.points, &e1, &e2))
            add(named(),
                "self-intersecting outline: the edges from point " + std::to_string(e1) +
                    " and from point " + std::to_string(e2) + " meet",
                RegionProblemKind::SelfIntersection, kind, i, e1);
        const uint32_t n = r.points.size();
        // With 4 points, p = 4 compares point 0 with point 3. A single point is skipped, as it
        // would be compared with itself.
        for (uint32_t p = 1; n > 1 && p <= n; ++p) {
            // p == n compares the last point with the first: the outline is closed.
            const Vector3& before = r.points[p - 1];
            const Vector3& at = r.points[p % n];
            // With two points the closing step would compare the same pair again and report it
            // twice.
            if (at.x == before.x && at.z == before.z && !(p == n && n == 2))
                add(named(),
                    "point " + std::to_string(p % n) + " repeats point " + std::to_string(p - 1) +
                        " (seen from above)",
                    RegionProblemKind::RepeatedPoint, kind, i, int32_t(p % n));
        }
        // Called for each region, even one without problems, because the call also registers the
        // name for later regions.
        const uint32_t first = firstWithName.Take(uint32_t(i));
        if (first != i)
            add(named(), "duplicate name (also region " + std::to_string(first) + ")",
                RegionProblemKind::DuplicateName, kind, i, -1);
        if (options.useBounds) {
            uint32_t outside = 0, first = 0;
            for (uint32_t p = 0; p < n; ++p) {
                const Vector3& v = r.points[p];
                // Written as a test for being inside, so a coordinate that is not a number fails
                // it and counts as outside.
                if (v.x >= options.minX && v.x <= options.maxX && v.z >= options.minZ &&
                    v.z <= options.maxZ)
                    continue;
                // Only the first point outside is remembered; the region gets one problem with the
                // total count.
                if (outside++ == 0) first = p;
            }
            if (outside)
                add(named(),
                    PointsText(outside) + " outside the bounds, the first point " +
                        std::to_string(first),
                    RegionProblemKind::OutsideBounds, kind, i, int32_t(first));
        }
        // An empty name passes, since it can be written in quotes. A name such as "a) with its
        // leading quote does not: it needs quoting but holds both characters that could end it.
        if (ChooseRegionNameForm(r.name) == RegionNameForm::Unwritable)
            add(named(),
                "version " + std::to_string(version) +
                    " cannot store the name (a zero character, more than " +
                    std::to_string(REGION_MAX_TOKEN_CHARS) +
                    " characters, or both '\"' and ')' in a name that needs quotes)",
                RegionProblemKind::NameNotStorable, kind, i, -1);
    }
    std::unordered_map<int32_t, size_t> firstWithIndex;
    for (size_t i = 0; i < doc.transportBoxes.size(); ++i) {
        const TransportBox& b = *doc.transportBoxes[i];
        const std::string label = "transport box " + std::to_string(i);
        const RegionRecordKind kind = RegionRecordKind::TransportBox;
        // Done for correctly placed boxes too, so that later ones can refer to them. emplace keeps
        // the existing entry, so seen.first is the first box with this index: for indices 0, 0, 2,
        // box 1 is reported as sharing index 0 with box 0.
        const auto seen = firstWithIndex.emplace(b.index, i);
        if (b.index != int32_t(i)) {
            std::string text =
                "index " + std::to_string(b.index) + " is not its position " + std::to_string(i);
            if (!seen.second)
                text += " (same index " + std::to_string(b.index) + " as transport box " +
                        std::to_string(seen.first->second) + ")";
            add(label, text, RegionProblemKind::BoxIndex, kind, i, -1);
        }
        // Holds the first reason that applies, so a box yields at most one such problem; null
        // means none.
        const char* degenerate = nullptr;
        if (!IsFinitePoint(b.vectorA) || !IsFinitePoint(b.vectorB) || !IsFinitePoint(b.vectorC))
            degenerate = "degenerate: a coordinate is infinite or not a number";
        else if (Same(b.vectorA, b.vectorB))
            degenerate = "degenerate: vectorA and vectorB are equal";
        else if (Same(b.vectorB, b.vectorC))
            degenerate = "degenerate: vectorB and vectorC are equal";
        else if (Same(b.vectorA, b.vectorC))
            degenerate = "degenerate: vectorA and vectorC are equal";
        if (degenerate) add(label, degenerate, RegionProblemKind::DegenerateBox, kind, i, -1);
    }
    return problems;
}

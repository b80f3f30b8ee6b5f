/*
 * Builds one flat list of differences, in a fixed order: document fields, regions, transport
 * boxes, guild buildings. Regions are paired by name and occurrence; the point lists of each pair
 * are aligned into steps, and the steps between two matches become moved, removed or added points.
 * The other records are paired by position in one template, which gets the fields to compare from
 * small lambdas. Every difference starts from the same blank record, so whatever a case does not
 * set keeps its neutral value. Nothing is kept between calls.
 */
#include "region/regiondiff.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "region/regiontext.h"

namespace {

// Above this many cells the middle of two point lists is compared position by position
// instead of aligned.
constexpr uint64_t kMaxAlignCells = 4000000;

// Compares the bytes, not the numbers: 0.0 and -0.0 differ, while a NaN equals a NaN with the same
// bits, so an unchanged NaN is not reported as a change.
bool Same(const Vector3& a, const Vector3& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The values are given by position, in the order RegionDifference declares its members; a member
// added there must be added here at the same place. The two -1 are pointA and pointB, which
// DiffPoints relies on.
RegionDifference Blank(RegionRecordKind record, RegionChange change, int32_t indexA,
                       int32_t indexB) {
    return {record, change, indexA, indexB, std::string(), nullptr,
            -1,     -1,     0,      0,      {0, 0, 0},     {0, 0, 0}};
}

std::string NameOf(const Region& r) {
    return Utf16ToUtf8(r.name, r.name.GetLength());
}

// One step of an alignment of two point lists.
struct Step {
    // The kind tells which index is valid; the other one is -1 and must not be used to read a
    // point.
    enum Kind { Match, Delete, Insert } kind;
    int32_t a; // index in A (Match, Delete)
    int32_t b; // index in B (Match, Insert)
};

// An alignment of a and b keeping as many equal points in order as possible (a longest
// common subsequence of their middle, after the common start and end).
std::vector<Step> Align(const VVector<Vector3>& a, const VVector<Vector3>& b) {
    const int32_t n = int32_t(a.size()), m = int32_t(b.size());
    int32_t start = 0;
    // Taking off the equal start and end keeps the table small: one moved point in a list of
    // 10,000 leaves a middle of 1 by 1.
    while (start < n && start < m && Same(a[start], b[start]))
        ++start;
    int32_t endA = n, endB = m;
    // The tests against start keep a point from being matched twice. With A = p, p and B = p, the
    // start uses up B's only point, this loop stops at once and A's second p is left to be
    // deleted.
    while (endA > start && endB > start && Same(a[endA - 1], b[endB - 1])) {
        --endA;
        --endB;
    }
    std::vector<Step> steps;
    for (int32_t i = 0; i < start; ++i)
        steps.push_back({Step::Match, i, i});
    const int32_t na = endA - start, nb = endB - start;
    // The table has one extra row and column of zeros for the empty remainders. The product is
    // taken in 64 bits so that long lists cannot overflow it; a middle of 1999 by 1999 points is
    // the largest square one that still fits.
    if (uint64_t(na + 1) * uint64_t(nb + 1) <= kMaxAlignCells) {
        // lcs[i][j]: the longest common subsequence of a[start+i..endA) and b[start+j..endB).
        std::vector<uint32_t> lcs(size_t(na + 1) * size_t(nb + 1), 0);
        auto at = [&](int32_t i, int32_t j) -> uint32_t& {
            return lcs[size_t(i) * size_t(nb + 1) + size_t(j)];
        };
        // Filled from the far corner backwards, because each cell needs the ones after it; the
        // walk below can then go forward and emit the steps in list order.
        for (int32_t i = na - 1; i >= 0; --i)
            for (int32_t j = nb - 1; j >= 0; --j)
                at(i, j) = Same(a[start + i], b[start + j]) ? at(i + 1, j + 1) + 1
                                                            : std::max(at(i + 1, j), at(i, j + 1));
        int32_t i = 0, j = 0;
        // Equal heads can be matched at once without losing length. Otherwise the walk follows the
        // larger remainder, and a tie inserts first: A = p, q and B = q, p gives insert q, match
        // p, delete q.
        while (i < na || j < nb) {
            if (i < na && j < nb && Same(a[start + i], b[start + j])) {
                steps.push_back({Step::Match, start + i++, start + j++});
            } else if (j < nb && (i == na || at(i, j + 1) >= at(i + 1, j))) {
                steps.push_back({Step::Insert, -1, start + j++});
            } else {
                steps.push_back({Step::Delete, start + i++, -1});
            }
        }
    } else {
        for (int32_t k = 0; k < std::max(na, nb); ++k) {
            if (k < na) steps.push_back({Step::Delete, start + k, -1});
            if (k < nb) steps.push_back({Step::Insert, -1, start + k});
        }
    }
    // Both ends moved back together, so n - endA is also the number of points left in B.
    for (int32_t k = 0; k < n - endA; ++k)
        steps.push_back({Step::Match, endA + k, endB + k});
    return steps;
}

// The point differences of two matched regions: between two equal points, deleted and
// inserted points pair up in order as moved ones; the rest stay deleted or inserted.
void DiffPoints(const Region& a, const Region& b, const RegionDifference& base,
                std::vector<RegionDifference>& out) {
    const std::vector<Step> steps = Align(a.points, b.points);
    size_t k = 0;
    while (k < steps.size()) {
        if (steps[k].kind == Step::Match) {
            ++k;
            continue;
        }
        std::vector<int32_t> deleted, inserted;
        // Takes the whole run up to the next match, whatever the order of its deletes and inserts.
        // Deleted 4 and 5 with inserted 4 gives point 4 moved and point 5 removed.
        for (; k < steps.size() && steps[k].kind != Step::Match; ++k)
            (steps[k].kind == Step::Delete ? deleted : inserted)
                .push_back(steps[k].kind == Step::Delete ? steps[k].a : steps[k].b);
        const size_t paired = std::min(deleted.size(), inserted.size());
        for (size_t p = 0; p < std::max(deleted.size(), inserted.size()); ++p) {
            // The copy brings the region's name and both of its indexes; pointA and pointB are
            // still -1 here.
            RegionDifference d = base;
            d.field = "point";
            if (p < paired) {
                d.change = RegionChange::Changed;
                d.pointA = deleted[p];
                d.pointB = inserted[p];
            } else if (p < deleted.size()) {
                // Here the change speaks of the point, not the region: both region indexes stay
                // set and field is "point", whereas a whole removed region has a null field.
                d.change = RegionChange::Removed;
                d.pointA = deleted[p];
            } else {
                d.change = RegionChange::Added;
                d.pointB = inserted[p];
            }
            // An index still at -1 means that side has no point, and its vector stays zero.
            if (d.pointA >= 0) d.vectorA = a.points[d.pointA];
            if (d.pointB >= 0) d.vectorB = b.points[d.pointB];
            out.push_back(d);
        }
    }
}

void DiffRegions(const Region& a, const Region& b, std::vector<RegionDifference>& out) {
    // B's regions by name, in order; the k-th of a name in A meets the k-th in B.
    std::unordered_map<std::u16string, std::vector<int32_t>> inB;
    for (uint32_t j = 0; j < b.allRegions.size(); ++j) {
        const Region& r = *b.allRegions[j];
        // Names are compared unit by unit, so a region renamed even in case only shows up as one
        // removed and one added. Pushing in list order is what makes the k-th occurrence
        // meaningful.
        inB[std::u16string(r.name, size_t(r.name.GetLength()))].push_back(int32_t(j));
    }
    std::unordered_map<std::u16string, size_t> seenInA;
    std::vector<bool> matchedB(b.allRegions.size(), false);
    const RegionRecordKind kind = RegionRecordKind::Region;
    for (uint32_t i = 0; i < a.allRegions.size(); ++i) {
        const Region& ra = *a.allRegions[i];
        const std::u16string name(ra.name, size_t(ra.name.GetLength()));
        // A name not seen before starts at 0, so nth is the number of earlier regions in A with
        // this name.
        const size_t nth = seenInA[name]++;
        const auto it = inB.find(name);
        // Either B lacks the name or A repeats it more often: with three of a name in A and two in
        // B, the third has nth 2 and is removed.
        if (it == inB.end() || nth >= it->second.size()) {
            RegionDifference d = Blank(kind, RegionChange::Removed, int32_t(i), -1);
            d.name = NameOf(ra);
            out.push_back(d);
            continue;
        }
        const int32_t j = it->second[nth];
        matchedB[size_t(j)] = true;
        const Region& rb = *b.allRegions[j];
        RegionDifference base = Blank(kind, RegionChange::Changed, int32_t(i), j);
        base.name = NameOf(ra);
        if (ra.type != rb.type) {
            RegionDifference d = base;
            d.field = "type";
            d.valueA = ra.type;
            d.valueB = rb.type;
            out.push_back(d);
        }
        DiffPoints(ra, rb, base, out);
    }
    // What is left has a name A lacks, or is a surplus repeat of one it has.
    for (uint32_t j = 0; j < b.allRegions.size(); ++j) {
        if (matchedB[j]) continue;
        RegionDifference d = Blank(kind, RegionChange::Added, -1, int32_t(j));
        d.name = NameOf(*b.allRegions[j]);
        out.push_back(d);
    }
}

struct IntField {
    const char* name;
    int32_t value;
};
struct VectorField {
    const char* name;
    Vector3 value;
};

// Records matched by position: for each pair the integer and vector fields that differ;
// the records beyond the shorter list added or removed.
template <class T, class Ints, class Vectors>
void DiffByPosition(RegionRecordKind kind, const VVector<T*>& a, const VVector<T*>& b, Ints ints,
                    Vectors vectors, std::vector<RegionDifference>& out) {
    // Pairs are formed by position alone, so a record inserted at the front compares every later
    // one with its shifted neighbour and shows one added at the end.
    const uint32_t common = std::min(a.size(), b.size());
    for (uint32_t i = 0; i < common; ++i) {
        const auto fa = ints(*a[i]), fb = ints(*b[i]);
        for (size_t f = 0; f < fa.size(); ++f) {
            if (fa[f].value == fb[f].value) continue;
            RegionDifference d = Blank(kind, RegionChange::Changed, int32_t(i), int32_t(i));
            // Both calls list the fields in the same order, so f means the same field on both
            // sides. The names are string literals, so the pointer stays valid after fa is gone.
            d.field = fa[f].name;
            d.valueA = fa[f].value;
            d.valueB = fb[f].value;
            out.push_back(d);
        }
        const auto va = vectors(*a[i]), vb = vectors(*b[i]);
        for (size_t f = 0; f < va.size(); ++f) {
            if (Same(va[f].value, vb[f].value)) continue;
            RegionDifference d = Blank(kind, RegionChange::Changed, int32_t(i), int32_t(i));
            d.field = va[f].name;
            d.vectorA = va[f].value;
            d.vectorB = vb[f].value;
            out.push_back(d);
        }
    }
    for (uint32_t i = common; i < a.size(); ++i)
        out.push_back(Blank(kind, RegionChange::Removed, int32_t(i), -1));
    for (uint32_t i = common; i < b.size(); ++i)
        out.push_back(Blank(kind, RegionChange::Added, -1, int32_t(i)));
}

} // namespace

std::vector<RegionDifference> DiffDocuments(const Region& a, int32_t versionA, const Region& b,
                                            int32_t versionB) {
    std::vector<RegionDifference> out;
    const IntField header[] = {{"version", versionA}, {"headerValue", a.headerValue}};
    const IntField headerB[] = {{"version", versionB}, {"headerValue", b.headerValue}};
    for (size_t f = 0; f < 2; ++f) {
        if (header[f].value == headerB[f].value) continue;
        // The document exists on both sides, so both indexes are 0; -1 would say that one side
        // lacks it.
        RegionDifference d = Blank(RegionRecordKind::Document, RegionChange::Changed, 0, 0);
        d.field = header[f].name;
        d.valueA = header[f].value;
        d.valueB = headerB[f].value;
        out.push_back(d);
    }
    DiffRegions(a, b, out);
    DiffByPosition(
        RegionRecordKind::TransportBox, a.transportBoxes, b.transportBoxes,
        [](const TransportBox& t) {
            // Only the fields listed here are compared, and they are reported in this order.
            return std::vector<IntField>{{"index", t.index},   {"valueA", t.valueA},
                                         {"valueB", t.valueB}, {"valueC", t.valueC},
                                         {"valueD", t.valueD}, {"valueE", t.valueE}};
        },
        [](const TransportBox& t) {
            return std::vector<VectorField>{
                {"vectorA", t.vectorA}, {"vectorB", t.vectorB}, {"vectorC", t.vectorC}};
        },
        out);
    DiffByPosition(
        RegionRecordKind::GuildBuilding, a.guildBuildings, b.guildBuildings,
        [](const GuildBuilding& g) {
            return std::vector<IntField>{
                {"valueA", g.valueA}, {"valueB", g.valueB}, {"valueC", g.valueC}};
        },
        [](const GuildBuilding& g) {
            return std::vector<VectorField>{
                {"vectorA", g.vectorA}, {"vectorB", g.vectorB}, {"vectorC", g.vectorC}};
        },
        out);
    return out;
}

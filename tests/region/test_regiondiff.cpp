// DiffDocuments: a document against itself and against edited copies, every kind of change,
// in both directions (the reverse diff is the mirror of the forward one).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

#include "region/regiondiff.h"
#include "regiontestutil.h"

namespace {

// Builds the same small document twice, edits one copy and compares the differences DiffDocuments
// lists with the expected ones. Each difference is flattened to a tuple of record, change, field
// and positions, which can be compared, sorted and mirrored. Every case runs in both directions,
// the reverse being checked against the mirrored expectation. Values, names and the sign of zero
// are not in the tuple and have their own test.
constexpr RegionRecordKind kDoc = RegionRecordKind::Document;
constexpr RegionRecordKind kRegion = RegionRecordKind::Region;
constexpr RegionRecordKind kBox = RegionRecordKind::TransportBox;
constexpr RegionRecordKind kGuild = RegionRecordKind::GuildBuilding;
constexpr RegionChange kAdded = RegionChange::Added;
constexpr RegionChange kRemoved = RegionChange::Removed;
constexpr RegionChange kChanged = RegionChange::Changed;

// Called once for each side, so both start out equal but share no records. The two regions named
// "dup" are there to test how repeated names are paired.
void MakeBase(Region& doc) {
    doc.headerValue = 3;
    doc.AddRegion(MakeRegion(u"城", 0, {{0, 0, 0}, {4, 0, 0}, {4, 1, 4}, {0, 1, 4}}));
    doc.AddRegion(MakeRegion(u"dup", 1, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}));
    doc.AddRegion(MakeRegion(u"dup", 2, {{5, 0, 5}, {6, 0, 5}, {5, 0, 6}}));
    doc.AddTransportBox(MakeBox(1, 1, 1, 0, 0, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}));
    doc.AddTransportBox(MakeBox(2, 1, 1, 0, 0, {3, 0, 0}, {4, 1, 1}, {5, 2, 2}));
    for (int i = 0; i < 2; ++i)
        doc.AddGuildBuilding(new GuildBuilding{i, 1, 2, {0, 0, 0}, {1, 0, 1}, {2, 2, 2}});
}

// What a test checks of a difference.
using Seen = std::tuple<RegionRecordKind, RegionChange, std::string, int, int, int, int>;

// The field pointer can be null, and a std::string must not be built from null, so that becomes an
// empty string, which is what whole-record differences expect.
Seen Of(const RegionDifference& d) {
    return {d.record, d.change, d.field ? d.field : "", d.indexA, d.indexB, d.pointA, d.pointB};
}

// The same difference seen from B to A.
Seen Mirror(const Seen& s) {
    auto [record, change, field, ia, ib, pa, pb] = s;
    // Added and removed trade places while changed stays, and the A and B positions are swapped. A
    // point added at (-1, 1) becomes one removed at (1, -1).
    const RegionChange back = change == kAdded ? kRemoved : change == kRemoved ? kAdded : kChanged;
    return {record, back, field, ib, ia, pb, pa};
}

std::vector<Seen> All(const std::vector<RegionDifference>& list) {
    std::vector<Seen> out;
    for (const RegionDifference& d : list)
        out.push_back(Of(d));
    return out;
}

TEST(RegionDiff, EveryKindOfChangeBothWays) {
    struct Case {
        const char* what;
        std::function<void(Region&)> edit;
        int versionB;
        std::vector<Seen> expected;
    };
    // Expected positions read indexA, indexB, pointA, pointB, with -1 where that side has no
    // counterpart or no point is concerned. The version is an argument of DiffDocuments, so the
    // version case needs no edit. Regions pair by name, so a rename shows as one removed and one
    // added.
    const Case cases[] = {
        {"nothing", [](Region&) {}, 8, {}},
        {"the version", [](Region&) {}, 7, {{kDoc, kChanged, "version", 0, 0, -1, -1}}},
        {"the header value",
         [](Region& d) { d.headerValue = 4; },
         8,
         {{kDoc, kChanged, "headerValue", 0, 0, -1, -1}}},
        {"a moved point",
         [](Region& d) { d.allRegions[0]->points[2].y = 7; },
         8,
         {{kRegion, kChanged, "point", 0, 0, 2, 2}}},
        {"an inserted point",
         [](Region& d) {
             // Old points 1 to 3 move to 2 to 4, yet a single added point is expected: the diff
             // must align the lists instead of comparing position by position.
             auto& p = d.allRegions[0]->points;
             p.insert(p.begin() + 1, Vector3{2, 0, 0});
         },
         8,
         {{kRegion, kAdded, "point", 0, 0, -1, 1}}},
        {"a deleted point",
         [](Region& d) {
             auto& p = d.allRegions[0]->points;
             p.erase(p.begin() + 3);
         },
         8,
         {{kRegion, kRemoved, "point", 0, 0, 3, -1}}},
        {"two moved, one inserted",
         [](Region& d) {
             // Points 1 and 2 change in place and the new one goes in at 3. Old point 3 is then at
             // 4 and, being unchanged, must not be reported.
             auto& p = d.allRegions[0]->points;
             p[1].x = 9;
             p[2].x = 9;
             p.insert(p.begin() + 3, Vector3{9, 9, 9});
         },
         8,
         {{kRegion, kChanged, "point", 0, 0, 1, 1},
          {kRegion, kChanged, "point", 0, 0, 2, 2},
          {kRegion, kAdded, "point", 0, 0, -1, 3}}},
        {"a type",
         [](Region& d) { d.allRegions[0]->type = 5; },
         8,
         {{kRegion, kChanged, "type", 0, 0, -1, -1}}},
        {"a renamed region",
         [](Region& d) { d.allRegions[0]->name = u"新"; },
         8,
         {{kRegion, kRemoved, "", 0, -1, -1, -1}, {kRegion, kAdded, "", -1, 0, -1, -1}}},
        {"the second of a repeated name",
         [](Region& d) { d.allRegions[2]->points[0].x = 1; },
         8,
         {{kRegion, kChanged, "point", 2, 2, 0, 0}}},
        {"an added region",
         [](Region& d) {
             // The third "dup" of the edited copy. The first two pair with their counterparts in
             // order, which leaves only this one, at index 3, as added.
             d.AddRegion(MakeRegion(u"dup", 0, {{1, 1, 1}}));
         },
         8,
         {{kRegion, kAdded, "", -1, 3, -1, -1}}},
        {"a box field",
         [](Region& d) { d.transportBoxes[1]->valueD = 4; },
         8,
         {{kBox, kChanged, "valueD", 1, 1, -1, -1}}},
        {"a box vector",
         [](Region& d) { d.transportBoxes[0]->vectorC.z = -1; },
         8,
         {{kBox, kChanged, "vectorC", 0, 0, -1, -1}}},
        {"an added box",
         [](Region& d) {
             d.AddTransportBox(MakeBox(9, 1, 1, 0, 0, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}));
         },
         8,
         {{kBox, kAdded, "", -1, 2, -1, -1}}},
        {"a building field",
         [](Region& d) { d.guildBuildings[1]->valueC = 0; },
         8,
         {{kGuild, kChanged, "valueC", 1, 1, -1, -1}}},
        {"an added building",
         [](Region& d) {
             d.AddGuildBuilding(new GuildBuilding{7, 1, 2, {0, 0, 0}, {1, 0, 1}, {2, 2, 2}});
         },
         8,
         {{kGuild, kAdded, "", -1, 2, -1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New documents for each case, so one edit cannot carry over into the next.
        Region base, edited;
        MakeBase(base);
        MakeBase(edited);
        c.edit(edited);
        EXPECT_EQ(All(DiffDocuments(base, 8, edited, c.versionB)), c.expected);
        std::vector<Seen> back = All(DiffDocuments(edited, c.versionB, base, 8));
        std::vector<Seen> mirrored;
        for (const Seen& s : c.expected)
            mirrored.push_back(Mirror(s));
        // The reverse diff may list its entries in another order, for example the removed and
        // added halves of a rename, so only the content is compared in this direction.
        std::sort(back.begin(), back.end());
        std::sort(mirrored.begin(), mirrored.end());
        EXPECT_EQ(back, mirrored);
    }
}

TEST(RegionDiff, ValuesAndNames) {
    Region base, edited;
    MakeBase(base);
    MakeBase(edited);
    edited.allRegions[0]->points[1] = {4, 0, 0.5f};
    edited.transportBoxes[0]->valueB = 6;
    const std::vector<RegionDifference> d = DiffDocuments(base, 8, edited, 8);
    // Stops here on a wrong count, because the entries are indexed next.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].name, "城");
    ExpectSamePoint(d[0].vectorA, {4, 0, 0});
    ExpectSamePoint(d[0].vectorB, {4, 0, 0.5f});
    EXPECT_EQ(d[1].valueA, 1);
    EXPECT_EQ(d[1].valueB, 6);
    EXPECT_TRUE(d[1].name.empty());
    // -0 and 0 are different values of a coordinate.
    edited.allRegions[0]->points[1] = {4, 0, 0};
    // Together with resetting the point, this undoes both earlier edits, so the negative zero is
    // the only difference left.
    edited.transportBoxes[0]->valueB = 1;
    // -0.0f == 0.0f is true in C++, so the one difference expected here shows that the diff must
    // not rely on plain float comparison.
    edited.allRegions[1]->points[0].x = -0.0f;
    EXPECT_EQ(DiffDocuments(base, 8, edited, 8).size(), 1u);
}

} // namespace

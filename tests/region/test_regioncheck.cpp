// The problems CheckDocument finds: one small fixture per rule, read from a file where the
// rule concerns what Load reads, built in memory where Load cannot make it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "region/regioncheck.h"
#include "regiontestutil.h"

namespace {

// Checks what CheckDocument reports for small documents, and FindSelfIntersection against a slow
// search over pairs of edges. Most tests write text to a temporary file, load it and check the
// result, while records that Load cannot produce are added to a Region in memory. Kinds cuts each
// problem down to a Found, so whole lists compare in order and by value, and the wording is
// compared only where a test is about it. Positions depend on the exact line layout of the
// fixtures, so a change to a text moves the expected numbers too.
struct Found {
    RegionProblemKind kind;
    RegionRecordKind record;
    int index;
    // Counts from 0, and is -1 where the problem concerns the whole record, such as a name used
    // twice.
    int point;
    // Line and column count from 1, and both are 0 where the problem names no place in the text.
    // In "4 y 0", the fourth line of its file, the unread y stands at 4:3.
    int line;
    int column;
};

bool operator==(const Found& a, const Found& b) {
    return a.kind == b.kind && a.record == b.record && a.index == b.index && a.point == b.point &&
           a.line == b.line && a.column == b.column;
}

// Lets gtest print a mismatch in words when two lists differ.
std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << RegionProblemKindName(f.kind) << " " << RegionRecordKindName(f.record) << " "
               << f.index << " point " << f.point << " at " << f.line << ":" << f.column;
}

// Keeps the order of the problems, and checks on the way that none lacks its text or record name,
// so each test that calls this covers those two as well.
std::vector<Found> Kinds(const std::vector<RegionProblem>& problems) {
    std::vector<Found> found;
    for (const RegionProblem& p : problems) {
        EXPECT_FALSE(p.text.empty());
        EXPECT_FALSE(p.record.empty());
        found.push_back({p.kind, p.recordKind, p.index, p.point, p.line, p.column});
    }
    return found;
}

constexpr RegionRecordKind kRegion = RegionRecordKind::Region;
constexpr RegionRecordKind kBox = RegionRecordKind::TransportBox;

// A version-2 file of regions, each given as "name type n" and its points.
std::u16string Regions(const std::u16string& body) {
    return u"version 2\r\n" + body;
}

TEST(RegionCheckRules, OneFixturePerRule) {
    struct Case {
        const char* rule;
        std::u16string text;
        RegionCheckOptions options;
        std::vector<Found> expected;
    };
    // The limits belong to the allowed area: point (10, 10) passes and x = 11 is reported.
    RegionCheckOptions bounded;
    bounded.useBounds = true;
    bounded.minX = 0;
    bounded.minZ = 0;
    bounded.maxX = 10;
    bounded.maxZ = 10;
    // Ends in a line break, so another record can follow it directly. It breaks no rule itself,
    // which leaves the record under test as the only one reported.
    const std::u16string square = u"0 0 0\r\n4 0 0\r\n4 0 4\r\n0 0 4\r\n";
    // Points repeat when x and z agree, whatever y is: "4 7 0" repeats "4 0 0" and is reported as
    // point 2, while a last point equal to the first is reported as point 0. The bow tie's edges 0
    // and 2 cross, and the problem names the start of the first. In the last case points 1 and 3
    // both lie outside, but OutsideBounds comes once, for point 1, so a region gets one such
    // problem. Unreadable and non-finite numbers carry a position; the other kinds have 0, 0.
    const Case cases[] = {
        {"a clean square", Regions(u"[region] a 0 4\r\n" + square), {}, {}},
        {"an unread number",
         Regions(u"[region] a 0 4\r\n0 0 0\r\n4 y 0\r\n4 0 4\r\n0 0 4\r\n"),
         {},
         {{RegionProblemKind::UnreadNumber, kRegion, 0, 1, 4, 3}}},
        {"fewer than 3 points",
         Regions(u"[region] a 0 4\r\n" + square + u"[region] b 0 2\r\n0 0 0\r\n1 0 0\r\n"),
         {},
         {{RegionProblemKind::TooFewPoints, kRegion, 1, -1, 0, 0}}},
        {"a bow tie",
         Regions(u"[region] a 0 4\r\n0 0 0\r\n1 0 1\r\n1 0 0\r\n0 0 1\r\n"),
         {},
         {{RegionProblemKind::SelfIntersection, kRegion, 0, 0, 0, 0}}},
        {"a repeated point",
         Regions(u"[region] a 0 5\r\n0 0 0\r\n4 0 0\r\n4 7 0\r\n4 0 4\r\n0 0 4\r\n"),
         {},
         {{RegionProblemKind::RepeatedPoint, kRegion, 0, 2, 0, 0}}},
        {"the last point repeats the first",
         Regions(u"[region] a 0 5\r\n" + square + u"0 0 0\r\n"),
         {},
         {{RegionProblemKind::RepeatedPoint, kRegion, 0, 0, 0, 0}}},
        {"a name used twice",
         Regions(u"[region] a 0 4\r\n" + square + u"[region] b 0 4\r\n" + square +
                 u"[region] a 1 4\r\n" + square),
         {},
         {{RegionProblemKind::DuplicateName, kRegion, 2, -1, 0, 0}}},
        {"points outside the bounds",
         Regions(u"[region] a 0 4\r\n" + square +
                 u"[region] b 0 3\r\n0 0 0\r\n10 0 10\r\n11 0 5\r\n"),
         bounded,
         {{RegionProblemKind::OutsideBounds, kRegion, 1, 2, 0, 0}}},
        {"bounds unset", Regions(u"[region] b 0 3\r\n0 0 0\r\n10 0 10\r\n11 0 5\r\n"), {}, {}},
        {"coordinates infinite or not a number",
         Regions(u"[region] a 0 4\r\n0 0 0\r\n4 0 nan\r\n4 0 4\r\ninf 0 -inf\r\n"
                 u"[trans] 1\r\n1 2 3\r\n4 NaN 6\r\n7 8 9\r\n"),
         bounded,
         {{RegionProblemKind::NonFiniteNumber, kRegion, 0, 1, 4, 5},
          {RegionProblemKind::NonFiniteNumber, kRegion, 0, 3, 6, 1},
          {RegionProblemKind::NonFiniteNumber, kRegion, 0, 3, 6, 7},
          {RegionProblemKind::NonFiniteNumber, kBox, 0, -1, 9, 3},
          {RegionProblemKind::OutsideBounds, kRegion, 0, 1, 0, 0},
          {RegionProblemKind::DegenerateBox, kBox, 0, -1, 0, 0}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string path = dir.File("c.clt");
        WriteUtf16(path, c.text);
        Region doc;
        ASSERT_TRUE(doc.Load(path.c_str())) << doc.GetLastErrorText();
        EXPECT_EQ(Kinds(CheckDocument(doc, c.options)), c.expected);
    }
}

TEST(RegionCheckRules, NonFiniteCoordinatesSayWhatTheMapDoes) {
    TempDir dir;
    const std::string path = dir.File("n.clt");
    WriteUtf16(path, Regions(u"[region] a 0 3\r\n0 0 0\r\n1 0 0\r\n0 inf 1\r\n"));
    Region doc;
    ASSERT_TRUE(doc.Load(path.c_str()));
    const std::vector<RegionProblem> problems = CheckDocument(doc);
    // Stops the test here on a wrong count, as problems[0] is read next.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].record, "region 0 \"a\"");
    EXPECT_EQ(problems[0].text,
              "point 2 y: \"inf\" is infinite or not a number (kept as read; the map leaves "
              "the region out)");
    EXPECT_TRUE(std::isinf(doc.allRegions[0]->points[2].y)); // kept as read
}

TEST(RegionCheckRules, RecordsLoadCannotMake) {
    Region doc;
    // The name holds both a quote and a closing parenthesis, so neither way of enclosing a name
    // can carry it.
    doc.AddRegion(MakeRegion(u"a\"b) c", 0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}));
    // The length is given because a string built from the pointer alone would end at the zero
    // character.
    doc.AddRegion(MakeRegion(std::u16string(u"z\0z", 3), 0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}));
    doc.AddTransportBox(MakeBox(1, 1, 1, 0, 0, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}));
    doc.AddTransportBox(MakeBox(1, 1, 1, 0, 0, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}));
    doc.AddTransportBox(MakeBox(1, 1, 1, 0, 0, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}));
    // Set after adding, so that these values stay. A box's index has to equal its place in the
    // list: 7 at place 1 is wrong, and 0 at place 2 is wrong and also taken by box 0, which the
    // last message must mention.
    doc.transportBoxes[1]->index = 7;
    doc.transportBoxes[2]->index = 0;
    RegionCheckOptions v3;
    v3.version = 3;
    const std::vector<RegionProblem> problems = CheckDocument(doc, v3);
    const std::vector<Found> expected = {
        {RegionProblemKind::NameNotStorable, kRegion, 0, -1, 0, 0},
        {RegionProblemKind::NameNotStorable, kRegion, 1, -1, 0, 0},
        {RegionProblemKind::BoxIndex, kBox, 1, -1, 0, 0},
        {RegionProblemKind::BoxIndex, kBox, 2, -1, 0, 0},
    };
    EXPECT_EQ(Kinds(problems), expected);
    EXPECT_NE(problems[0].text.find("version 3"), std::string::npos) << problems[0].text;
    EXPECT_NE(problems[3].text.find("same index 0 as transport box 0"), std::string::npos)
        << problems[3].text;
}

// The sweep reports the same first crossing as comparing every pair of edges.
TEST(RegionCheckRules, SweepFindsTheFirstCrossing) {
    // The seed is fixed and the generator's sequence is set by the standard, so a failing round
    // number can be run again.
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        VVector<Vector3> points;
        // 3 to 14 points on a 9 by 9 grid, small enough that repeated points, edges in one line
        // and touching corners come up often.
        const int n = 3 + int(random() % 12);
        for (int i = 0; i < n; ++i)
            points.push_back({float(random() % 9), 0.0f, float(random() % 9)});
        int first = -1, second = -1;
        const bool found = FindSelfIntersection(points, &first, &second);
        // Brute force over the distinct corners, as the sweep defines edges.
        std::vector<int> corner;
        // Holds indices into points, not copies. Points (1,1), (1,1), (3,0) give corners 0 and 2.
        for (int i = 0; i < n; ++i)
            if (corner.empty() || points[i].x != points[corner.back()].x ||
                points[i].z != points[corner.back()].z)
                corner.push_back(i);
        // Drops closing points equal to the first, which would make a last edge of no length; one
        // corner is kept in any case.
        while (corner.size() > 1 && points[corner.back()].x == points[corner[0]].x &&
               points[corner.back()].z == points[corner[0]].z)
            corner.pop_back();
        bool any = false;
        int bestFirst = -1, bestSecond = -1;
        // Edge i runs from corner i to the next, wrapping at the end. Trying i, then j, in rising
        // order makes the first hit the lowest pair. Fewer than 3 corners count as no crossing.
        for (size_t i = 0; corner.size() >= 3 && i < corner.size() && !any; ++i) {
            for (size_t j = i + 1; j < corner.size() && !any; ++j) {
                const size_t m = corner.size();
                const Vector3 a = points[corner[i]], b = points[corner[(i + 1) % m]];
                const Vector3 p = points[corner[j]], q = points[corner[(j + 1) % m]];
                // Gives the side of line u-v on which w lies, as 1, -1 or 0. For (0,0), (4,0),
                // (4,4) t is 4*4 - 0*4 = 16, so 1. Grid values are small whole numbers, so the
                // test for 0 is exact.
                auto turn = [](Vector3 u, Vector3 v, Vector3 w) {
                    const double t = (double(v.x) - u.x) * (double(w.z) - u.z) -
                                     (double(v.z) - u.z) * (double(w.x) - u.x);
                    return (t > 0) - (t < 0);
                };
                // Only a box test: (1,3) passes for the segment (0,0)-(4,4) without being on it.
                // It means "on the segment" only together with a turn of 0.
                auto within = [](Vector3 u, Vector3 v, Vector3 w) {
                    return std::min(u.x, v.x) <= w.x && w.x <= std::max(u.x, v.x) &&
                           std::min(u.z, v.z) <= w.z && w.z <= std::max(u.z, v.z);
                };
                bool meet;
                // Neighbouring edges share a corner and would otherwise always meet. The second
                // condition is the last edge, which ends where edge 0 starts.
                if (j == i + 1 || (i == 0 && j == m - 1)) {
                    const Vector3 shared = j == i + 1 ? b : a;
                    const Vector3 before = j == i + 1 ? a : p;
                    const Vector3 after = j == i + 1 ? q : b;
                    // Neighbours meet only if the outline folds back on itself: (0,0), (4,0),
                    // (2,0) does, while (0,0), (4,0), (6,0) just goes straight on.
                    meet = turn(before, shared, after) == 0 &&
                           (within(before, shared, after) || within(shared, after, before));
                } else {
                    const int t1 = turn(a, b, p), t2 = turn(a, b, q), t3 = turn(p, q, a),
                              t4 = turn(p, q, b);
                    // Opposite signs on both edges mean a proper crossing; the bow tie gives -1, 1
                    // and 1, -1. The terms with 0 add an end that touches the other edge, and
                    // overlaps along one line.
                    meet = (t1 * t2 < 0 && t3 * t4 < 0) || (t1 == 0 && within(a, b, p)) ||
                           (t2 == 0 && within(a, b, q)) || (t3 == 0 && within(p, q, a)) ||
                           (t4 == 0 && within(p, q, b));
                }
                if (meet) {
                    any = true;
                    // Stores the point index, not the place in corner, since the two differ once a
                    // repeated point was dropped.
                    bestFirst = corner[i];
                    bestSecond = corner[j];
                }
            }
        }
        ASSERT_EQ(found, any) << round;
        if (any) {
            EXPECT_EQ(first, bestFirst) << round;
            EXPECT_EQ(second, bestSecond) << round;
        }
    }
}

} // namespace

// RegionIndex and the containment test under it: concave outlines, points on vertices and
// edges, points outside every region, the height range, and random points against checking
// every outline.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "region/regionindex.h"
#include "regiontestutil.h"

namespace {

// Adds outlines to a document in memory, builds a RegionIndex over it, and compares its answers
// with fixed lists or with a plain scan over all regions. Build comes after the last AddRegion and
// before the first query. Outlines lie in the x-z plane, and y matters only to the form of Locate
// that takes a height. Hits come ordered by area, smallest first, so the tests compare order as
// well as content.
Region* Outline(const char16_t* name, std::initializer_list<std::pair<float, float>> xz,
                float y = 0) {
    Region* r = new Region;
    r->name = name;
    for (const auto& p : xz)
        r->points.push_back({p.first, y, p.second});
    return r;
}

// Uses the form of Locate without a height and keeps the order of the hits.
std::vector<int> Indices(const RegionIndex& index, double x, double z) {
    std::vector<RegionIndex::Hit> hits;
    index.Locate(x, z, hits);
    std::vector<int> out;
    for (const RegionIndex::Hit& h : hits)
        out.push_back(h.index);
    return out;
}

TEST(RegionIndex, ShapesVerticesAndEdges) {
    Region doc;
    // 0: a U, concave, open at the top: its notch (4..6 x 4..10) is outside it.
    doc.AddRegion(
        Outline(u"u", {{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 4}, {4, 4}, {4, 10}, {0, 10}}));
    // 1: a small square inside the notch; 2: a big square around everything.
    doc.AddRegion(Outline(u"notch", {{4.5f, 5}, {5.5f, 5}, {5.5f, 6}, {4.5f, 6}}));
    doc.AddRegion(Outline(u"big", {{-20, -20}, {30, -20}, {30, 30}, {-20, 30}}));
    // 3: too few points to be an outline.
    doc.AddRegion(Outline(u"line", {{0, 0}, {10, 10}}));
    RegionIndex index;
    ASSERT_TRUE(index.Build(doc));
    // Four regions were added, but the one with two points is not counted.
    EXPECT_EQ(index.GetRegionCount(), 3);
    struct Case {
        const char* what;
        double x, z;
        std::vector<int> regions;
    };
    // Points on an edge or vertex count as inside. The areas set the order: the small square has
    // 1, the U 100 - 2*6 = 88 and the big square 2500, so (5, 5.5) gives 1 before 2.
    const Case cases[] = {
        {"inside the U's left arm", 2, 8, {0, 2}},
        {"in the notch", 5, 8, {2}},
        {"in the small square, smallest first", 5, 5.5, {1, 2}},
        {"on a vertex", 10, 10, {0, 2}},
        {"on the notch's inner vertex", 4, 4, {0, 2}},
        {"on an edge", 10, 5, {0, 2}},
        {"on an inner edge", 5, 4, {0, 2}},
        {"on the small square's edge", 5.5, 5.5, {1, 2}},
        {"on the big square's corner", -20, 30, {2}},
        {"outside every region", 40, 0, {}},
        {"far away", -1e30, 1e30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Indices(index, c.x, c.z), c.regions);
    }
    // NaN has no place on the map, so it must find nothing.
    EXPECT_EQ(Indices(index, NAN, 0), std::vector<int>{});
}

TEST(RegionIndex, HeightRange) {
    Region doc;
    Region* r = Outline(u"a", {{0, 0}, {10, 0}, {10, 10}});
    r->points[0].y = 2;
    r->points[1].y = 8;
    r->points[2].y = 5;
    doc.AddRegion(r);
    RegionIndex index;
    ASSERT_TRUE(index.Build(doc));
    std::vector<RegionIndex::Hit> hits;
    // The range runs from the lowest to the highest point, 2 to 8, with both ends included. It
    // holds for the whole region: all three heights match at the same x and z. The list is reused,
    // so Locate has to replace its contents.
    for (double y : {2.0, 5.0, 8.0}) {
        index.Locate(9, y, 1, hits);
        EXPECT_EQ(hits.size(), 1u) << y;
    }
    for (double y : {1.9, 8.1}) {
        index.Locate(9, y, 1, hits);
        EXPECT_TRUE(hits.empty()) << y;
    }
    EXPECT_NEAR(RegionOutlineArea(*doc.allRegions[0]), 50.0, 1e-9);
}

// Random outlines (many concave, some self-crossing, some huge) and random points, some on
// vertices: the index gives what checking every outline gives, in order of area.
TEST(RegionIndex, RandomPointsAgainstEveryOutline) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-1000, 1000);
    Region doc;
    for (int i = 0; i < 600; ++i) {
        const float cx = coordinate(random), cz = coordinate(random);
        // Every 50th outline, 12 in all, is up to 3000 in radius and overlaps many others; the
        // rest reach 5 to 124.
        const float size = i % 50 == 0 ? 3000.0f : float(5 + random() % 120);
        Region* r = new Region;
        const int n = 3 + int(random() % 12);
        for (int p = 0; p < n; ++p) {
            // The angles are evenly spaced, but each radius is 1 to 100 percent of size, which
            // makes dents. Rounding to whole numbers can then make points coincide or edges cross.
            const float a = 6.2831853f * float(p) / float(n);
            const float radius = size * float(1 + random() % 100) / 100.0f;
            r->points.push_back({std::round(cx + radius * std::cos(a)), float(random() % 50),
                                 std::round(cz + radius * std::sin(a))});
        }
        doc.AddRegion(r);
    }
    RegionIndex index;
    ASSERT_TRUE(index.Build(doc));
    std::vector<RegionIndex::Hit> hits;
    int answered = 0;
    for (int q = 0; q < 5000; ++q) {
        // Whole numbers, like the vertices, so that some queries fall exactly on an edge.
        double x = std::round(coordinate(random)), z = std::round(coordinate(random));
        if (q % 5 == 0) { // a vertex of some region
            const Region& r = *doc.allRegions[random() % doc.allRegions.size()];
            const Vector3& v = r.points[random() % r.points.size()];
            x = v.x;
            z = v.z;
        }
        std::vector<std::pair<double, int>> expected;
        for (uint32_t i = 0; i < doc.allRegions.size(); ++i)
            if (RegionContainsPoint(*doc.allRegions[i], x, z))
                expected.push_back({RegionOutlineArea(*doc.allRegions[i]), int(i)});
        // Sorts by area and then by index, so for equal areas the index has to return the lower
        // region first.
        std::sort(expected.begin(), expected.end());
        index.Locate(x, z, hits);
        ASSERT_EQ(hits.size(), expected.size()) << x << " " << z;
        for (size_t k = 0; k < hits.size(); ++k)
            EXPECT_EQ(hits[k].index, expected[k].second);
        answered += !hits.empty();
    }
    // Keeps the test from passing on empty answers alone. The 1000 vertex queries should each hit
    // their own region, so some of the others must hit too.
    EXPECT_GT(answered, 1000);

    // VerticesNear: the vertices within a reach of a point (often one of them), as checking
    // every vertex of every region gives them.
    std::vector<RegionIndex::Vertex> vertices;
    for (int q = 0; q < 2000; ++q) {
        float x = coordinate(random), z = coordinate(random);
        if (q % 2 == 0) {
            const Region& r = *doc.allRegions[random() % doc.allRegions.size()];
            const Vector3& v = r.points[random() % r.points.size()];
            // Half the queries start from a vertex, and half of those are moved by 0.005, still
            // within the small reach of 0.01.
            x = v.x + (q % 4 == 0 ? 0.005f : 0.0f);
            z = v.z;
        }
        const float reach = q % 10 == 0 ? 30.0f : 0.01f;
        // Filled by region and then by point, the order VerticesNear has to give.
        std::vector<std::pair<int, int>> expected;
        for (uint32_t i = 0; i < doc.allRegions.size(); ++i)
            for (uint32_t p = 0; p < doc.allRegions[i]->points.size(); ++p) {
                const Vector3& v = doc.allRegions[i]->points[p];
                // The reach is a square with its border included, not a circle: with 30, a vertex
                // 30 off in both x and z counts, though it is about 42 away.
                if (std::fabs(double(v.x) - x) <= reach && std::fabs(double(v.z) - z) <= reach)
                    expected.push_back({int(i), int(p)});
            }
        index.VerticesNear(x, z, reach, vertices);
        ASSERT_EQ(vertices.size(), expected.size()) << x << " " << z << " " << reach;
        for (size_t k = 0; k < vertices.size(); ++k) {
            EXPECT_EQ(vertices[k].region, expected[k].first);
            EXPECT_EQ(vertices[k].point, expected[k].second);
        }
    }
    // The list may still hold earlier results; a query that finds nothing has to leave it empty.
    index.VerticesNear(NAN, 0, 1, vertices);
    EXPECT_TRUE(vertices.empty());
    index.VerticesNear(1e9f, 1e9f, 1, vertices);
    EXPECT_TRUE(vertices.empty());
}

} // namespace

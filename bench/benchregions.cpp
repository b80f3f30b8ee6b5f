/*
 * Makes random ring regions with coordinates in hundredths and counts the hits of point lookups
 * through a RegionIndex. Each draw advances the caller's generator, so adding or reordering one
 * changes the rings that follow.
 */
#include "benchregions.h"

#include "region/regionindex.h"

#include <cmath>

float BenchCoordinate(std::mt19937& rng, float centre, float spread) {
    std::uniform_real_distribution<float> d(-spread, spread);
    // For example 12.346 becomes 1234.6, then 1235, then 12.35.
    return std::round((centre + d(rng)) * 100.0f) / 100.0f;
}

void AddBenchRing(Region& doc, std::mt19937& rng, const VWString& name, float half) {
    Region* r = new Region;
    r->name = name;
    // Types 0 and 1 each come to about 3/8: a third directly, plus an eighth of the last third.
    r->type = rng() % 3 == 0 ? 0 : (rng() % 2 ? 1 : int(rng() % 8));
    const float cx = BenchCoordinate(rng, 0, half), cz = BenchCoordinate(rng, 0, half);
    const int points = 10 + int(rng() % 21);
    for (int p = 0; p < points; ++p) {
        const float a = 6.2831853f * float(p) / float(points);
        r->points.push_back({std::round((cx + 40 * std::cos(a)) * 100) / 100,
                             BenchCoordinate(rng, 0, 30),
                             std::round((cz + 40 * std::sin(a)) * 100) / 100});
    }
    doc.AddRegion(r);
}

int64_t BenchLocateAll(const Region& doc, const std::vector<std::pair<float, float>>& points) {
    RegionIndex index;
    if (!index.Build(doc)) return -1;
    std::vector<RegionIndex::Hit> hits;
    int64_t answers = 0;
    for (const auto& p : points) {
        index.Locate(p.first, p.second, hits);
        answers += int64_t(hits.size());
    }
    return answers;
}

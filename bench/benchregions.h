// Generated regions the suites' documents share: coordinates as the editor writes them (two
// decimals), and rings of 10 to 30 points of radius 40 about a centre within `half` of the
// origin, of a mostly 0 or 1 type, drawn from the caller's generator in a fixed order; and
// zwregion locate's work over such a document.
#pragma once

#include "region/region.h"

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

float BenchCoordinate(std::mt19937& rng, float centre, float spread);
// Adds a region named `name` to `doc`.
void AddBenchRing(Region& doc, std::mt19937& rng, const VWString& name, float half);
// The index built, then every point (x, z) answered: the number of regions found, or -1 when
// the index found no memory.
int64_t BenchLocateAll(const Region& doc, const std::vector<std::pair<float, float>>& points);

// Generated regions the suites' documents share: coordinates as the editor writes them (two
// decimals), and rings of 10 to 30 points of radius 40 about a centre within `half` of the
// origin, of a mostly 0 or 1 type, drawn from the caller's generator in a fixed order.
#pragma once

#include "region/region.h"

#include <random>

float BenchCoordinate(std::mt19937& rng, float centre, float spread);
// Adds a region named `name` to `doc`.
void AddBenchRing(Region& doc, std::mt19937& rng, const VWString& name, float half);

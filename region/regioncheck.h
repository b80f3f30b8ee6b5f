// What `zwregion check` reports about a region document: regions with fewer than 3 points,
// self-intersecting outlines, names used twice, transport boxes sharing an index and
// degenerate boxes (a coordinate that is not finite, or two of the three points equal).
// Outlines are polygons on the ground plane (x, z) of the game's maps; repeated consecutive
// points are ignored there. Pure functions; nothing is changed.
#pragma once

#include <string>
#include <vector>

#include "region/region.h"

struct RegionProblem {
    std::string record; // "region 3 \"name\"", "transport box 1" (UTF-8)
    std::string text;   // what is wrong
};

// True, with the two crossing edges in firstEdge < secondEdge (edge i runs from point i to the
// next distinct point), when two edges of the closed outline meet anywhere other than at the
// corner they share, or two neighbouring edges fold back over each other.
bool FindSelfIntersection(const VVector<Vector3>& points, int* firstEdge, int* secondEdge);

// Every problem, in record order: regions, then transport boxes.
std::vector<RegionProblem> CheckDocument(const Region& doc);

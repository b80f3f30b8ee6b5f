// The problems of a region document, found by one function for zwregion check and the
// editor's problems panel: numbers Load could not read or read as infinite or not a number
// (its warnings that still hold, with line and column), regions with fewer
// than 3 points, self-intersecting outlines, repeated consecutive points, duplicate region
// names, points outside a bound the caller sets, transport boxes whose index is not their
// position, degenerate boxes (a coordinate that is not finite, or two of the three points
// equal) and names the chosen version cannot store. Outlines are polygons on the ground plane
// (x, z) of the game's maps. Nothing is changed; a check of 60,000 regions takes well under a
// second (each outline is swept, never compared edge by edge with every other).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "region/region.h"

enum class RegionProblemKind : int32_t {
    UnreadNumber,     // a Load warning: line and column set
    TooFewPoints,     // a region with fewer than 3 points
    SelfIntersection, // point: the start of the first of two edges that meet
    RepeatedPoint,    // point: the one that repeats the point before it (x and z)
    DuplicateName,    // a region with the name of an earlier one
    OutsideBounds,    // point: the first point of the region outside the bound
    BoxIndex,         // a transport box whose index is not its position
    DegenerateBox,    // a transport box with a non-finite coordinate or two equal points
    NameNotStorable,  // a region name the version cannot write so that it reads back
    NonFiniteNumber,  // a Load warning: a coordinate read as infinite or not a number
};
// "unread number", "too few points", ...; never null.
const char* RegionProblemKindName(RegionProblemKind kind);

struct RegionProblem {
    std::string record; // "region 3 \"name\"", "transport box 1" (UTF-8)
    std::string text;   // what is wrong (UTF-8)
    RegionProblemKind kind;
    RegionRecordKind recordKind;
    int32_t index;  // of the record in its list (0 for the document)
    int32_t point;  // the point concerned, or -1
    int32_t line;   // 1-based place in the file, 0 when unknown (only warnings have one)
    int32_t column; // 1-based, 0 when unknown
};

struct RegionCheckOptions {
    // The version whose names must fit; 0: the document's file version, or the newest when
    // it has none.
    int32_t version = 0;
    // Points of regions outside minX..maxX and minZ..maxZ (boundary included) are problems
    // when useBounds is set.
    bool useBounds = false;
    float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
    // The load warnings that still hold (RegionWarningsHolding), when the caller has them:
    // the check then reads only the records, never the document's source, so that it may run
    // on another thread while this one reads the document too.
    const std::vector<RegionWarning>* warnings = nullptr;
};

// True, with the two crossing edges in firstEdge < secondEdge (edge i runs from point i to the
// next distinct point), when two edges of the closed outline meet anywhere other than at the
// corner they share, or two neighbouring edges fold back over each other. The outline's edges
// are swept in order of x, so the cost follows the edges that overlap, not their square.
bool FindSelfIntersection(const VVector<Vector3>& points, int* firstEdge, int* secondEdge);

// Every problem: the load warnings in file order, then regions, then transport boxes, each
// record's problems in the order of RegionProblemKind.
std::vector<RegionProblem> CheckDocument(const Region& doc,
                                         const RegionCheckOptions& options = RegionCheckOptions());

// The differences between two region documents A and B: the file version and the header
// value; regions matched by name (repeated names by their order among themselves), each
// added, removed, or changed in its type and its points (moved, inserted, deleted, found by
// aligning the two point lists); transport boxes by index and guild buildings by position,
// added, removed, or changed field by field. Floats compare bit for bit. Pure function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "region/region.h"

enum class RegionChange : int32_t {
    Added,   // a record (or a point: inserted) only B has
    Removed, // a record (or a point: deleted) only A has
    Changed, // a field (or a point: moved) with another value in B
};

struct RegionDifference {
    RegionRecordKind record; // Document for the version and the header value
    RegionChange change;
    int32_t indexA;    // the record's position in A's list, -1 when only B has it
    int32_t indexB;    // and in B's, -1 when only A has it
    std::string name;  // a region's name (UTF-8); empty for other records
    const char* field; // "version", "headerValue", "type", "point", "index", "valueA".."valueE",
                       // "vectorA".."vectorC"; null when a whole record is added or removed
    int32_t pointA;    // field "point": its index in A, -1 when inserted
    int32_t pointB;    // and in B, -1 when deleted
    int32_t valueA;    // integer fields: the value in A and in B
    int32_t valueB;
    Vector3 vectorA; // points and vector fields: the value in A and in B
    Vector3 vectorB;
};

// Every difference from A to B: document fields, regions (in A's order, then those only B
// has), transport boxes, guild buildings. Empty when the documents are equal. versionA and
// versionB are the file versions to compare (GetFileVersion of each, or 0 to skip).
std::vector<RegionDifference> DiffDocuments(const Region& a, int32_t versionA, const Region& b,
                                            int32_t versionB);

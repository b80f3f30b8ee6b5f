// A reference reader of region.clt for the tests and the fuzz target: the plain, unit by unit
// tokenizer and the narrowed-text number conversions of the reader's first form, over bytes in
// memory, giving everything Region::Load makes observable (records, where each record and
// field stood, the error with its line and text, the warnings). ReferenceDifference compares
// a loaded document with it. Test code only; slow on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "region/region.h"
#include "region/regionsource.h"

struct ReferenceLoad {
    struct RegionRecord {
        std::u16string name;
        int32_t type = 0;
        std::vector<Vector3> points;
        uint32_t begin = 0, end = 0, nameAt = 0, nameUnits = 0;
        std::vector<RegionFieldToken> fields; // where each field stood, in reading order
    };
    struct BoxRecord {
        TransportBox values;
        uint32_t begin = 0, end = 0;
        std::vector<RegionFieldToken> fields;
    };
    struct BuildingRecord {
        GuildBuilding values;
        uint32_t begin = 0, end = 0;
        std::vector<RegionFieldToken> fields;
    };

    RegionError error = RegionError::None;
    int32_t errorLine = 0;
    std::string errorText;
    int32_t fileVersion = 0;
    int32_t headerValue = 0;
    std::vector<RegionRecord> regions; // those the document keeps, in file order
    std::vector<BoxRecord> boxes;
    std::vector<BuildingRecord> buildings;
    std::vector<RegionWarning> warnings;
    // The source's header places, when a known version was read (hasSource).
    bool hasSource = false;
    bool complete = false;
    int32_t headerValueAt = -1;
    uint32_t headerValueEnd = 0;
    uint32_t headerEnd = 0;
};

// What Region::Load of a file holding bytes, named path in messages, gives (a file that opens).
ReferenceLoad ReadReference(const std::string& bytes, const char* path);

// Empty when doc, just loaded from that file, agrees with ref in every respect (floats bit for
// bit, the replayed field spans included); else a description of the first disagreement.
std::string ReferenceDifference(const Region& doc, const ReferenceLoad& ref);

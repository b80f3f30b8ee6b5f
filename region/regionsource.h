// What a loaded document keeps of its file, so that a save in the file's own version changes
// only what was edited: the file's text (in the script file that read it, which owns it),
// where each record stood in it, as offsets in UTF-16 units after the byte-order mark, and
// each record's values as read. A record of the document is the one read from a source while
// it is the same object (its address) in its list; edits are found at save time by comparing
// its values with those read. The document owns its source (Region::GetSource); Load builds it.
// One thread at a time; reading a record again moves the script file's cursor.
#pragma once

#include <cstdint>
#include <vector>

#include "include/vector"
#include "include/vwscriptfile.h"
#include "region/region.h"

// Where a field's token stood: [begin, end); a field without a token (missing from its line)
// has read false and begin == end at the end of the token read before it.
struct RegionFieldToken {
    uint32_t begin;
    uint32_t end;
    bool read;
};

class RegionSource {
public:
    // The values of a transport box a save compares, as read.
    struct BoxValues {
        int32_t values[5];  // valueA .. valueE
        Vector3 vectors[3]; // vectorA, vectorB, vectorC
    };
    struct RegionEntry {
        const Region* record; // the region read from [begin, end), while it is in the document
        uint32_t begin;       // its first token (the key, or in version 1 the name)
        uint32_t end;         // one past its last token
        uint32_t nameAt;      // its name as read: nameUnits units of the text from nameAt
        uint32_t nameUnits;
        int32_t type;
        uint32_t pointCount; // its points as read: how many, and their PointsHash
        uint64_t pointsHash;
    };
    struct BoxEntry {
        const TransportBox* record;
        uint32_t begin;
        uint32_t end;
        BoxValues values;
    };
    struct BuildingEntry {
        const GuildBuilding* record;
        uint32_t begin;
        uint32_t end;
        GuildBuilding values;
    };

    RegionSource() = default;
    RegionSource(const RegionSource&) = delete;
    RegionSource& operator=(const RegionSource&) = delete;

    static BoxValues ValuesOf(const TransportBox& box);
    // A 64-bit digest of n points' bits, for finding the regions whose points changed without
    // keeping a copy of them: each step (xor, then a multiplication by an odd constant) is a
    // one-to-one map of the state, so two lists that differ within one aligned 8 bytes (a
    // coordinate, or two neighbouring ones) always differ here; other changes leave it the
    // same only by a chance of about 2^-64.
    static uint64_t PointsHash(const Vector3* points, uint32_t n);

    // The text and the whole file's bytes (mark and an odd last byte included).
    const char16_t* Text() const { return file.GetText(); }
    uint32_t TextUnits() const { return uint32_t(file.GetTextUnits()); }

    // Whether region's name, type and points are those read from entry.
    bool SameRegion(const RegionEntry& entry, const Region& region) const;

    // Reads the record of a source again from the text: the tokens of its fields, in the
    // order the reader reads them, and the values into the given record. False when the
    // record does not read again (never for a source Load kept).
    bool ReplayRegion(const RegionEntry& entry, Region& into,
                      VVector<RegionFieldToken>& fields) const;
    bool ReplayBox(const BoxEntry& entry, TransportBox& into,
                   VVector<RegionFieldToken>& fields) const;
    bool ReplayBuilding(const BuildingEntry& entry, GuildBuilding& into,
                        VVector<RegionFieldToken>& fields) const;

    mutable VWScriptFile file; // owns the text; its cursor moves when a record is read again
    int32_t version = 0;
    bool complete = false;      // Load read the whole file and kept where each record stood
    bool keptAll = true;        // no entry was lost for want of memory
    int32_t headerValue = 0;    // as read
    int32_t headerValueAt = -1; // the header value's token, -1 when it has none
    uint32_t headerValueEnd = 0;
    uint32_t headerEnd = 0;       // one past the last token of the header
    VVector<RegionEntry> regions; // each kind in file order
    VVector<BoxEntry> boxes;
    VVector<BuildingEntry> buildings;
};

// How the points of a region as read (n of them) and now (m) correspond: with n == m point i
// is point i (true, prefix n, suffix 0); otherwise the first prefix points and the last suffix
// are the same points, bit for bit, and those between were replaced (false).
bool RegionPointsAlign(const Vector3* read, uint32_t n, const Vector3* now, uint32_t m,
                       uint32_t* prefix, uint32_t* suffix);

// The load warnings of doc that still apply to it, in file order: a warning goes when its
// record left the document or its field no longer holds the value read (it was edited, so it
// holds a value of its own); each names its record and point by where they are now. Without
// a source (a document not loaded), the load warnings as they are.
std::vector<RegionWarning> RegionWarningsHolding(const Region& doc);

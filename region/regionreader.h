// The reader of region.clt behind Region::Load and the three ReadRecords. It reads through
// VWScriptFile's tokens, with the per-version rules of regionformat.h, and notes every number
// it cannot read, and every one it reads as infinite or not a number, as a RegionWarning of
// the document being loaded (if any); a warning never changes a value or a result. Callers use
// Region::Load; this class holds one Load's state.
#pragma once

#include <cstdint>

#include "region/region.h"

class VWScriptFile;
class RegionSource;
struct RegionFieldToken;

class RegionReader {
public:
    // Reads records of the given file version from file; warnings go to warningsTo's list
    // (null: none are kept); fields, when given, receives where each field's token stood.
    RegionReader(VWScriptFile& file, int32_t version, Region* warningsTo,
                 VVector<RegionFieldToken>* fields = nullptr);

    // Fills an empty document from the file at path; see Region::Load.
    static bool Load(Region& doc, const char* path);

    // One record each, read into the given object; index is the position it is to take in
    // the document, which names it in warnings. ReadRegion returns false, with the region's
    // error set, when the key is not found, the text ends before the declared points or a
    // point's token is too long; the other two return false only when their key is not found.
    bool ReadRegion(Region& region, int32_t index);
    bool ReadTransportBox(TransportBox& box, int32_t index);
    bool ReadGuildBuilding(GuildBuilding& building, int32_t index);

    // The document's header value (from version 4, else 0).
    int32_t ReadHeaderValue();

private:
    struct Place {
        RegionRecordKind kind;
        int32_t record;
        const char* field;
        int32_t point;
    };

    int32_t ReadInt(bool crossLine, const Place& place);
    float ReadFloat(bool crossLine, const Place& place);
    // The token just read as a decimal, noted when it is not wholly one or not finite; read
    // false: the missing field, the token before it converted again.
    float ConvertFloat(bool read, const Place& place);
    Vector3 ReadPoint(RegionRecordKind kind, int32_t record, const char* const axes[3]);
    // Notes where the field just read stood, when fields are kept.
    void Mark(bool read) {
        if (fields_) [[unlikely]]
            MarkField(read);
    }
    void MarkField(bool read);
    // Notes the token just read when it is not wholly a number (or the missing one when
    // read is false).
    void Check(bool read, bool integer, const Place& place);
    // Notes the number just read when it is infinite or not a number; returns it unchanged.
    float Keep(float value, const Place& place);
    [[gnu::noinline]] void Note(bool read, bool nonFinite, const Place& place); // the warning
    // Reads the record whose key Load has peeked and appends it to doc, and where it stood
    // to source; false with the error set.
    bool ReadRecordInto(Region& doc, RegionSource& source, bool isRegion, bool isTrans);

    // Consumes the record's key: the token Load has just peeked and found to be it, else as
    // MatchToken does (the first token that equals it).
    bool TakeKey(const char16_t* key);
    // Moves the points read into region's list (one allocation of their number when it has
    // none yet); false when memory runs out.
    bool TakePoints(Region& region);

    VWScriptFile& file_;
    const int32_t version_;
    Region* warningsTo_;
    VVector<RegionFieldToken>* fields_;
    uint32_t nameAt_ = 0;     // where the last region's name stood in the text
    VVector<Vector3> points_; // the points of the region being read
    bool keyPeeked_ = false;  // the next token is the key of the record to read
};

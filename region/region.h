// Region data of the game's region file region.clt: regions (a name, a type and a polygon of
// 3-D points), transport boxes and guild-building sites, and the document that owns them.
// One class, Region, is both a single region and the document: a document leaves its own
// name, type and points empty and owns every record in allRegions, transportBoxes and
// guildBuildings; typeZeroRegions and typeOneRegions only point into allRegions. Load reads a
// file of versions 1 to 8 and keeps its text (regionsource.h); Save writes one, in the file's
// own version as that text with only the edits changed. Nothing is locked: one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "include/vector"
#include "include/vstring.h"

class VAtomicFile;
class VWScriptFile;
class RegionSource;

// Three 32-bit floats, copied by value. On the game's maps x and z span the ground, y is up.
struct Vector3 {
    float x;
    float y;
    float z;
};

// Why the last Load or Save of a document failed (RegionError::None after a success).
enum class RegionError : int32_t {
    None = 0,
    CannotOpen,           // Load: missing or unreadable file
    Empty,                // Load: the file has no bytes
    NotUtf16,             // Load: no UTF-16 little-endian byte-order mark (FF FE)
    NoVersion,            // Load: no token "version", or no number on its line
    VersionOutOfRange,    // Load: a version below 1 or above 8; Save: such a version asked
    UnknownRecordKey,     // Load: a record begins with none of the three keys
    TruncatedRecord,      // Load: the text ends before a region's declared points
    TokenTooLong,         // Load: a token of 2048 characters or more as a key or coordinate
    VersionCannotHold,    // Save: the document holds a value the version cannot write
    NameNotWritable,      // Save: a region name that reads back differently in every form
    InconsistentDocument, // Save: a box whose index is not its position, an empty entry, ...
    CannotWrite,          // Save: the file could not be written or moved into place
    OutOfMemory,          // Load: no memory for the text or a record
};

// A short English name of the error ("cannot open", "truncated record", ...); never null.
const char* RegionErrorName(RegionError error);

// How Save writes a document in the version of the file it was read from.
enum class RegionSaveForm : int32_t {
    FileText, // the file's own text, with only what was edited changed
    Normal,   // the normal form of every version: comments and layout are not kept
};

// The kinds of record, for the places that name one (warnings, problems, differences).
enum class RegionRecordKind : int32_t { Document, Region, TransportBox, GuildBuilding };
// "document", "region", "transport box", "guild building"; never null.
const char* RegionRecordKindName(RegionRecordKind kind);

// A number Load could not read: a token that is not wholly a number where one belongs (read
// as its leading number, 0 without one), or a number missing from its line (read as the
// token before it); or a coordinate read as infinite or not a number ("inf", "nan", 1e39),
// kept as read. Load still returns what it would without the warning.
struct RegionWarning {
    static constexpr int TOKEN_UNITS = 64;

    int32_t line;                // 1-based line of the token (of the line end, when missing)
    int32_t column;              // 1-based, in UTF-16 units from the start of that line
    RegionRecordKind kind;       // the record being read; Document for the header value
    int32_t record;              // its index in allRegions, transportBoxes or guildBuildings
    const char* field;           // "type", "point count", "x", "valueB", "vectorC.z", "headerValue"
    int32_t point;               // a region's point index for "x", "y" and "z"; else -1
    bool missing;                // no token on the line: the value repeats the one before
    bool nonFinite;              // read, as infinite or not a number
    char16_t token[TOKEN_UNITS]; // the token as read, cut to 63 units; empty when missing
};

// A transport box: five integers and three points the game interprets, and its position in
// the document. The reader fills every field; construction sets none.
class TransportBox {
public:
    TransportBox() {}
    virtual ~TransportBox() {}

    // Reads one "[trans]" record of the given file version (key from version 2; valueB from
    // 3, valueC from 5, valueD from 6, valueE from 7, else 1, 1, 0, 0; then the points in the
    // file's order vectorB, vectorC, vectorA). Returns false only when the key is not found;
    // index is left to the document.
    bool ReadRecord(VWScriptFile& file, int32_t version);

    int32_t valueA;
    int32_t valueB;
    int32_t valueC;
    int32_t valueD;
    Vector3 vectorA;
    Vector3 vectorB;
    Vector3 vectorC;
    int32_t index; // position in the document's transportBoxes
    int32_t valueE;
};

// A guild-building site: three integers and three points, all always read.
struct GuildBuilding {
    // Reads one "[GuildBuilding]" record (key from version 2). Returns false only when the
    // key is not found.
    bool ReadRecord(VWScriptFile& file, int32_t version);

    int32_t valueA;
    int32_t valueB;
    int32_t valueC;
    Vector3 vectorA;
    Vector3 vectorB;
    Vector3 vectorC;
};

class Region {
public:
    static constexpr int32_t MIN_VERSION = 1;
    static constexpr int32_t MAX_VERSION = 8;

    Region();  // an empty document, or an empty region ready to be read
    ~Region(); // frees every record of the owning lists, each once
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // Reads the file at path (narrow text in the code page) into this document, appending to
    // what it holds; meant for a new document. The path goes through the file module as every
    // file image's does, so a registered package that serves it supplies the bytes. Returns
    // true when the whole file was read. Returns false when the file cannot be opened, is
    // empty, lacks the byte-order mark, has no version or one outside 1..8, when a record
    // begins with an unknown key or a token too long to be one, when the text ends inside a
    // region's points or one of their tokens is too long, or when memory runs out. The
    // records read before the failure stay in the document; GetLastError and friends tell
    // why and where. Missing or malformed numbers do not change the result: a value missing
    // from its line repeats the token before it, a word reads as 0; each is listed in
    // GetLoadWarnings.
    bool Load(const char* path);

    // Reads one region record of the given file version from file into this (empty) region:
    // the key "[region]" from version 2, name, type, point count and the points. Returns
    // false, with this region's GetLastError set, when the key is not found or the text ends
    // before the declared points (a count the text cannot hold allocates nothing for it).
    bool ReadRecord(VWScriptFile& file, int32_t version);

    // Writes this document as a region.clt of the given version: UTF-16 little-endian with
    // byte-order mark. In the version of the file Load read (all of it), with FileText, the
    // bytes are that file's with only the edited records changed (regionpreserving.h), so a
    // document saved without an edit is the same file byte for byte. Otherwise the normal
    // form: CRLF lines, every region, then every transport box, then every guild building,
    // without the file's comments and layout. The text goes to a temporary of a fresh name
    // beside the target, which then replaces the target keeping its mode and group (a link
    // stays a link, the file it names is replaced), so a failed save leaves the old file
    // whole; a device or FIFO is written in place; a file without write permission is
    // refused. Returns false, with GetLastError set and a line in the error log, when the
    // version is outside 1..8, when the version cannot hold the document (a transport-box
    // field or headerValue the version lacks that is not its default, any box or building in
    // version 1), when a name cannot be written (it holds a zero character, is longer than
    // 2047 characters, or needs quotes and holds both '"' and ')'), when the document is
    // inconsistent (an empty entry, a box index that is not its position, a region with
    // records of its own) or when writing fails.
    bool Save(const char* path, int32_t version,
              RegionSaveForm form = RegionSaveForm::FileText) const;
    // As Save, into a file the caller has begun (VAtomicFile::Begin with its own flags, or
    // BeginStream), which is committed, or discarded on failure; the caller can then ask it
    // about links and in-place writes.
    bool SaveTo(VAtomicFile& file, int32_t version,
                RegionSaveForm form = RegionSaveForm::FileText) const;
    // The bytes Save in the file's own version with FileText writes, into bytes (for a file
    // inside a package). False, with GetLastError set, when no whole file was read, or for
    // Save's refusals of that version.
    bool SaveFileText(std::vector<uint8_t>& bytes) const;

    // Append a record the document then owns, keeping the lists' invariants: a region also
    // goes into typeZeroRegions or typeOneRegions by its type; a box gets its index. False,
    // with the record not taken, when the lists cannot grow.
    bool AddRegion(Region* region);
    bool AddTransportBox(TransportBox* box);
    bool AddGuildBuilding(GuildBuilding* building);

    // The outcome of the last Load, ReadRecord or Save: the error, the 1-based line of the
    // file it concerns (0 when none applies, as for every Save error) and a one-line English
    // description in the code page, which may quote the file's text ("" after a success).
    RegionError GetLastError() const { return lastError; }
    int32_t GetLastErrorLine() const { return lastErrorLine; }
    const char* GetLastErrorText() const { return lastErrorText; }
    // The version number the last Load read from its file, also one it refused; 0 when it
    // read none.
    int32_t GetFileVersion() const { return fileVersion; }
    // The numbers the last Load could not read or read as not finite, in file order (see
    // RegionWarning); also those of records a failure dropped. A warning that finds no
    // memory is not kept.
    const VVector<RegionWarning>& GetLoadWarnings() const { return loadWarnings; }
    // What the last Load kept of its file for Save in the file's own version (see
    // regionsource.h); null before a Load, or after one that read no version it knows.
    const RegionSource* GetSource() const { return source; }

    int32_t headerValue; // document: the integer after the version (version 4 on), else 0
    VWString name;       // region: its name
    int32_t type;        // region: 0 and 1 have lists of their own
    VVector<Vector3> points;
    VVector<Region*> allRegions; // owning, file order
    VVector<Region*> typeZeroRegions;
    VVector<Region*> typeOneRegions;
    VVector<TransportBox*> transportBoxes;  // owning, box i has index i
    VVector<GuildBuilding*> guildBuildings; // owning

private:
    friend class RegionReader;
    friend class RegionWriter;

    void ClearError() const;
    void SetError(RegionError error, int32_t line, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    void CopyError(const Region& from) const;

    int32_t fileVersion;
    VVector<RegionWarning> loadWarnings;
    RegionSource* source; // owned
    mutable RegionError lastError;
    mutable int32_t lastErrorLine;
    mutable VString lastErrorText;
};

// Whether each coordinate of p is finite: a file may hold "nan" or "inf", which Load keeps.
bool IsFinitePoint(const Vector3& p);
// True when a point of region has a coordinate that is infinite or not a number: such a
// region has no outline to draw, measure or hit.
bool RegionHasNonFinitePoint(const Region& region);
// The smallest and largest x, y and z over the points whose coordinates are all finite;
// false, with low and high untouched, when no point is.
bool FinitePointRange(const VVector<Vector3>& points, Vector3* low, Vector3* high);

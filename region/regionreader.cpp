// The layout of region.clt (UTF-16 little-endian text with the byte-order mark FF FE), read
// through VWScriptFile's tokens:
//
//   version V                          V from 1 to 8, on the line of the key
//   headerValue                        only from version 4
//   [region] name type n               the key from version 2; n on the line of type
//   x y z  (n times)                   x on any line, y and z on its line
//   [trans] A B C D E                  B from 3, C from 5, D from 6, E from 7, on A's line
//   vectorB, vectorC, vectorA          three points
//   [GuildBuilding] A B C              B and C on A's line
//   vectorA, vectorB, vectorC          three points
//
// Version 1 has no keys: every record is a region. Keys match without regard to case.
#include "region/regionreader.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "include/vfileimage.h"
#include "include/vwchar.h"
#include "include/vwscriptfile.h"
#include "region/regionformat.h"
#include "region/regionsource.h"

namespace {

// The 1-based line the script file's cursor stands on.
int32_t CurrentLine(const VWScriptFile& file) {
    return file.GetLineCount() + 1;
}

enum class Field { Read, LineEnded, TextEnded, TooLong };

// One GetNextToken, telling why it failed.
Field NextToken(VWScriptFile& file, bool crossLine) {
    if (file.GetNextToken(crossLine)) return Field::Read;
    if (file.IsAtEnd()) return Field::TextEnded;
    return crossLine ? Field::TooLong : Field::LineEnded;
}

bool IsCSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool IsDigit(char16_t c, bool hex) {
    return (c >= u'0' && c <= u'9') ||
           (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
}

// Whether text, lower-cased in ASCII, begins with word; moves past it when it does.
bool SkipWord(const char16_t*& text, const char* word) {
    const char16_t* p = text;
    for (; *word; ++word, ++p)
        if ((*p | 0x20) != *word) return false;
    text = p;
    return true;
}

// Whether the number readers consume the whole token: white space, a sign and decimal digits
// for an integer; for a decimal, what strtof reads (decimal or hexadecimal digits with a
// point and an exponent, inf, infinity, nan, nan(...)).
bool IsWholeNumberSlow(const char16_t* text, bool integer) {
    const char16_t* p = text;
    while (IsCSpace(*p))
        ++p;
    if (*p == u'+' || *p == u'-') ++p;
    if (integer) {
        if (!IsDigit(*p, false)) return false;
        while (IsDigit(*p, false))
            ++p;
        return *p == 0;
    }
    if (SkipWord(p, "infinity") || SkipWord(p, "inf")) return *p == 0;
    if (SkipWord(p, "nan")) {
        if (*p == u'(') {
            while (*p && *p != u')')
                ++p;
            if (*p == u')') ++p;
        }
        return *p == 0;
    }
    const bool hex = p[0] == u'0' && (p[1] == u'x' || p[1] == u'X');
    if (hex) p += 2;
    bool digits = false;
    while (IsDigit(*p, hex)) {
        ++p;
        digits = true;
    }
    if (*p == u'.') {
        ++p;
        while (IsDigit(*p, hex)) {
            ++p;
            digits = true;
        }
    }
    if (!digits) return false;
    if (*p == (hex ? u'p' : u'e') || *p == (hex ? u'P' : u'E')) {
        ++p;
        if (*p == u'+' || *p == u'-') ++p;
        if (!IsDigit(*p, false)) return false;
        while (IsDigit(*p, false))
            ++p;
    }
    return *p == 0;
}

// IsWholeNumberSlow with the common case, [-]digits[.digits], first and inline: every
// number of a file passes here.
inline bool IsWholeNumber(const char16_t* text, bool integer) {
    const char16_t* p = text + (*text == u'-');
    const char16_t* first = p;
    while (uint32_t(*p - u'0') < 10)
        ++p;
    if (p != first) {
        if (*p == 0) return true;
        if (!integer && *p == u'.') {
            ++p;
            while (uint32_t(*p - u'0') < 10)
                ++p;
            if (*p == 0) return true;
        }
    }
    return IsWholeNumberSlow(text, integer);
}

// Whether units[0, count) is a plain integer, [-]digits with at most 9 digits; then value is
// what VWToI gives for it.
inline bool ReadPlainInt(const char16_t* units, int32_t count, int32_t& value) {
    const bool negative = count > 0 && units[0] == u'-';
    const int32_t first = negative;
    if (count == first || count - first > 9) return false;
    int32_t v = 0;
    for (int32_t i = first; i < count; ++i) {
        const uint32_t d = uint32_t(units[i] - u'0');
        if (d >= 10) return false;
        v = v * 10 + int32_t(d);
    }
    value = negative ? -v : v;
    return true;
}

// Opens the script file by path as VWScriptFile::Open(path) does, through a file image of
// its own, so that an empty file and a missing byte-order mark can be told from a file that
// cannot be opened. Returns the error (None when the text is loaded); *why gets the image's
// reason when it could not be loaded.
RegionError OpenScript(VWScriptFile& file, const char* path, VFileError* why) {
    // The general allocator rather than the temporary arena, so that the script file takes the
    // bytes over instead of copying them.
    VFileImage image;
    if (!image.Open("", path, VF_READ | VF_BINARY)) {
        *why = image.LastError();
        switch (why->failure) {
        case VFileFailure::Empty:
            return RegionError::Empty;
        case VFileFailure::OutOfMemory:
            return RegionError::OutOfMemory;
        default:
            return RegionError::CannotOpen;
        }
    }
    if (!file.Open(image)) {
        // With the mark in place only a copy of the text can have failed.
        const uint8_t* data = image.GetData();
        const bool mark = image.GetLength() >= 2 && data && data[0] == 0xFF && data[1] == 0xFE;
        return mark ? RegionError::OutOfMemory : RegionError::NotUtf16;
    }
    return RegionError::None;
}

const char* const kPointAxes[3] = {"x", "y", "z"};
const char* const kVectorA[3] = {"vectorA.x", "vectorA.y", "vectorA.z"};
const char* const kVectorB[3] = {"vectorB.x", "vectorB.y", "vectorB.z"};
const char* const kVectorC[3] = {"vectorC.x", "vectorC.y", "vectorC.z"};

} // namespace

RegionReader::RegionReader(VWScriptFile& file, int32_t version, Region* warningsTo,
                           VVector<RegionFieldToken>* fields)
    : file_(file), version_(version), warningsTo_(warningsTo), fields_(fields) {}

void RegionReader::MarkField(bool read) {
    // A missing field stands where the token it repeats ends.
    const uint32_t end = uint32_t(file_.GetTokenEndOffset());
    fields_->push_back({read ? uint32_t(file_.GetTokenOffset()) : end, end, read});
}

void RegionReader::Check(bool read, bool integer, const Place& place) {
    if (warningsTo_ && !(read && IsWholeNumber(file_.GetToken(), integer)))
        Note(read, false, place);
}

float RegionReader::Keep(float value, const Place& place) {
    if (warningsTo_ && !std::isfinite(value)) [[unlikely]]
        Note(true, true, place);
    return value;
}

void RegionReader::Note(bool read, bool nonFinite, const Place& place) {
    const char16_t* token = file_.GetToken();
    RegionWarning w;
    w.line = CurrentLine(file_);
    w.column = read ? file_.GetTokenColumn() : file_.GetCursorColumn();
    w.kind = place.kind;
    w.record = place.record;
    w.field = place.field;
    w.point = place.point;
    w.missing = !read;
    w.nonFinite = nonFinite;
    int n = 0;
    if (read)
        for (; n < RegionWarning::TOKEN_UNITS - 1 && token[n]; ++n)
            w.token[n] = token[n];
    w.token[n] = 0;
    warningsTo_->loadWarnings.push_back(w); // a warning without memory is dropped
}

// A plain number needs neither the check nor the general conversion: it is whole and finite.
int32_t RegionReader::ReadInt(bool crossLine, const Place& place) {
    const bool read = file_.GetNextToken(crossLine);
    Mark(read);
    int32_t value;
    if (read && ReadPlainInt(file_.GetTokenUnits(), file_.GetTokenLength(), value)) [[likely]]
        return value;
    Check(read, true, place);
    return VWToI(file_.GetToken());
}

float RegionReader::ReadFloat(bool crossLine, const Place& place) {
    const bool read = file_.GetNextToken(crossLine);
    Mark(read);
    return ConvertFloat(read, place);
}

float RegionReader::ConvertFloat(bool read, const Place& place) {
    float value;
    if (read && file_.GetTokenAsPlainDecimal(value)) [[likely]]
        return value;
    Check(read, false, place);
    value = file_.GetTokenAsFloat();
    return read ? Keep(value, place) : value;
}

// A point of a transport box or guild building, unchecked as their other fields are.
Vector3 RegionReader::ReadPoint(RegionRecordKind kind, int32_t record, const char* const axes[3]) {
    Vector3 p;
    p.x = ReadFloat(true, {kind, record, axes[0], -1});
    p.y = ReadFloat(false, {kind, record, axes[1], -1});
    p.z = ReadFloat(false, {kind, record, axes[2], -1});
    return p;
}

int32_t RegionReader::ReadHeaderValue() {
    if (!RegionVersionHasHeaderValue(version_)) return 0;
    return ReadInt(true, {RegionRecordKind::Document, 0, "headerValue", -1});
}

bool TransportBox::ReadRecord(VWScriptFile& file, int32_t version) {
    return RegionReader(file, version, nullptr).ReadTransportBox(*this, 0);
}

bool GuildBuilding::ReadRecord(VWScriptFile& file, int32_t version) {
    return RegionReader(file, version, nullptr).ReadGuildBuilding(*this, 0);
}

bool Region::ReadRecord(VWScriptFile& file, int32_t version) {
    return RegionReader(file, version, nullptr).ReadRegion(*this, 0);
}

bool RegionReader::ReadTransportBox(TransportBox& box, int32_t index) {
    if (RegionVersionHasKeys(version_) && !TakeKey(TRANS_KEY)) return false;
    const RegionRecordKind kind = RegionRecordKind::TransportBox;
    box.valueA = ReadInt(true, {kind, index, "valueA", -1});
    for (const RegionBoxField& f : g_RegionBoxLaterFields)
        box.*f.field =
            version_ >= f.fromVersion ? ReadInt(false, {kind, index, f.name, -1}) : f.absentValue;
    box.vectorB = ReadPoint(kind, index, kVectorB);
    box.vectorC = ReadPoint(kind, index, kVectorC);
    box.vectorA = ReadPoint(kind, index, kVectorA);
    return true;
}

bool RegionReader::ReadGuildBuilding(GuildBuilding& building, int32_t index) {
    if (RegionVersionHasKeys(version_) && !TakeKey(GUILD_KEY)) return false;
    const RegionRecordKind kind = RegionRecordKind::GuildBuilding;
    building.valueA = ReadInt(true, {kind, index, "valueA", -1});
    building.valueB = ReadInt(false, {kind, index, "valueB", -1});
    building.valueC = ReadInt(false, {kind, index, "valueC", -1});
    building.vectorA = ReadPoint(kind, index, kVectorA);
    building.vectorB = ReadPoint(kind, index, kVectorB);
    building.vectorC = ReadPoint(kind, index, kVectorC);
    return true;
}

bool RegionReader::ReadRegion(Region& region, int32_t index) {
    region.ClearError();
    if (RegionVersionHasKeys(version_) && !TakeKey(REGION_KEY)) {
        region.SetError(RegionError::TruncatedRecord, CurrentLine(file_),
                        "line %d: the text ends before a [region] record", CurrentLine(file_));
        return false;
    }
    // Unchecked on purpose: a failed read leaves the token read before as the name.
    Mark(file_.GetNextToken(true));
    region.name = file_.GetToken();
    // The name's units in the text: the token's own, inside its quotes if any. A name that is
    // not the whole token (it holds a zero unit, or the read failed at a too long token) is
    // still those units, as far as it goes.
    if (file_.GetTokenOffset() >= 0) {
        const char16_t first = file_.GetText()[file_.GetTokenOffset()];
        nameAt_ = uint32_t(file_.GetTokenOffset()) + (first == u'"' || first == u'(');
    }
    const int32_t line = CurrentLine(file_);
    const RegionRecordKind kind = RegionRecordKind::Region;
    region.type = ReadInt(true, {kind, index, "type", -1});
    const int32_t count = ReadInt(false, {kind, index, "point count", -1});
    // Points are appended one at a time and the text must hold each, so a count larger than
    // the text allocates nothing for itself and ends at the end of the text. They gather in
    // the reader's own list, so that the region's is allocated once, to its size.
    points_.clear();
    for (int32_t i = 0; i < count; ++i) {
        // x on any line, y and z on its line; a value missing from the line takes the value
        // of the token before it, as the number readers re-convert that token.
        float v[3];
        Field f = NextToken(file_, true);
        for (int axis = 0; axis < 3 && f != Field::TextEnded && f != Field::TooLong; ++axis) {
            if (axis > 0) f = NextToken(file_, false);
            if (f == Field::TextEnded) break;
            const Place place{kind, index, kPointAxes[axis], i};
            Mark(f == Field::Read);
            v[axis] = f == Field::Read ? ConvertFloat(true, place) : v[axis - 1];
            if (f != Field::Read) Check(false, false, place);
            f = Field::Read;
        }
        if (f != Field::Read) {
            TakePoints(region); // as far as they go
            const VString shown = RegionTextExcerpt(region.name, region.name.GetLength());
            if (f == Field::TooLong)
                region.SetError(RegionError::TokenTooLong, CurrentLine(file_),
                                "line %d: a token of more than %d characters in the points of "
                                "region \"%s\" (line %d)",
                                CurrentLine(file_), REGION_MAX_TOKEN_CHARS,
                                static_cast<const char*>(shown), line);
            else
                region.SetError(RegionError::TruncatedRecord, line,
                                "line %d: region \"%s\" declares %d points, the text ends after %d",
                                line, static_cast<const char*>(shown), count, i);
            return false;
        }
        if (!points_.push_back({v[0], v[1], v[2]})) break;
    }
    const bool all = points_.size() == uint32_t(count > 0 ? count : 0);
    if (TakePoints(region) && all) return true;
    region.SetError(
        RegionError::OutOfMemory, line,
        "line %d: not enough memory for the points of region \"%s\"", line,
        static_cast<const char*>(RegionTextExcerpt(region.name, region.name.GetLength())));
    return false;
}

bool RegionReader::TakePoints(Region& region) {
    const uint32_t n = points_.size();
    if (n == 0) return true;
    if (region.points.empty()) {
        VVector<Vector3> exact(n, Vector3{0, 0, 0});
        if (exact.size() != n) return false;
        std::memcpy(exact.data(), points_.data(), n * sizeof(Vector3));
        region.points = static_cast<VVector<Vector3>&&>(exact);
        return true;
    }
    for (const Vector3& p : points_)
        if (!region.points.push_back(p)) return false;
    return true;
}

bool RegionReader::TakeKey(const char16_t* key) {
    if (!keyPeeked_) return file_.MatchToken(key);
    keyPeeked_ = false;
    return file_.GetNextToken(true);
}

bool RegionReader::ReadRecordInto(Region& doc, RegionSource& source, bool isRegion, bool isTrans) {
    const int32_t line = CurrentLine(file_);
    // Load has peeked the key (in version 1 the name), the record's first token.
    const uint32_t begin = uint32_t(file_.GetTokenOffset());
    keyPeeked_ = RegionVersionHasKeys(version_);
    bool kept = true; // a source without room for a record is dropped after the load
    if (isRegion) {
        Region* region = new (std::nothrow) Region;
        if (!region) {
            doc.SetError(RegionError::OutOfMemory, line, "line %d: not enough memory for a region",
                         line);
            return false;
        }
        if (!ReadRegion(*region, int32_t(doc.allRegions.size()))) {
            doc.CopyError(*region);
            delete region;
            return false;
        }
        if (!doc.AddRegion(region)) {
            delete region;
            doc.SetError(RegionError::OutOfMemory, line, "line %d: not enough memory for a region",
                         line);
            return false;
        }
        const RegionSource::RegionEntry entry{
            region,
            begin,
            uint32_t(file_.GetTokenEndOffset()),
            nameAt_,
            uint32_t(region->name.GetLength()),
            region->type,
            region->points.size(),
            RegionSource::PointsHash(region->points.data(), region->points.size())};
        kept = source.regions.push_back(entry);
        if (!kept) source.keptAll = false;
        return true;
    }
    // Load has peeked the key, so these reads cannot fail.
    if (isTrans) {
        TransportBox* box = new (std::nothrow) TransportBox;
        if (box && ReadTransportBox(*box, int32_t(doc.transportBoxes.size())) &&
            doc.AddTransportBox(box)) {
            kept = source.boxes.push_back(
                {box, begin, uint32_t(file_.GetTokenEndOffset()), RegionSource::ValuesOf(*box)});
            if (!kept) source.keptAll = false;
            return true;
        }
        delete box;
    } else {
        GuildBuilding* building = new (std::nothrow) GuildBuilding;
        if (building && ReadGuildBuilding(*building, int32_t(doc.guildBuildings.size())) &&
            doc.AddGuildBuilding(building)) {
            kept = source.buildings.push_back(
                {building, begin, uint32_t(file_.GetTokenEndOffset()), *building});
            if (!kept) source.keptAll = false;
            return true;
        }
        delete building;
    }
    doc.SetError(RegionError::OutOfMemory, line, "line %d: not enough memory for a %s record", line,
                 isTrans ? "[trans]" : "[GuildBuilding]");
    return false;
}

bool Region::Load(const char* path) {
    return RegionReader::Load(*this, path);
}

bool RegionReader::Load(Region& doc, const char* path) {
    doc.ClearError();
    doc.fileVersion = 0;
    doc.loadWarnings.clear();
    delete doc.source;
    doc.source = nullptr;
    if (!path) path = "";
    // The source keeps the script file, and with it the text, for saving the file's own text
    // again. It is the document's once the version is known to be one the reader reads; the
    // records a failure leaves stay with theirs (for the warnings), marked incomplete.
    std::unique_ptr<RegionSource> made(new (std::nothrow) RegionSource);
    if (!made) {
        doc.SetError(RegionError::OutOfMemory, 0, "not enough memory to read the file \"%s\"",
                     path);
        return false;
    }
    VWScriptFile& file = made->file;
    VFileError why;
    switch (OpenScript(file, path, &why)) {
    case RegionError::None:
        break;
    case RegionError::Empty:
        doc.SetError(RegionError::Empty, 0, "the file \"%s\" is empty", path);
        return false;
    case RegionError::NotUtf16:
        doc.SetError(RegionError::NotUtf16, 0,
                     "the file \"%s\" is not UTF-16 text (no byte-order mark FF FE)", path);
        return false;
    case RegionError::OutOfMemory:
        doc.SetError(RegionError::OutOfMemory, 0, "not enough memory to read the file \"%s\"",
                     path);
        return false;
    default:
        doc.SetError(RegionError::CannotOpen, 0, "cannot open or read the file \"%s\": %s", path,
                     VFileErrorText(why));
        return false;
    }

    if (!file.MatchToken(u"version")) {
        doc.SetError(RegionError::NoVersion, 0, "the text holds no \"version\"");
        return false;
    }
    const int32_t versionLine = CurrentLine(file);
    if (!file.GetNextToken(false)) {
        doc.SetError(RegionError::NoVersion, versionLine,
                     "line %d: no version number after \"version\"", versionLine);
        return false;
    }
    const int32_t version = VWToI(file.GetToken());
    doc.fileVersion = version;
    if (!RegionVersionKnown(version)) {
        doc.SetError(RegionError::VersionOutOfRange, versionLine,
                     "line %d: version %d is not one of %d to %d", versionLine, version,
                     Region::MIN_VERSION, Region::MAX_VERSION);
        return false;
    }
    RegionSource& source = *made.release();
    doc.source = &source;
    source.version = version;
    RegionReader reader(file, version, &doc);
    const int32_t versionAt = file.GetTokenOffset();
    doc.headerValue = reader.ReadHeaderValue();
    source.headerValue = doc.headerValue;
    if (file.GetTokenOffset() != versionAt) source.headerValueAt = file.GetTokenOffset();
    source.headerValueEnd = uint32_t(file.GetTokenEndOffset());
    source.headerEnd = source.headerValueEnd;

    for (;;) {
        if (!file.PeekNextToken(true)) {
            // The same read again, leaving the cursor where it stopped: at the end of the text,
            // or on a token too long to be read, which would silently drop the rest.
            file.GetNextToken(true);
            if (file.IsAtEnd()) {
                source.complete = source.keptAll;
                break;
            }
            doc.SetError(RegionError::TokenTooLong, CurrentLine(file),
                         "line %d: a token of more than %d characters where a record should "
                         "begin",
                         CurrentLine(file), REGION_MAX_TOKEN_CHARS);
            return false;
        }
        const char16_t* key = file.GetToken();
        const bool isRegion = !RegionVersionHasKeys(version) || VWcsICmp(key, REGION_KEY) == 0;
        const bool isTrans = !isRegion && VWcsICmp(key, TRANS_KEY) == 0;
        const bool isGuild = !isRegion && !isTrans && VWcsICmp(key, GUILD_KEY) == 0;
        if (!isRegion && !isTrans && !isGuild) {
            file.GetNextToken(true); // onto the key's line
            doc.SetError(RegionError::UnknownRecordKey, CurrentLine(file),
                         "line %d: unknown record key \"%s\"", CurrentLine(file),
                         static_cast<const char*>(RegionTextExcerpt(file.GetToken(), 40)));
            return false;
        }
        if (!reader.ReadRecordInto(doc, source, isRegion, isTrans)) return false;
    }
    return true;
}

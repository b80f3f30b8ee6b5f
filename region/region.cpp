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
#include "region/region.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "include/vfileimage.h"
#include "include/vfilemodule.h"
#include "include/vfilesys.h"
#include "include/vlog.h"
#include "include/vtextconv.h"
#include "include/vwchar.h"
#include "include/vwscriptfile.h"

static_assert(std::endian::native == std::endian::little,
              "the writer stores char16_t units as they lie in memory");

namespace {

constexpr char16_t kRegionKey[] = u"[region]";
constexpr char16_t kTransKey[] = u"[trans]";
constexpr char16_t kGuildKey[] = u"[GuildBuilding]";
constexpr int32_t kMaxTokenChars = VWScriptFile::MAX_TOKEN_LEN - 1;

// At most `units` units of a wide text, narrowed for a message; longer texts end in "...".
VString Excerpt(const char16_t* text, int units) {
    char16_t cut[64];
    if (units > 60) units = 60;
    int n = 0;
    for (; n < units && text[n]; ++n)
        cut[n] = text[n];
    const bool more = text[n] != 0;
    cut[n] = 0;
    VString out = VToString(cut);
    if (more) out += "...";
    return out;
}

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

// A point of a region: x on any line, y and z on its line. A value missing from the line
// takes the value of the token before it, as the number readers re-convert that token.
// Returns how the x read went, or TextEnded when the text ends before z.
Field ReadCheckedPoint(VWScriptFile& file, Vector3& p) {
    const Field x = NextToken(file, true);
    if (x != Field::Read) return x;
    p.x = file.GetTokenAsFloat();
    Field f = NextToken(file, false);
    if (f == Field::TextEnded) return f;
    p.y = f == Field::Read ? file.GetTokenAsFloat() : p.x;
    f = NextToken(file, false);
    if (f == Field::TextEnded) return f;
    p.z = f == Field::Read ? file.GetTokenAsFloat() : p.y;
    return Field::Read;
}

// A point of a transport box or guild building, unchecked as their other fields are.
Vector3 ReadPoint(VWScriptFile& file) {
    Vector3 p;
    p.x = file.GetNextTokenAsFloat(true);
    p.y = file.GetNextTokenAsFloat(false);
    p.z = file.GetNextTokenAsFloat(false);
    return p;
}

} // namespace

const char* RegionErrorName(RegionError error) {
    switch (error) {
    case RegionError::None:
        return "no error";
    case RegionError::CannotOpen:
        return "cannot open";
    case RegionError::Empty:
        return "empty file";
    case RegionError::NotUtf16:
        return "not UTF-16";
    case RegionError::NoVersion:
        return "no version";
    case RegionError::VersionOutOfRange:
        return "version out of range";
    case RegionError::UnknownRecordKey:
        return "unknown record key";
    case RegionError::TruncatedRecord:
        return "truncated record";
    case RegionError::TokenTooLong:
        return "token too long";
    case RegionError::VersionCannotHold:
        return "version cannot hold the document";
    case RegionError::NameNotWritable:
        return "name not writable";
    case RegionError::InconsistentDocument:
        return "inconsistent document";
    case RegionError::CannotWrite:
        return "cannot write";
    }
    return "unknown error";
}

// ---------------------------------------------------------------------------------------
// Records and document

Region::Region()
    : headerValue(0), type(0), fileVersion(0), lastError(RegionError::None), lastErrorLine(0) {}

Region::~Region() {
    for (Region* region : allRegions)
        delete region;
    for (TransportBox* box : transportBoxes)
        delete box;
    for (GuildBuilding* building : guildBuildings)
        delete building;
}

bool Region::AddRegion(Region* region) {
    if (!region || !allRegions.push_back(region)) return false;
    VVector<Region*>* byType = region->type == 0   ? &typeZeroRegions
                               : region->type == 1 ? &typeOneRegions
                                                   : nullptr;
    if (byType && !byType->push_back(region)) {
        allRegions.erase(allRegions.end() - 1);
        return false;
    }
    return true;
}

bool Region::AddTransportBox(TransportBox* box) {
    if (!box) return false;
    box->index = int32_t(transportBoxes.size());
    return transportBoxes.push_back(box);
}

bool Region::AddGuildBuilding(GuildBuilding* building) {
    return building && guildBuildings.push_back(building);
}

void Region::ClearError() const {
    lastError = RegionError::None;
    lastErrorLine = 0;
    lastErrorText.Empty();
}

void Region::SetError(RegionError error, int32_t line, const char* format, ...) const {
    lastError = error;
    lastErrorLine = line;
    va_list args;
    va_start(args, format);
    lastErrorText.FormatV(format, args);
    va_end(args);
}

void Region::CopyError(const Region& from) const {
    lastError = from.lastError;
    lastErrorLine = from.lastErrorLine;
    lastErrorText = from.lastErrorText;
}

// ---------------------------------------------------------------------------------------
// Reader

bool TransportBox::ReadRecord(VWScriptFile& file, int32_t version) {
    if (version >= 2 && !file.MatchToken(kTransKey)) return false;
    valueA = file.GetNextTokenAsInt(true);
    valueB = version >= 3 ? file.GetNextTokenAsInt(false) : 1;
    valueC = version >= 5 ? file.GetNextTokenAsInt(false) : 1;
    valueD = version >= 6 ? file.GetNextTokenAsInt(false) : 0;
    valueE = version >= 7 ? file.GetNextTokenAsInt(false) : 0;
    vectorB = ReadPoint(file);
    vectorC = ReadPoint(file);
    vectorA = ReadPoint(file);
    return true;
}

bool GuildBuilding::ReadRecord(VWScriptFile& file, int32_t version) {
    if (version >= 2 && !file.MatchToken(kGuildKey)) return false;
    valueA = file.GetNextTokenAsInt(true);
    valueB = file.GetNextTokenAsInt(false);
    valueC = file.GetNextTokenAsInt(false);
    vectorA = ReadPoint(file);
    vectorB = ReadPoint(file);
    vectorC = ReadPoint(file);
    return true;
}

bool Region::ReadRecord(VWScriptFile& file, int32_t version) {
    ClearError();
    if (version >= 2 && !file.MatchToken(kRegionKey)) {
        SetError(RegionError::TruncatedRecord, CurrentLine(file),
                 "line %d: the text ends before a [region] record", CurrentLine(file));
        return false;
    }
    // Unchecked on purpose: a failed read leaves the token read before as the name.
    file.GetNextToken(true);
    name = file.GetToken();
    const int32_t line = CurrentLine(file);
    type = file.GetNextTokenAsInt(true);
    const int32_t count = file.GetNextTokenAsInt(false);
    // Points are appended one at a time and the text must hold each, so a count larger than
    // the text allocates nothing for itself and ends at the end of the text.
    for (int32_t i = 0; i < count; ++i) {
        Vector3 p;
        const Field f = ReadCheckedPoint(file, p);
        if (f != Field::Read) {
            const VString shown = Excerpt(name, name.GetLength());
            if (f == Field::TooLong)
                SetError(RegionError::TokenTooLong, CurrentLine(file),
                         "line %d: a token of more than %d characters in the points of region "
                         "\"%s\" (line %d)",
                         CurrentLine(file), kMaxTokenChars, static_cast<const char*>(shown), line);
            else
                SetError(RegionError::TruncatedRecord, line,
                         "line %d: region \"%s\" declares %d points, the text ends after %d", line,
                         static_cast<const char*>(shown), count, i);
            return false;
        }
        if (!points.push_back(p)) {
            SetError(RegionError::CannotOpen, line,
                     "line %d: not enough memory for the points of region \"%s\"", line,
                     static_cast<const char*>(Excerpt(name, name.GetLength())));
            return false;
        }
    }
    return true;
}

namespace {

// Opens the script file by path as VWScriptFile::Open(path) does, through a file image of
// its own, so that an empty file and a missing byte-order mark can be told from a file that
// cannot be opened. Returns the error; None when the text is loaded.
RegionError OpenScript(VWScriptFile& file, const char* path) {
    VFileImage image;
    if (!image.Open("", path, VF_READ | VF_BINARY | VF_TEMP_BUFFER)) {
        char full[MAX_PATH_LEN];
        VMakeFullPathIn(full, "", path);
        VSysFileInfo info;
        if (full[0] && VSysPathInfo(full, &info) && !info.isDirectory && info.size == 0)
            return RegionError::Empty;
        return RegionError::CannotOpen;
    }
    if (!file.Open(&image)) {
        const uint8_t* data = image.GetData();
        const bool mark = image.GetLength() >= 2 && data && data[0] == 0xFF && data[1] == 0xFE;
        return mark ? RegionError::CannotOpen : RegionError::NotUtf16;
    }
    return RegionError::None;
}

} // namespace

bool Region::ReadRecordInto(VWScriptFile& file, int32_t version, bool isRegion, bool isTrans) {
    const int32_t line = CurrentLine(file);
    if (isRegion) {
        Region* region = new Region;
        if (!region) {
            SetError(RegionError::CannotOpen, line, "line %d: not enough memory for a region",
                     line);
            return false;
        }
        if (!region->ReadRecord(file, version)) {
            CopyError(*region);
            delete region;
            return false;
        }
        if (!AddRegion(region)) {
            delete region;
            SetError(RegionError::CannotOpen, line, "line %d: not enough memory for a region",
                     line);
            return false;
        }
        return true;
    }
    // Load has peeked the key, so these ReadRecords cannot fail.
    if (isTrans) {
        TransportBox* box = new TransportBox;
        if (box && box->ReadRecord(file, version) && AddTransportBox(box)) return true;
        delete box;
    } else {
        GuildBuilding* building = new GuildBuilding;
        if (building && building->ReadRecord(file, version) && AddGuildBuilding(building))
            return true;
        delete building;
    }
    SetError(RegionError::CannotOpen, line, "line %d: not enough memory for a %s record", line,
             isTrans ? "[trans]" : "[GuildBuilding]");
    return false;
}

bool Region::Load(const char* path) {
    ClearError();
    fileVersion = 0;
    if (!path) path = "";
    VWScriptFile file;
    switch (OpenScript(file, path)) {
    case RegionError::None:
        break;
    case RegionError::Empty:
        SetError(RegionError::Empty, 0, "the file \"%s\" is empty", path);
        return false;
    case RegionError::NotUtf16:
        SetError(RegionError::NotUtf16, 0,
                 "the file \"%s\" is not UTF-16 text (no byte-order mark FF FE)", path);
        return false;
    default:
        SetError(RegionError::CannotOpen, 0, "cannot open or read the file \"%s\"", path);
        return false;
    }

    if (!file.MatchToken(u"version")) {
        SetError(RegionError::NoVersion, 0, "the text holds no \"version\"");
        return false;
    }
    const int32_t versionLine = CurrentLine(file);
    if (!file.GetNextToken(false)) {
        SetError(RegionError::NoVersion, versionLine,
                 "line %d: no version number after \"version\"", versionLine);
        return false;
    }
    const int32_t version = VWToI(file.GetToken());
    fileVersion = version;
    if (version < MIN_VERSION || version > MAX_VERSION) {
        SetError(RegionError::VersionOutOfRange, versionLine,
                 "line %d: version %d is not one of %d to %d", versionLine, version, MIN_VERSION,
                 MAX_VERSION);
        return false;
    }
    headerValue = version >= 4 ? file.GetNextTokenAsInt(true) : 0;

    for (;;) {
        if (!file.PeekNextToken(true)) {
            // The same read again, leaving the cursor where it stopped: at the end of the text,
            // or on a token too long to be read, which would silently drop the rest.
            file.GetNextToken(true);
            if (file.IsAtEnd()) break;
            SetError(RegionError::TokenTooLong, CurrentLine(file),
                     "line %d: a token of more than %d characters where a record should begin",
                     CurrentLine(file), kMaxTokenChars);
            return false;
        }
        const char16_t* key = file.GetToken();
        const bool isRegion = version == 1 || VWcsICmp(key, kRegionKey) == 0;
        const bool isTrans = !isRegion && VWcsICmp(key, kTransKey) == 0;
        const bool isGuild = !isRegion && !isTrans && VWcsICmp(key, kGuildKey) == 0;
        if (!isRegion && !isTrans && !isGuild) {
            file.GetNextToken(true); // onto the key's line
            SetError(RegionError::UnknownRecordKey, CurrentLine(file),
                     "line %d: unknown record key \"%s\"", CurrentLine(file),
                     static_cast<const char*>(Excerpt(file.GetToken(), 40)));
            return false;
        }
        if (!ReadRecordInto(file, version, isRegion, isTrans)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Writer

namespace {

bool IsSeparator(char16_t c) {
    return c <= 32 || c == u',' || c == u';';
}

enum class NameForm { Plain, DoubleQuoted, Parenthesized, Unwritable };

// How a name must be written to read back as itself: plain unless it is empty, holds a
// separator or would begin a quoted token or a comment; then in double quotes, or in
// parentheses when it holds a double quote. A zero character ends every token early, and
// tokens hold at most 2047 characters.
NameForm ChooseNameForm(const VWString& name) {
    const int n = name.GetLength();
    if (n > kMaxTokenChars) return NameForm::Unwritable;
    const char16_t* s = name;
    bool quote = false, paren = false, needsQuotes = n == 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] == 0) return NameForm::Unwritable;
        needsQuotes = needsQuotes || IsSeparator(s[i]);
        quote = quote || s[i] == u'"';
        paren = paren || s[i] == u')';
    }
    if (n > 0 && (s[0] == u'"' || s[0] == u'(')) needsQuotes = true;
    if (n > 1 && s[0] == u'/' && (s[1] == u'/' || s[1] == u'*')) needsQuotes = true;
    if (!needsQuotes) return NameForm::Plain;
    if (!quote) return NameForm::DoubleQuoted;
    return paren ? NameForm::Unwritable : NameForm::Parenthesized;
}

// Writes a float that reads back to the same float: map coordinates mostly have a few
// decimals, found by trying 0 to 4 of them (the scaled value is exact in double, the digits
// and the power of ten exact in float, so one float division shows whether the reader's
// correctly rounded conversion gives v back); anything else goes to std::to_chars, the
// shortest form. Returns the end of the text; needs 16 characters of room.
char* FormatFloat(char* at, char* end, float v) {
    static const float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f};
    const float magnitude = std::fabs(v);
    if (magnitude < 1e6f) {
        for (int k = 0; k < 5; ++k) {
            const double scaled = std::nearbyint(double(magnitude) * double(kPowers[k]));
            if (scaled >= double(1 << 24)) break;
            if (float(scaled) / kPowers[k] != magnitude) continue;
            if (std::signbit(v)) *at++ = '-';
            char digits[16];
            char* d = std::to_chars(digits, digits + sizeof digits, uint32_t(scaled)).ptr;
            const int count = int(d - digits);
            if (k > 0 && count <= k) { // 0.0xyz: leading zeros after the point
                *at++ = '0';
                *at++ = '.';
                for (int z = count; z < k; ++z)
                    *at++ = '0';
                return std::copy(digits, d, at);
            }
            at = std::copy(digits, d - k, at);
            if (k > 0) {
                *at++ = '.';
                at = std::copy(d - k, d, at);
            }
            return at;
        }
    }
    return std::to_chars(at, end, v).ptr;
}

// Buffered UTF-16 little-endian output to a C stream; keeps the first failure.
class TextWriter {
public:
    explicit TextWriter(std::FILE* stream) : stream_(stream) {}

    void Unit(char16_t c) {
        if (used_ == kUnits) Flush();
        buffer_[used_++] = c;
    }
    // ASCII text of at most kUnits characters, widened in one pass.
    void Ascii(const char* text, size_t n) {
        if (n > kUnits - used_) Flush();
        char16_t* to = buffer_ + used_;
        for (size_t i = 0; i < n; ++i)
            to[i] = char16_t(static_cast<unsigned char>(text[i]));
        used_ += n;
    }
    void Ascii(const char* text) { Ascii(text, strlen(text)); }
    void Wide(const char16_t* text, size_t n) {
        for (size_t i = 0; i < n; ++i)
            Unit(text[i]);
    }
    void Tab() { Unit(u'\t'); }
    void EndLine() { Ascii("\r\n", 2); }
    void Int(int32_t value) {
        char text[16];
        const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
        Ascii(text, size_t(r.ptr - text));
    }
    // A line of three floats, each the shortest decimal that reads back to the same float
    // ("inf", "nan" for those).
    void Point(const Vector3& p) {
        char text[3 * 17 + 2];
        char* at = text;
        const float v[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            at = FormatFloat(at, text + sizeof text, v[i]);
            *at++ = i < 2 ? '\t' : '\r';
        }
        *at++ = '\n';
        Ascii(text, size_t(at - text));
    }
    bool Flush() {
        if (used_ && !failed_)
            failed_ = std::fwrite(buffer_, sizeof(char16_t), used_, stream_) != used_;
        used_ = 0;
        return !failed_;
    }

private:
    static constexpr size_t kUnits = 32768;
    std::FILE* stream_;
    size_t used_ = 0;
    bool failed_ = false;
    char16_t buffer_[kUnits];
};

void WriteName(TextWriter& out, const VWString& name, NameForm form) {
    const char16_t open = form == NameForm::DoubleQuoted ? u'"' : u'(';
    const char16_t close = form == NameForm::DoubleQuoted ? u'"' : u')';
    if (form != NameForm::Plain) out.Unit(open);
    out.Wide(name, size_t(name.GetLength()));
    if (form != NameForm::Plain) out.Unit(close);
}

} // namespace

bool Region::CheckSavable(int32_t version) const {
    if (version < MIN_VERSION || version > MAX_VERSION) {
        SetError(RegionError::VersionOutOfRange, 0, "version %d is not one of %d to %d", version,
                 MIN_VERSION, MAX_VERSION);
        return false;
    }
    if (version < 4 && headerValue != 0) {
        SetError(RegionError::VersionCannotHold, 0,
                 "version %d has no header value, the document's is %d (from version 4)", version,
                 headerValue);
        return false;
    }
    if (version == 1 && (transportBoxes.size() || guildBuildings.size())) {
        SetError(RegionError::VersionCannotHold, 0,
                 "version 1 holds only regions, the document has %u transport boxes and %u "
                 "guild buildings (from version 2)",
                 transportBoxes.size(), guildBuildings.size());
        return false;
    }
    for (uint32_t i = 0; i < allRegions.size(); ++i) {
        const Region* region = allRegions[i];
        if (!region) {
            SetError(RegionError::InconsistentDocument, 0, "region %u is an empty entry", i);
            return false;
        }
        if (region->allRegions.size() || region->transportBoxes.size() ||
            region->guildBuildings.size()) {
            SetError(RegionError::InconsistentDocument, 0, "region %u holds records of its own", i);
            return false;
        }
        if (region->points.size() > uint32_t(INT32_MAX)) {
            SetError(RegionError::VersionCannotHold, 0,
                     "region %u has %u points, more than a file can declare", i,
                     region->points.size());
            return false;
        }
        if (ChooseNameForm(region->name) == NameForm::Unwritable) {
            SetError(RegionError::NameNotWritable, 0,
                     "region %u: its name \"%s\" cannot be written (a zero character, more than "
                     "%d characters, or both '\"' and ')' in a name that needs quotes)",
                     i, static_cast<const char*>(Excerpt(region->name, region->name.GetLength())),
                     kMaxTokenChars);
            return false;
        }
    }
    // The fields a version lacks read back as these defaults.
    struct Absent {
        int32_t TransportBox::*field;
        const char* name;
        int32_t from;
        int32_t value;
    };
    static const Absent absent[] = {
        {&TransportBox::valueB, "valueB", 3, 1},
        {&TransportBox::valueC, "valueC", 5, 1},
        {&TransportBox::valueD, "valueD", 6, 0},
        {&TransportBox::valueE, "valueE", 7, 0},
    };
    for (uint32_t i = 0; i < transportBoxes.size(); ++i) {
        const TransportBox* box = transportBoxes[i];
        if (!box) {
            SetError(RegionError::InconsistentDocument, 0, "transport box %u is an empty entry", i);
            return false;
        }
        if (box->index != int32_t(i)) {
            SetError(RegionError::InconsistentDocument, 0,
                     "transport box %u has index %d; a file numbers boxes by position", i,
                     box->index);
            return false;
        }
        for (const Absent& a : absent) {
            if (version < a.from && box->*a.field != a.value) {
                SetError(RegionError::VersionCannotHold, 0,
                         "transport box %u: %s is %d, version %d cannot write it (it reads back "
                         "as %d; from version %d)",
                         i, a.name, box->*a.field, version, a.value, a.from);
                return false;
            }
        }
    }
    for (uint32_t i = 0; i < guildBuildings.size(); ++i) {
        if (!guildBuildings[i]) {
            SetError(RegionError::InconsistentDocument, 0, "guild building %u is an empty entry",
                     i);
            return false;
        }
    }
    return true;
}

bool Region::WriteText(std::FILE* stream, int32_t version) const {
    TextWriter out(stream);
    out.Unit(u'\xFEFF');
    out.Ascii("version");
    out.Tab();
    out.Int(version);
    out.EndLine();
    if (version >= 4) {
        out.Int(headerValue);
        out.EndLine();
    }
    for (const Region* region : allRegions) {
        if (version >= 2) {
            out.Wide(kRegionKey, strlen("[region]"));
            out.Tab();
        }
        WriteName(out, region->name, ChooseNameForm(region->name));
        out.Tab();
        out.Int(region->type);
        out.Tab();
        out.Int(int32_t(region->points.size()));
        out.EndLine();
        for (const Vector3& p : region->points)
            out.Point(p);
    }
    for (const TransportBox* box : transportBoxes) {
        out.Wide(kTransKey, strlen("[trans]"));
        out.Tab();
        out.Int(box->valueA);
        const int32_t later[] = {box->valueB, box->valueC, box->valueD, box->valueE};
        const int32_t from[] = {3, 5, 6, 7};
        for (int f = 0; f < 4; ++f) {
            if (version >= from[f]) {
                out.Tab();
                out.Int(later[f]);
            }
        }
        out.EndLine();
        out.Point(box->vectorB);
        out.Point(box->vectorC);
        out.Point(box->vectorA);
    }
    for (const GuildBuilding* building : guildBuildings) {
        out.Wide(kGuildKey, strlen("[GuildBuilding]"));
        out.Tab();
        out.Int(building->valueA);
        out.Tab();
        out.Int(building->valueB);
        out.Tab();
        out.Int(building->valueC);
        out.EndLine();
        out.Point(building->vectorA);
        out.Point(building->vectorB);
        out.Point(building->vectorC);
    }
    return out.Flush();
}

bool Region::Save(const char* path, int32_t version) const {
    ClearError();
    bool ok = CheckSavable(version);
    if (ok && (!path || !path[0])) {
        SetError(RegionError::CannotWrite, 0, "no file name to save to");
        ok = false;
    }
    ok = ok && WriteFile(path, version);
    if (!ok && g_pErrLog)
        LogFormat(g_pErrLog, "Region::Save, %s", static_cast<const char*>(lastErrorText));
    return ok;
}

bool Region::WriteFile(const char* path, int32_t version) const {
    // Resolved as Load resolves its path, so that Save and Load of one name meet.
    char full[MAX_PATH_LEN];
    VMakeFullPathIn(full, "", path);
    char temp[MAX_PATH_LEN];
    if (!full[0] || std::snprintf(temp, sizeof temp, "%s.tmp", full) >= int(sizeof temp)) {
        SetError(RegionError::CannotWrite, 0, "the path \"%s\" is empty or too long", path);
        return false;
    }
    std::FILE* stream = VSysOpenFile(temp, "wb");
    if (!stream) {
        SetError(RegionError::CannotWrite, 0, "cannot create the file \"%s\"", temp);
        return false;
    }
    bool written = WriteText(stream, version);
    written = std::fflush(stream) == 0 && written;
    written = std::fclose(stream) == 0 && written;
    if (!written) {
        VSysRemoveFile(temp);
        SetError(RegionError::CannotWrite, 0, "cannot write the file \"%s\"", temp);
        return false;
    }
    if (!VSysRenameFile(temp, full)) {
        VSysRemoveFile(temp);
        SetError(RegionError::CannotWrite, 0, "cannot replace \"%s\" by \"%s\"", full, temp);
        return false;
    }
    return true;
}

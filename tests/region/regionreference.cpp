/*
 * Reads a region file's UTF-16 text in a plain way and checks a loaded Region against the result,
 * so two readers can be held to the same values, warnings and positions. ReadReference checks the
 * bytes and the version, then a tokenizer hands one token at a time to a reader that builds
 * records, warnings and the range of each field. Both share one cursor, and a token peeked at
 * stays held until the next read, so the order of reads is part of the result. ReferenceDifference
 * compares in stages and returns the first difference as text, or an empty string when none is
 * found.
 */
#include "regionreference.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "include/vwchar.h"
#include "region/regionformat.h"

namespace {

// ---- The tokenizer: one unit at a time, the token copied out -------------------------------

bool Separates(char16_t c) {
    // Control characters, the line feed and the zero unit separate as a space does, so "1,2;3"
    // gives three tokens. Empty fields do not exist: ",," is one gap.
    return c <= 32 || c == u',' || c == u';';
}

// A cursor over text it does not own, so the text must outlive it. After a failed Next the
// previous token and its range stay held, except that an over-long token empties the text; the
// readers' fallback values depend on this.
class Tokens {
public:
    Tokens(const char16_t* text, size_t units) : t_(text), n_(units) {}

    // One token; false at the end, at a line end when !crossLine, after a block comment that
    // held a line feed when !crossLine, or for a token of more than 2047 units (token emptied).
    bool Next(bool crossLine) {
        for (;;) {
            if (at_ >= n_) return false;
            for (; at_ < n_ && Separates(t_[at_]); ++at_)
                if (t_[at_] == u'\n') {
                    // The cursor stays on the line feed, so further reads that may not cross the
                    // line fail too, and the next one that may cross it counts the line once.
                    if (!crossLine) return false;
                    ++lines_;
                }
            if (at_ >= n_) return false;
            // A slash as the last unit cannot open a comment and is read as an ordinary token.
            const bool slash = t_[at_] == u'/' && at_ + 1 < n_;
            if (slash && t_[at_ + 1] == u'/') {
                while (at_ < n_ && t_[at_] != u'\n')
                    ++at_;
                // The cursor stands on the line feed here, not past it, so a read confined to the
                // line leaves it for the next read to count.
                if (at_ >= n_ || !crossLine) return false;
                ++at_;
                ++lines_;
            } else if (slash && t_[at_ + 1] == u'*') {
                bool heldLineFeed = false;
                for (at_ += 2;
                     at_ < n_ && !(t_[at_] == u'*' && at_ + 1 < n_ && t_[at_ + 1] == u'/'); ++at_)
                    if (t_[at_] == u'\n') {
                        ++lines_;
                        heldLineFeed = true;
                    }
                // An unclosed comment runs to the end of the text, which callers then see through
                // AtEnd.
                if (at_ >= n_) return false;
                at_ += 2;
                // The comment is already consumed and its lines counted, so the next read starts
                // behind it although this one reports a line end.
                if (heldLineFeed && !crossLine) return false;
            } else {
                break;
            }
        }
        const size_t start = at_;
        // A quote or an opening parenthesis makes everything up to its partner one token,
        // separators included. Zero means a bare token, which ends at the first separator.
        const char16_t closing = t_[at_] == u'"' ? u'"' : t_[at_] == u'(' ? u')' : 0;
        if (closing) ++at_;
        const size_t from = at_;
        while (at_ < n_ && (closing ? t_[at_] != closing : !Separates(t_[at_]))) {
            // Reached when 2047 units are taken and another one belongs to the token, so exactly
            // 2047 still pass. The cursor stops inside the text, which is how callers tell this
            // failure from the end: AtEnd is false.
            if (at_ - from == 2047) {
                token_.clear();
                return false;
            }
            ++at_;
        }
        token_.assign(t_ + from, at_ - from);
        // A token whose closing mark is absent takes the rest of the text and still counts as
        // read.
        if (closing && at_ < n_) ++at_;
        // The range includes the delimiters while the token does not: "ab" in quotes at unit 10
        // gives begin 10, end 14 and a token of two units.
        begin_ = int64_t(start);
        end_ = int64_t(at_);
        return true;
    }
    // Puts back the cursor and the line count but leaves the token and its range as read. The
    // record loop relies on this: it chooses by Token, and the record then takes its start from
    // Begin.
    bool Peek(bool crossLine) {
        const size_t at = at_;
        const int32_t lines = lines_;
        const bool ok = Next(crossLine);
        at_ = at;
        lines_ = lines;
        return ok;
    }
    // Skips any tokens before the key and ignores case. It gives up at the end of the text and
    // also at an over-long token.
    bool Match(const char16_t* key) {
        while (Next(true))
            if (VWcsICmp(Token().c_str(), key) == 0) return true;
        return false;
    }

    // The token as the readers see it: up to its first zero unit.
    std::u16string Token() const { return token_.substr(0, token_.find(u'\0')); }
    bool AtEnd() const { return at_ == n_; }
    // Counted at the cursor, so after a failed read it is the line where reading stopped.
    int32_t Line() const { return lines_ + 1; }
    int64_t Begin() const { return begin_; }
    int64_t End() const { return end_; }
    // Counts from 1 after the last line feed: in "ab cd" the token "cd" begins at unit 3 and has
    // column 4. Without a token the cursor's own place is used, which is where a missing value was
    // expected.
    int32_t Column(bool ofToken) const {
        if (ofToken && begin_ < 0) return 0;
        size_t p = ofToken ? size_t(begin_) : at_;
        const size_t from = p;
        while (p > 0 && t_[p - 1] != u'\n')
            --p;
        return int32_t(from - p) + 1;
    }
    char16_t At(size_t i) const { return t_[i]; }

private:
    const char16_t* t_;
    size_t n_;
    size_t at_ = 0;
    int32_t lines_ = 0;
    std::u16string token_;
    // -1 means that no token has been read yet; a later failed read leaves the old range in place.
    int64_t begin_ = -1, end_ = -1;
};

// ---- The conversions: the token narrowed, then read ----------------------------------------

int32_t ToInt(const std::u16string& s) {
    size_t i = 0;
    while (i < s.size() && VWIsSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    long long v = 0;
    // The clamp at INT_MAX + 1 keeps v * 10 from overflowing on long digit strings, and still lets
    // "-2147483648" come out as INT_MIN.
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
        v = std::min(v * 10 + (s[i] - u'0'), (long long)INT_MAX + 1);
    if (negative) return v > INT_MAX ? INT_MIN : int32_t(-v);
    return v > INT_MAX ? INT_MAX : int32_t(v);
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// For a number out of a float's range: whether its first significant digit stands above the
// units (then it is too large).
bool TooLarge(const std::string& s, size_t i, bool hex) {
    // Adds up the power of the first significant digit, in decimal digits or, for hexadecimal, in
    // bits. "1e39" gives 1 + 39 = 40, too large; "0.001e-40" gives -2 - 40 = -42, too small.
    long long magnitude = 0;
    bool significant = false, fraction = false;
    const int weight = hex ? 4 : 1;
    for (; i < s.size() && ((hex ? IsHexDigit(s[i]) : std::isdigit((unsigned char)s[i])) ||
                            (s[i] == '.' && !fraction));
         ++i) {
        if (s[i] == '.')
            fraction = true;
        else if (!significant && s[i] == '0')
            magnitude -= fraction ? weight : 0;
        else {
            significant = true;
            magnitude += fraction ? 0 : weight;
        }
    }
    if (i < s.size() && std::tolower((unsigned char)s[i]) == (hex ? 'p' : 'e')) {
        ++i;
        const bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        long long e = 0;
        // The exponent stops growing once it reaches a thousand million, so a long run of digits
        // cannot overflow the sum.
        for (; i < s.size() && std::isdigit((unsigned char)s[i]); ++i)
            if (e < 1000000000) e = e * 10 + (s[i] - '0');
        magnitude += negative ? -e : e;
    }
    return magnitude > 0;
}

// Reads the leading number as ToInt does, with 0 when there is none. std::from_chars takes neither
// leading spaces, a plus sign nor the 0x prefix, so these are handled by hand before it is called.
float ToFloat(const std::u16string& token) {
    std::string s;
    for (char16_t c : token) {
        // The number ends at the first unit outside ASCII; narrowing such a unit could turn it
        // into a digit.
        if (c >= 0x80) break;
        s += char(c);
    }
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // from_chars accepts a minus itself, so without this test "+-5" would be read as a number
    // instead of 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) return 0.0f;
    const bool hex = i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
    const size_t digits = hex ? i + 2 : i;
    float v = 0.0f;
    const auto r = std::from_chars(s.data() + digits, s.data() + s.size(), v,
                                   hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) {
        // "0x" without digits after it counts as the zero in front of the x and keeps its sign;
        // other text that is no number gives plain 0.
        if (!hex) return 0.0f;
        v = 0.0f;
    } else if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched when out of range and reports overflow and
        // underflow alike, so the text itself has to decide between infinity and zero.
        v = TooLarge(s, digits, hex) ? HUGE_VALF : 0.0f;
    }
    return negative ? -v : v;
}

// Whether the whole token is one number: spaces, a sign, digits for an integer; for a decimal
// also a point, an exponent, hexadecimal digits, inf, infinity, nan, nan(...).
bool IsWhole(const std::u16string& s, bool integer) {
    size_t i = 0;
    // Gives 0 past the end, so the tests below can look ahead without checking bounds.
    auto at = [&](size_t k) -> char16_t { return k < s.size() ? s[k] : 0; };
    auto digit = [&](size_t k, bool hex) {
        const char16_t c = at(k);
        return (c >= u'0' && c <= u'9') ||
               (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    };
    // Moves on only when the whole word matches, so a failed try leaves the position for the next
    // word. Setting bit 0x20 makes letters lower case.
    auto word = [&](const char* w) {
        size_t k = i;
        for (; *w; ++w, ++k)
            if ((at(k) | 0x20) != *w) return false;
        i = k;
        return true;
    };
    while (at(i) == u' ' || (at(i) >= u'\t' && at(i) <= u'\r'))
        ++i;
    if (at(i) == u'+' || at(i) == u'-') ++i;
    if (integer) {
        const size_t first = i;
        while (digit(i, false))
            ++i;
        return i > first && i == s.size();
    }
    // The longer word goes first; otherwise "inf" would match the start of "infinity" and the rest
    // would make the token fail.
    if (word("infinity") || word("inf")) return i == s.size();
    if (word("nan")) {
        if (at(i) == u'(') {
            while (at(i) && at(i) != u')')
                ++i;
            if (at(i) == u')') ++i;
        }
        return i == s.size();
    }
    const bool hex = at(i) == u'0' && (at(i + 1) == u'x' || at(i + 1) == u'X');
    if (hex) i += 2;
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    bool any = false;
    for (; digit(i, hex); ++i)
        any = true;
    if (at(i) == u'.')
        for (++i; digit(i, hex); ++i)
            any = true;
    if (!any) return false;
    // In hexadecimal the letter e is a digit, so p marks the exponent there. The exponent's own
    // digits are decimal in both forms, and at least one is required.
    if ((at(i) | 0x20) == (hex ? u'p' : u'e')) {
        ++i;
        if (at(i) == u'+' || at(i) == u'-') ++i;
        if (!digit(i, false)) return false;
        while (digit(i, false))
            ++i;
    }
    return i == s.size();
}

// ---- The reader ---------------------------------------------------------------------------

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 1023 characters is cut off, so a long path or name shortens the message and cannot
// overrun the buffer.
std::string Format(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// In the x, y, z order in which Point reads them. The comparison checks a warning's field name by
// its text, so the spelling must match the one Region reports.
const char* const kA[3] = {"vectorA.x", "vectorA.y", "vectorA.z"};
const char* const kB[3] = {"vectorB.x", "vectorB.y", "vectorB.z"};
const char* const kC[3] = {"vectorC.x", "vectorC.y", "vectorC.z"};

// A warning's record and field; the rest is filled when it is noted.
RegionWarning Place(RegionRecordKind kind, int32_t record, const char* field, int32_t point) {
    RegionWarning w{};
    w.kind = kind;
    w.record = record;
    w.field = field;
    w.point = point;
    return w;
}

// Returns false so that a reading method can record the error and leave in one statement.
bool Fail(ReferenceLoad& out, RegionError error, int32_t line, const std::string& text) {
    out.error = error;
    out.errorLine = line;
    out.errorText = text;
    return false;
}

// Turns tokens into records and appends each one to the result when it is finished. Every value
// read notes its range through Mark, and its warnings through Check and Finite, in reading order;
// the comparison goes by index, so that order must hold.
class Reader {
public:
    Reader(Tokens& in, int32_t version, ReferenceLoad& out) : in_(in), v_(version), out_(out) {}

    // A value missing at a line end takes the previous token again: with "7 5" on the line, a
    // third field becomes 5 and is warned of as missing. After an over-long token the held text is
    // empty and the value is 0.
    int32_t Int(bool crossLine, RegionRecordKind kind, int32_t record, const char* field) {
        const bool read = in_.Next(crossLine);
        Mark(read);
        Check(read, true, Place(kind, record, field, -1));
        return ToInt(in_.Token());
    }
    float Float(bool crossLine, RegionRecordKind kind, int32_t record, const char* field) {
        const bool read = in_.Next(crossLine);
        Mark(read);
        Check(read, false, Place(kind, record, field, -1));
        const float value = ToFloat(in_.Token());
        // Tested for a token really read, so a repeated infinity is not reported a second time for
        // the missing field. A token such as "1e99x" gets two warnings: not whole first, then not
        // finite.
        if (read) Finite(value, Place(kind, record, field, -1));
        return value;
    }
    // Only x may start on a new line; y and z have to follow on the same line or count as missing.
    Vector3 Point(RegionRecordKind kind, int32_t record, const char* const names[3]) {
        Vector3 p;
        p.x = Float(true, kind, record, names[0]);
        p.y = Float(false, kind, record, names[1]);
        p.z = Float(false, kind, record, names[2]);
        return p;
    }

    // false with the error set
    bool Region(int32_t index) {
        ReferenceLoad::RegionRecord r;
        // Taken before anything is read: the range still belongs to the token Load's loop peeked
        // at, which is the key, or the name itself in a version without keys.
        r.begin = uint32_t(in_.Begin());
        fields_ = &r.fields;
        if (v_ >= 2 && !in_.Match(REGION_KEY))
            return Fail(RegionError::TruncatedRecord, in_.Line(),
                        Format("line %d: the text ends before a [region] record", in_.Line()));
        Mark(in_.Next(true));
        r.name = in_.Token();
        if (in_.Begin() >= 0) {
            const char16_t first = in_.At(size_t(in_.Begin()));
            // Steps over the opening quote or parenthesis: a quoted name whose token begins at 20
            // has nameAt 21, so nameAt and nameUnits cover the bare name.
            nameAt_ = uint32_t(in_.Begin()) + (first == u'"' || first == u'(');
        }
        r.nameAt = nameAt_;
        r.nameUnits = uint32_t(r.name.size());
        // Kept for the error messages below, since the cursor's line moves on while points are
        // read.
        const int32_t line = in_.Line();
        const RegionRecordKind kind = RegionRecordKind::Region;
        r.type = Int(true, kind, index, "type");
        const int32_t count = Int(false, kind, index, "point count");
        static const char* const axes[3] = {"x", "y", "z"};
        // A count of zero or less reads no points and is not an error here.
        for (int32_t i = 0; i < count; ++i) {
            float v[3] = {0, 0, 0};
            for (int axis = 0; axis < 3; ++axis) {
                const bool crossLine = axis == 0;
                const bool read = in_.Next(crossLine);
                // The end of the text within any coordinate fails the load, and the unfinished
                // region is not added. The message gives i, the number of whole points before it.
                if (!read && in_.AtEnd()) {
                    const VString shown = RegionTextExcerpt(r.name.c_str(), int(r.name.size()));
                    return Fail(RegionError::TruncatedRecord, line,
                                Format("line %d: region \"%s\" declares %d points, the text "
                                       "ends after %d",
                                       line, static_cast<const char*>(shown), count, i));
                }
                // Reading x crosses lines, so a failure short of the end can only be an over-long
                // token. Nothing could stand in for x, so this is an error and not a warning.
                if (!read && crossLine) {
                    const VString shown = RegionTextExcerpt(r.name.c_str(), int(r.name.size()));
                    return Fail(RegionError::TokenTooLong, in_.Line(),
                                Format("line %d: a token of more than %d characters in the "
                                       "points of region \"%s\" (line %d)",
                                       in_.Line(), REGION_MAX_TOKEN_CHARS,
                                       static_cast<const char*>(shown), line));
                }
                const RegionWarning place = Place(kind, index, axes[axis], i);
                Mark(read);
                Check(read, false, place);
                if (read) {
                    v[axis] = ToFloat(in_.Token());
                    Finite(v[axis], place);
                } else {
                    // A missing y or z repeats the coordinate before it: a line "3 4" gives the
                    // point (3, 4, 4). Axis 0 cannot get here, because both returns above cover
                    // its failures.
                    v[axis] = v[axis - 1];
                }
            }
            r.points.push_back({v[0], v[1], v[2]});
        }
        // The end of the last token read, so separators and comments behind the record stay
        // outside its range.
        r.end = uint32_t(in_.End());
        out_.regions.push_back(std::move(r));
        return true;
    }

    // A box or building whose key Load has peeked: where it begins, its key consumed.
    template <class Record> void Begin(Record& record, const char16_t* key) {
        record.begin = uint32_t(in_.Begin());
        fields_ = &record.fields;
        in_.Match(key);
    }

    // Has no failing path: whatever is missing becomes a warning and a fallback value, and the box
    // is added.
    void Box(int32_t index) {
        ReferenceLoad::BoxRecord b;
        Begin(b, TRANS_KEY);
        const RegionRecordKind kind = RegionRecordKind::TransportBox;
        TransportBox& t = b.values;
        t.valueA = Int(true, kind, index, "valueA");
        // A field newer than the file's version gets its absent value without a token being read,
        // so it leaves neither a field range nor a warning.
        for (const RegionBoxField& f : g_RegionBoxLaterFields)
            t.*f.field = v_ >= f.fromVersion ? Int(false, kind, index, f.name) : f.absentValue;
        // The vectors stand in the text as B, C, A; reading them in another order would assign the
        // wrong values.
        t.vectorB = Point(kind, index, kB);
        t.vectorC = Point(kind, index, kC);
        t.vectorA = Point(kind, index, kA);
        t.index = index;
        b.end = uint32_t(in_.End());
        out_.boxes.push_back(std::move(b));
    }

    // The same fields in every version, and here the vectors come as A, B, C, unlike those of a
    // box.
    void Building(int32_t index) {
        ReferenceLoad::BuildingRecord g;
        Begin(g, GUILD_KEY);
        const RegionRecordKind kind = RegionRecordKind::GuildBuilding;
        g.values.valueA = Int(true, kind, index, "valueA");
        g.values.valueB = Int(false, kind, index, "valueB");
        g.values.valueC = Int(false, kind, index, "valueC");
        g.values.vectorA = Point(kind, index, kA);
        g.values.vectorB = Point(kind, index, kB);
        g.values.vectorC = Point(kind, index, kC);
        g.end = uint32_t(in_.End());
        out_.buildings.push_back(std::move(g));
    }

    bool Fail(RegionError error, int32_t line, const std::string& text) {
        return ::Fail(out_, error, line, text);
    }

    // Null until the first record, so the header value leaves no range. Afterwards it points into
    // a record local to the method reading it, so each record must set it before its first Mark.
    std::vector<RegionFieldToken>* fields_ = nullptr;

private:
    void Mark(bool read) {
        if (!fields_) return;
        const uint32_t end = uint32_t(in_.End());
        // A missing field gets an empty range at the end of the last token: after a token ending
        // at 42 it is [42, 42) with read false.
        fields_->push_back({read ? uint32_t(in_.Begin()) : end, end, read});
    }
    void Check(bool read, bool integer, const RegionWarning& place) {
        if (!(read && IsWhole(in_.Token(), integer))) Note(read, false, place);
    }
    void Finite(float value, const RegionWarning& place) {
        if (!std::isfinite(value)) Note(true, true, place);
    }
    void Note(bool read, bool nonFinite, const RegionWarning& place) {
        RegionWarning w = place;
        w.line = in_.Line();
        // A missing value gets the cursor's column, a read one the column where its token begins.
        w.column = in_.Column(read);
        w.missing = !read;
        w.nonFinite = nonFinite;
        // The tokenizer may still hold the previous token, which must not appear in the warning of
        // a missing value.
        const std::u16string token = read ? in_.Token() : std::u16string();
        // Longer tokens are cut to leave room for the closing zero.
        const size_t n = std::min<size_t>(token.size(), RegionWarning::TOKEN_UNITS - 1);
        std::memcpy(w.token, token.data(), n * sizeof(char16_t));
        w.token[n] = 0;
        out_.warnings.push_back(w);
    }

    Tokens& in_;
    const int32_t v_;
    ReferenceLoad& out_;
    uint32_t nameAt_ = 0;
};

} // namespace

ReferenceLoad ReadReference(const std::string& bytes, const char* path) {
    ReferenceLoad out;
    if (bytes.empty()) {
        out.error = RegionError::Empty;
        out.errorText = Format("the file \"%s\" is empty", path);
        return out;
    }
    // The size is tested first, so a file of one byte is refused here without its second byte
    // being looked at.
    if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xFE) {
        out.error = RegionError::NotUtf16;
        out.errorText =
            Format("the file \"%s\" is not UTF-16 text (no byte-order mark FF FE)", path);
        return out;
    }
    // An odd last byte is dropped: 7 bytes hold the mark and (7 - 2) / 2 = 2 units. Positions in
    // the records count units from behind the mark.
    std::u16string text((bytes.size() - 2) / 2, u'\0');
    std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
    Tokens in(text.data(), text.size());
    if (!in.Match(u"version")) {
        out.error = RegionError::NoVersion;
        out.errorText = "the text holds no \"version\"";
        return out;
    }
    const int32_t versionLine = in.Line();
    // The number must stand on the same line as the word; one on the next line is not looked for.
    if (!in.Next(false)) {
        Fail(out, RegionError::NoVersion, versionLine,
             Format("line %d: no version number after \"version\"", versionLine));
        return out;
    }
    const int32_t version = ToInt(in.Token());
    out.fileVersion = version;
    if (version < Region::MIN_VERSION || version > Region::MAX_VERSION) {
        Fail(out, RegionError::VersionOutOfRange, versionLine,
             Format("line %d: version %d is not one of %d to %d", versionLine, version,
                    Region::MIN_VERSION, Region::MAX_VERSION));
        return out;
    }
    // Set once the version is accepted, so for the earlier errors the comparison expects the
    // document to have no source.
    out.hasSource = true;
    Reader reader(in, version, out);
    const int64_t versionAt = in.Begin();
    if (version >= 4)
        out.headerValue = reader.Int(true, RegionRecordKind::Document, 0, "headerValue");
    // An unchanged start means that no header value was read, either because the version has none
    // or because it is missing; headerValueAt then keeps its initial value.
    if (in.Begin() != versionAt) out.headerValueAt = int32_t(in.Begin());
    out.headerValueEnd = out.headerEnd = uint32_t(in.End());
    for (;;) {
        if (!in.Peek(true)) {
            // Peek put the cursor back, so AtEnd says nothing yet. Reading again moves the cursor
            // to where it failed and separates the end of the text from an over-long token.
            in.Next(true);
            if (in.AtEnd()) {
                // Set on this path alone: every return with an error leaves it as it was, while
                // the records read before the error stay in the result.
                out.complete = true;
                return out;
            }
            reader.Fail(RegionError::TokenTooLong, in.Line(),
                        Format("line %d: a token of more than %d characters where a record "
                               "should begin",
                               in.Line(), REGION_MAX_TOKEN_CHARS));
            return out;
        }
        const std::u16string key = in.Token();
        // Below version 2 records have no key, so whatever token comes next starts a region.
        if (version < 2 || VWcsICmp(key.c_str(), REGION_KEY) == 0) {
            if (!reader.Region(int32_t(out.regions.size()))) return out;
        } else if (VWcsICmp(key.c_str(), TRANS_KEY) == 0) {
            reader.Box(int32_t(out.boxes.size()));
        } else if (VWcsICmp(key.c_str(), GUILD_KEY) == 0) {
            reader.Building(int32_t(out.buildings.size()));
        } else {
            // Consumes the peeked key so that Line counts the line feeds in front of it.
            in.Next(true);
            reader.Fail(
                RegionError::UnknownRecordKey, in.Line(),
                Format("line %d: unknown record key \"%s\"", in.Line(),
                       static_cast<const char*>(RegionTextExcerpt(in.Token().c_str(), 40))));
            return out;
        }
    }
}

// ---- The comparison -----------------------------------------------------------------------

namespace {

// Compares bits, so equal NaNs match and 0 differs from -0, which == would judge the other way
// round.
bool Same(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool Same(const Vector3& a, const Vector3& b) {
    return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z);
}

// An empty string means equal. The message gives the document's side first and the reference's
// after "not", as the others here do.
std::string Fields(const VVector<RegionFieldToken>& got,
                   const std::vector<RegionFieldToken>& want) {
    if (got.size() != want.size()) return Format("%u fields, not %zu", got.size(), want.size());
    for (uint32_t i = 0; i < got.size(); ++i)
        if (got[i].begin != want[i].begin || got[i].end != want[i].end ||
            got[i].read != want[i].read)
            return Format("field %u at [%u, %u) read %d, not [%u, %u) read %d", i, got[i].begin,
                          got[i].end, got[i].read, want[i].begin, want[i].end, want[i].read);
    return "";
}

std::string Warning(const RegionWarning& a, const RegionWarning& b) {
    if (a.line != b.line || a.column != b.column || a.kind != b.kind || a.record != b.record ||
        std::strcmp(a.field, b.field) != 0 || a.point != b.point || a.missing != b.missing ||
        a.nonFinite != b.nonFinite || VWcsCmp(a.token, b.token) != 0)
        return Format("line %d:%d %s %d %s[%d] missing %d nonFinite %d, not line %d:%d %s %d "
                      "%s[%d] missing %d nonFinite %d (or another token)",
                      a.line, a.column, RegionRecordKindName(a.kind), a.record, a.field, a.point,
                      a.missing, a.nonFinite, b.line, b.column, RegionRecordKindName(b.kind),
                      b.record, b.field, b.point, b.missing, b.nonFinite);
    return "";
}

} // namespace

// The order matters: list sizes are compared before anything is indexed, and the records before
// the source entries that refer to them.
std::string ReferenceDifference(const Region& doc, const ReferenceLoad& ref) {
    if (doc.GetLastError() != ref.error || doc.GetLastErrorLine() != ref.errorLine ||
        ref.errorText != doc.GetLastErrorText())
        return Format("error %s line %d \"%s\", not %s line %d \"%s\"",
                      RegionErrorName(doc.GetLastError()), doc.GetLastErrorLine(),
                      doc.GetLastErrorText(), RegionErrorName(ref.error), ref.errorLine,
                      ref.errorText.c_str());
    if (doc.GetFileVersion() != ref.fileVersion || doc.headerValue != ref.headerValue)
        return Format("version %d header %d, not %d and %d", doc.GetFileVersion(), doc.headerValue,
                      ref.fileVersion, ref.headerValue);
    const VVector<RegionWarning>& warnings = doc.GetLoadWarnings();
    if (warnings.size() != ref.warnings.size())
        return Format("%u warnings, not %zu", warnings.size(), ref.warnings.size());
    for (uint32_t i = 0; i < warnings.size(); ++i) {
        const std::string d = Warning(warnings[i], ref.warnings[i]);
        if (!d.empty()) return Format("warning %u: ", i) + d;
    }
    if (doc.allRegions.size() != ref.regions.size() ||
        doc.transportBoxes.size() != ref.boxes.size() ||
        doc.guildBuildings.size() != ref.buildings.size())
        return Format("%u regions, %u boxes, %u buildings, not %zu, %zu, %zu",
                      doc.allRegions.size(), doc.transportBoxes.size(), doc.guildBuildings.size(),
                      ref.regions.size(), ref.boxes.size(), ref.buildings.size());
    // Regions of type 0 and 1 are counted to check the sizes of the document's two type lists;
    // other types count for neither.
    uint32_t zero = 0, one = 0;
    for (uint32_t i = 0; i < ref.regions.size(); ++i) {
        const Region& r = *doc.allRegions[i];
        const ReferenceLoad::RegionRecord& w = ref.regions[i];
        if (std::u16string(r.name, size_t(r.name.GetLength())) != w.name || r.type != w.type ||
            r.points.size() != w.points.size())
            return Format("region %u: name, type or point count", i);
        for (uint32_t p = 0; p < w.points.size(); ++p)
            if (!Same(r.points[p], w.points[p])) return Format("region %u point %u", i, p);
        zero += w.type == 0;
        one += w.type == 1;
    }
    if (doc.typeZeroRegions.size() != zero || doc.typeOneRegions.size() != one)
        return "the type lists";
    for (uint32_t i = 0; i < ref.boxes.size(); ++i) {
        const TransportBox& b = *doc.transportBoxes[i];
        const TransportBox& w = ref.boxes[i].values;
        if (b.index != w.index || b.valueA != w.valueA || b.valueB != w.valueB ||
            b.valueC != w.valueC || b.valueD != w.valueD || b.valueE != w.valueE ||
            !Same(b.vectorA, w.vectorA) || !Same(b.vectorB, w.vectorB) ||
            !Same(b.vectorC, w.vectorC))
            return Format("transport box %u", i);
    }
    for (uint32_t i = 0; i < ref.buildings.size(); ++i) {
        const GuildBuilding& b = *doc.guildBuildings[i];
        const GuildBuilding& w = ref.buildings[i].values;
        if (b.valueA != w.valueA || b.valueB != w.valueB || b.valueC != w.valueC ||
            !Same(b.vectorA, w.vectorA) || !Same(b.vectorB, w.vectorB) ||
            !Same(b.vectorC, w.vectorC))
            return Format("guild building %u", i);
    }

    const RegionSource* source = doc.GetSource();
    // The two negations turn the pointer and the flag into comparable truth values. When both
    // sides have no source, nothing is left to compare.
    if (!source != !ref.hasSource) return source ? "a source without a version" : "no source";
    if (!source) return "";
    if (source->complete != ref.complete || source->headerValueAt != ref.headerValueAt ||
        source->headerValueEnd != ref.headerValueEnd || source->headerEnd != ref.headerEnd ||
        source->version != ref.fileVersion || source->headerValue != ref.headerValue)
        return Format("source header: complete %d at %d end %u %u, not %d at %d end %u %u",
                      source->complete, source->headerValueAt, source->headerValueEnd,
                      source->headerEnd, ref.complete, ref.headerValueAt, ref.headerValueEnd,
                      ref.headerEnd);
    if (source->regions.size() != ref.regions.size() || source->boxes.size() != ref.boxes.size() ||
        source->buildings.size() != ref.buildings.size())
        return "source entries";
    VVector<RegionFieldToken> fields;
    for (uint32_t i = 0; i < ref.regions.size(); ++i) {
        const RegionSource::RegionEntry& e = source->regions[i];
        const ReferenceLoad::RegionRecord& w = ref.regions[i];
        // The entry must point to the very record in the document's list, not to an equal one, and
        // its hash must match that of the reference's points.
        if (e.record != doc.allRegions[i] || e.begin != w.begin || e.end != w.end ||
            e.nameAt != w.nameAt || e.nameUnits != w.nameUnits || e.type != w.type ||
            e.pointCount != w.points.size() ||
            e.pointsHash != RegionSource::PointsHash(w.points.data(), uint32_t(w.points.size())))
            return Format("region %u: source entry [%u, %u) name at %u (%u units), not [%u, %u) "
                          "at %u (%u)",
                          i, e.begin, e.end, e.nameAt, e.nameUnits, w.begin, w.end, w.nameAt,
                          w.nameUnits);
        Region again;
        // Reads the region again from the kept source; the field ranges this gives must equal
        // those noted in the first reading.
        if (!source->ReplayRegion(e, again, fields)) return Format("region %u: no replay", i);
        const std::string d = Fields(fields, w.fields);
        if (!d.empty()) return Format("region %u: ", i) + d;
    }
    // Boxes and buildings: where each stood, and its fields read again.
    auto entries = [&](const char* what, const auto& list, const auto& kept, const auto& want,
                       auto replay) -> std::string {
        for (uint32_t i = 0; i < want.size(); ++i) {
            const auto& e = kept[i];
            const auto& w = want[i];
            if (e.record != list[i] || e.begin != w.begin || e.end != w.end)
                return Format("%s %u: source entry [%u, %u), not [%u, %u)", what, i, e.begin, e.end,
                              w.begin, w.end);
            if (!replay(e)) return Format("%s %u: no replay", what, i);
            const std::string d = Fields(fields, w.fields);
            if (!d.empty()) return Format("%s %u: ", what, i) + d;
        }
        return "";
    };
    const std::string boxes = entries("transport box", doc.transportBoxes, source->boxes, ref.boxes,
                                      [&](const RegionSource::BoxEntry& e) {
                                          TransportBox again;
                                          return source->ReplayBox(e, again, fields);
                                      });
    if (!boxes.empty()) return boxes;
    return entries("guild building", doc.guildBuildings, source->buildings, ref.buildings,
                   [&](const RegionSource::BuildingEntry& e) {
                       GuildBuilding again;
                       return source->ReplayBuilding(e, again, fields);
                   });
}

// The file's own text with the document's edits spliced in. A record of the document claims
// the source it was read from while it is the same object and stands after the record of its
// kind claimed before it; what it then holds is compared with the values read. The changes
// are splices over the text ([begin, end) replaced by new units), applied in one pass. The
// stretches of the result they touch are then read again, and one that does not read back as
// the document's records is written in the normal form, so a malformed file the reader still
// accepts cannot make an edit read back otherwise.
#include "region/regionpreserving.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "include/vwchar.h"
#include "include/vwscriptfile.h"
#include "region/regionformat.h"
#include "region/regionreader.h"
#include "region/regionsource.h"

namespace {

using Units = std::u16string;

bool SameBits(const void* a, const void* b, size_t size) {
    return std::memcmp(a, b, size) == 0;
}

bool IsSeparator(char16_t c) {
    return VWScriptFile::IsSeparator(c);
}

void AppendAscii(Units& out, const char* text, const char* end) {
    for (; text < end; ++text)
        out += char16_t(static_cast<unsigned char>(*text));
}

Units IntText(int32_t value) {
    char16_t text[REGION_NUMBER_UNITS];
    return Units(text, FormatRegionInt(text, value));
}

// v with exactly `decimals` digits after the point when that reads back as v, else in the
// writer's shortest form.
Units FloatText(float v, int decimals) {
    if (decimals > 0) {
        char text[64];
        const std::to_chars_result r =
            std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
        float back = 0;
        const char* from = text + (text[0] == '-');
        const std::from_chars_result b = std::from_chars(from, r.ptr, back);
        if (text[0] == '-') back = -back;
        if (r.ec == std::errc() && b.ec == std::errc() && b.ptr == r.ptr &&
            SameBits(&back, &v, sizeof v)) {
            Units out;
            AppendAscii(out, text, r.ptr);
            return out;
        }
    }
    char16_t text[REGION_NUMBER_UNITS];
    return Units(text, FormatRegionFloat(text, v));
}

// The digits after the point of a token written [-]digits.digits; -1 for any other token.
int DecimalsOf(const char16_t* token, uint32_t units) {
    uint32_t i = token[0] == u'-' ? 1 : 0;
    const uint32_t first = i;
    while (i < units && token[i] >= u'0' && token[i] <= u'9')
        ++i;
    if (i == first) return -1;
    if (i == units) return 0;
    if (token[i] != u'.') return -1;
    const uint32_t point = i++;
    while (i < units && token[i] >= u'0' && token[i] <= u'9')
        ++i;
    return i == units && i > point + 1 ? int(i - point - 1) : -1;
}

// A name as a token: plain when it can be, unless the style quotes every name (quote is then
// the opening character used); in double quotes or parentheses when it must be.
Units NameText(const VWString& name, char16_t quote) {
    RegionNameForm form = ChooseRegionNameForm(name);
    const char16_t* s = name;
    const Units units(s, size_t(name.GetLength()));
    if (form == RegionNameForm::Plain && quote) {
        const char16_t closing = quote == u'"' ? u'"' : u')';
        if (units.find(closing) == Units::npos)
            form = quote == u'"' ? RegionNameForm::DoubleQuoted : RegionNameForm::Parenthesized;
    }
    if (form == RegionNameForm::DoubleQuoted) return u"\"" + units + u"\"";
    if (form == RegionNameForm::Parenthesized) return u"(" + units + u")";
    return units;
}

// How the records of a kind are written in this file.
struct Style {
    Units key;      // the key as the file spells it
    Units sep;      // between the fields of the record's first line
    Units headGap;  // from that line to the first point
    Units pointGap; // between points
    Units coordSep; // between a point's coordinates
    int decimals;   // digits after the point of every coordinate, or -1
    char16_t quote; // names quoted with this even when they need not be; 0 when not
    int blankLines; // between one record and the next
};

struct Splice {
    uint32_t begin;
    uint32_t end;
    uint32_t order;
    uint32_t text; // its units: an index into the texts
};

// Where a piece of the result stands in the text: its own units from `at` when kept, else
// units put in at `at`; kNoUnits for the byte-order mark and an odd last byte.
struct Placed {
    uint32_t at;
    bool kept;
};
constexpr uint32_t kNoUnits = UINT32_MAX;
constexpr uint32_t kTextEnd = UINT32_MAX; // a window that runs to the end of the text

// How many records of each kind: read, or expected.
struct Counts {
    uint32_t regions = 0;
    uint32_t boxes = 0;
    uint32_t buildings = 0;
    bool operator==(const Counts&) const = default;
};

// Fields of a record's first line before its points: name, type, count for a region (the
// key is not a field); the box's integers; the building's three.
uint32_t HeadFields(RegionRecordKind kind, int32_t version) {
    if (kind == RegionRecordKind::Region) return 3;
    if (kind == RegionRecordKind::GuildBuilding) return 3;
    uint32_t n = 1;
    for (const RegionBoxField& f : g_RegionBoxLaterFields)
        n += version >= f.fromVersion;
    return n;
}

class Splicer {
public:
    Splicer(const Region& doc, const RegionSource& source)
        : doc_(doc), src_(source), text_(source.Text()), units_(source.TextUnits()) {}

    // The pieces of the file's bytes, in order: the text kept and the new units, which texts
    // receives.
    bool Build(std::vector<Units>& texts, std::vector<RegionPreservingText::Piece>& pieces);

private:
    struct Span {
        uint32_t begin;
        uint32_t end;
        RegionRecordKind kind;
        uint32_t entry;
    };
    // An insertion point: after the record (or header) whose last token ends at `end`, or
    // before the record whose first token is at `begin`.
    struct Anchor {
        bool after;
        uint32_t at; // a record's end (after) or begin (before)
    };

    // A stretch of the text that splices change: from the first token of the record before
    // the first splice (0: from the start, with the header) to the first token of the record
    // after the last one (kTextEnd: to the end), which is left alone. What the result holds
    // there must read as the document's records, and leave the reader before that token.
    struct Window {
        uint32_t begin;
        uint32_t end;
        uint32_t sentinelEnd; // one past the last token of the record at end
        size_t first;         // its splices: splices_[first, last)
        size_t last;
    };

    void Add(uint32_t begin, uint32_t end, Units text) {
        splices_.push_back({begin, end, order_++, uint32_t(texts_->size())});
        texts_->push_back(std::move(text));
    }
    Units Gap(uint32_t begin, uint32_t end, const Units& fallback) const;
    uint32_t PrevEnd(uint32_t begin) const;   // end of the record before, or of the header
    uint32_t NextBegin(uint32_t end) const;   // begin of the record after, or the text's end
    uint32_t TrailingEnd(uint32_t end) const; // past the rest of its line, when only comments
    uint32_t LeadingStart(uint32_t begin) const;
    uint32_t BlankLinesBefore(uint32_t at, uint32_t floor, uint32_t* start) const;
    // The blank lines between the record at begin and the record next to it in the file
    // (before, else after) when that is of the same kind; 0 when neither is.
    int BlankLinesAround(uint32_t begin) const;
    bool LineStart(uint32_t at) const { return at == 0 || text_[at - 1] == u'\n'; }
    // The character that closes the quoted token the text ends in, when it is left open
    // (it then runs to the end); 0 when the text ends otherwise.
    char16_t OpenQuoteAtEnd() const;
    void BuildSpans();

    template <class Record, class Entry>
    std::vector<int32_t> Claim(const VVector<Record*>& list, const VVector<Entry>& entries);

    // The style of the kind's record `entry` (else the kind's first, else the file's first
    // record); blank lines only with withBlankLines, which needs the spans.
    Style StyleOf(RegionRecordKind kind, int32_t entry, bool withBlankLines) const;
    Units PointText(const Vector3& p, const Style& style) const;
    Units RecordText(RegionRecordKind kind, const void* record, const Style& style) const;
    void Delete(uint32_t begin, uint32_t end);
    // Puts the record in at the anchor; where it went.
    uint32_t Insert(const Anchor& anchor, RegionRecordKind kind, const void* record,
                    int32_t styleEntry);
    template <class Record, class Entry>
    void InsertAll(RegionRecordKind kind, const VVector<Record*>& list,
                   const VVector<Entry>& entries, const std::vector<int32_t>& claims,
                   const Anchor& fallback, std::vector<uint32_t>& keys);

    void ReplaceNumber(const RegionFieldToken& f, const Units& text, bool changed);
    void FloatField(const RegionFieldToken& f, float now, float read);
    void IntField(const RegionFieldToken& f, int32_t now, int32_t read);
    bool EditRegion(const RegionSource::RegionEntry& entry, const Region& now);
    // The missing values of the record the text ends with, when it is still in the document
    // unedited (an edited one has them written already).
    void WriteOutLast(const std::vector<int32_t>& regions, const std::vector<int32_t>& boxes,
                      const std::vector<int32_t>& buildings);
    bool EditBox(const RegionSource::BoxEntry& entry, const TransportBox& now);
    bool EditBuilding(const RegionSource::BuildingEntry& entry, const GuildBuilding& now);

    // The record of a source in the normal form of its kind, for one that cannot be edited
    // in place.
    template <class Entry> void Rewrite(RegionRecordKind kind, const Entry& entry, const void* now);
    // The pieces of the result for the sorted splices; false when two overlap.
    bool Assemble(std::vector<RegionPreservingText::Piece>& pieces,
                  std::vector<Placed>& placed) const;
    std::vector<Window> Windows() const;
    // How many records of each kind of the document stand in the text before `at` (keys_).
    Counts CountBefore(uint32_t at) const;
    // The normal form's style for a record of the kind, in the file's line ends.
    Style PlainStyle(RegionRecordKind kind) const;
    // Whether the result reads back in the window as the document's records there.
    bool ReadsBack(const Window& w, const std::vector<RegionPreservingText::Piece>& pieces,
                   const std::vector<Placed>& placed, size_t& fromPiece) const;
    // The window's splices replaced by the normal form of its records (and header).
    void WriteNormally(const Window& w);

    const Region& doc_;
    const RegionSource& src_;
    const char16_t* text_;
    const uint32_t units_;
    Units lineEnd_ = u"\r\n";
    std::vector<Span> spans_; // every record of the source, in file order
    std::vector<Splice> splices_;
    std::vector<Units>* texts_ = nullptr; // the splices' units
    uint32_t order_ = 0;
    // Where each record of the document stands in the text: the first token of the record it
    // was read from, or where it is put in; each kind's in the document's order.
    std::vector<uint32_t> regionKeys_, boxKeys_, buildingKeys_;
};

Units Splicer::Gap(uint32_t begin, uint32_t end, const Units& fallback) const {
    if (begin >= end || end > units_) return fallback;
    bool plain = true;
    for (uint32_t i = begin; i < end && plain; ++i)
        plain = IsSeparator(text_[i]);
    if (plain) return Units(text_ + begin, end - begin);
    // A gap with a comment: its line end and the indentation after it, or one space.
    for (uint32_t i = end; i > begin; --i) {
        if (text_[i - 1] != u'\n') continue;
        Units indent; // the separators that begin the line
        for (uint32_t k = i; k < end && IsSeparator(text_[k]); ++k)
            indent += text_[k];
        return lineEnd_ + indent;
    }
    return u" ";
}

void Splicer::BuildSpans() {
    if (!spans_.empty()) return;
    spans_.reserve(src_.regions.size() + src_.boxes.size() + src_.buildings.size());
    for (uint32_t i = 0; i < src_.regions.size(); ++i)
        spans_.push_back({src_.regions[i].begin, src_.regions[i].end, RegionRecordKind::Region, i});
    const auto boxesAt = spans_.end() - spans_.begin();
    for (uint32_t i = 0; i < src_.boxes.size(); ++i)
        spans_.push_back(
            {src_.boxes[i].begin, src_.boxes[i].end, RegionRecordKind::TransportBox, i});
    const auto buildingsAt = spans_.end() - spans_.begin();
    for (uint32_t i = 0; i < src_.buildings.size(); ++i)
        spans_.push_back(
            {src_.buildings[i].begin, src_.buildings[i].end, RegionRecordKind::GuildBuilding, i});
    // Each kind's are in file order already.
    const auto byBegin = [](const Span& a, const Span& b) { return a.begin < b.begin; };
    std::inplace_merge(spans_.begin(), spans_.begin() + boxesAt, spans_.begin() + buildingsAt,
                       byBegin);
    std::inplace_merge(spans_.begin(), spans_.begin() + buildingsAt, spans_.end(), byBegin);
}

uint32_t Splicer::PrevEnd(uint32_t begin) const {
    const auto it = std::lower_bound(spans_.begin(), spans_.end(), begin,
                                     [](const Span& s, uint32_t at) { return s.begin < at; });
    return it == spans_.begin() ? src_.headerEnd : (it - 1)->end;
}

uint32_t Splicer::NextBegin(uint32_t end) const {
    const auto it = std::lower_bound(spans_.begin(), spans_.end(), end,
                                     [](const Span& s, uint32_t at) { return s.begin < at; });
    return it == spans_.end() ? units_ : it->begin;
}

uint32_t Splicer::TrailingEnd(uint32_t end) const {
    const uint32_t limit = NextBegin(end);
    uint32_t p = end;
    while (p < limit) {
        const char16_t c = text_[p];
        if (c == u'\n') return p + 1;
        if (IsSeparator(c)) {
            ++p;
            continue;
        }
        if (c == u'/' && p + 1 < units_ && text_[p + 1] == u'/') {
            while (p < units_ && text_[p] != u'\n')
                ++p;
            return p < units_ ? p + 1 : units_;
        }
        if (c == u'/' && p + 1 < units_ && text_[p + 1] == u'*') {
            uint32_t q = p + 2;
            bool lineFeed = false;
            for (; q + 1 < units_ && !(text_[q] == u'*' && text_[q + 1] == u'/'); ++q)
                if (text_[q] == u'\n') lineFeed = true;
            if (lineFeed || q + 1 >= units_) return end; // a comment of lines of its own
            p = q + 2;
            continue;
        }
        return end; // another token on the line
    }
    return p == units_ ? units_ : end;
}

// After the last blank line between the record before and this one: the comment lines
// directly above a record belong to it.
uint32_t Splicer::LeadingStart(uint32_t begin) const {
    const uint32_t from = TrailingEnd(PrevEnd(begin));
    if (!LineStart(from)) return from;
    uint32_t start = from;
    bool blank = true;
    uint32_t p = from;
    while (p < begin) {
        const char16_t c = text_[p];
        if (c == u'\n') {
            if (blank) start = p + 1;
            blank = true;
            ++p;
        } else if (IsSeparator(c)) {
            ++p;
        } else if (c == u'/' && p + 1 < begin && text_[p + 1] == u'/') {
            blank = false;
            while (p < begin && text_[p] != u'\n')
                ++p;
        } else if (c == u'/' && p + 1 < begin && text_[p + 1] == u'*') {
            blank = false;
            p += 2;
            while (p + 1 < begin && !(text_[p] == u'*' && text_[p + 1] == u'/'))
                ++p;
            p += 2;
        } else {
            break;
        }
    }
    return start;
}

// The number of lines holding only separators that end at `at`, none before floor; start
// receives where the first of them begins.
uint32_t Splicer::BlankLinesBefore(uint32_t at, uint32_t floor, uint32_t* start) const {
    uint32_t count = 0;
    *start = at;
    while (*start > floor && text_[*start - 1] == u'\n') {
        uint32_t ls = *start - 1;
        while (ls > floor && text_[ls - 1] != u'\n' && IsSeparator(text_[ls - 1]))
            --ls;
        if (ls > floor && text_[ls - 1] != u'\n') break;
        if (ls < floor) break;
        *start = ls;
        ++count;
    }
    return count;
}

int Splicer::BlankLinesAround(uint32_t begin) const {
    const auto it = std::lower_bound(spans_.begin(), spans_.end(), begin,
                                     [](const Span& s, uint32_t at) { return s.begin < at; });
    if (it == spans_.end() || it->begin != begin) return 0;
    const Span* neighbour = nullptr;
    if (it != spans_.begin() && (it - 1)->kind == it->kind)
        neighbour = &*(it - 1);
    else if (it + 1 != spans_.end() && (it + 1)->kind == it->kind)
        neighbour = &*(it + 1);
    if (!neighbour) return 0;
    const Span& first = neighbour->begin < begin ? *neighbour : *it;
    const Span& second = neighbour->begin < begin ? *it : *neighbour;
    const uint32_t from = TrailingEnd(first.end), to = LeadingStart(second.begin);
    int count = 0;
    bool blank = true;
    for (uint32_t p = from; p < to; ++p) {
        if (text_[p] == u'\n') {
            count += blank;
            blank = true;
        } else if (!IsSeparator(text_[p])) {
            blank = false;
        }
    }
    return count;
}

char16_t Splicer::OpenQuoteAtEnd() const {
    // Only the last token of the text can be open, and only a record's (or the header's)
    // last token can end at the end of the text.
    const RegionSource::RegionEntry* region = nullptr;
    const RegionSource::BoxEntry* box = nullptr;
    const RegionSource::BuildingEntry* building = nullptr;
    for (const auto& e : src_.regions)
        if (e.end == units_) region = &e;
    for (const auto& e : src_.boxes)
        if (e.end == units_) box = &e;
    for (const auto& e : src_.buildings)
        if (e.end == units_) building = &e;
    VVector<RegionFieldToken> f;
    bool replayed = false;
    if (region) {
        Region r;
        replayed = src_.ReplayRegion(*region, r, f);
    } else if (box) {
        TransportBox b;
        replayed = src_.ReplayBox(*box, b, f);
    } else if (building) {
        GuildBuilding g;
        replayed = src_.ReplayBuilding(*building, g, f);
    } else if (src_.headerValueAt >= 0 && src_.headerValueEnd == units_) {
        replayed = f.push_back({uint32_t(src_.headerValueAt), units_, true});
    }
    uint32_t begin = units_;
    for (uint32_t i = f.size(); replayed && i-- > 0;)
        if (f[i].read) {
            if (f[i].end == units_) begin = f[i].begin;
            break;
        }
    if (begin >= units_) return 0;
    const char16_t open = text_[begin];
    const char16_t closing = open == u'"' ? u'"' : open == u'(' ? u')' : char16_t(0);
    const bool closed = units_ - begin >= 2 && text_[units_ - 1] == closing;
    return closing && !closed ? closing : char16_t(0);
}

template <class Record, class Entry>
std::vector<int32_t> Splicer::Claim(const VVector<Record*>& list, const VVector<Entry>& entries) {
    std::vector<int32_t> claims(list.size(), -1);
    std::unordered_map<const void*, uint32_t> at;
    int64_t last = -1;
    for (uint32_t i = 0; i < list.size(); ++i) {
        int64_t found = -1;
        if (i < entries.size() && entries[i].record == list[i]) {
            found = i;
        } else {
            if (at.empty())
                for (uint32_t k = 0; k < entries.size(); ++k)
                    at.emplace(entries[k].record, k);
            const auto it = at.find(list[i]);
            if (it != at.end()) found = it->second;
        }
        // A record that moved before one claimed earlier is written anew where it is now.
        if (found > last) {
            claims[i] = int32_t(found);
            last = found;
        }
    }
    return claims;
}

Style Splicer::StyleOf(RegionRecordKind kind, int32_t entry, bool withBlankLines) const {
    Style s{Units(), u"\t", lineEnd_, lineEnd_, u"\t", -1, 0, 0};
    const int32_t version = src_.version;
    // A record of the kind (the one given, else the kind's first), else the file's first.
    RegionRecordKind from = kind;
    uint32_t begin = 0;
    VVector<RegionFieldToken> f;
    bool replayed = false;
    auto tryKind = [&](RegionRecordKind k, int32_t e) {
        if (replayed) return;
        from = k;
        if (k == RegionRecordKind::Region && e >= 0 && uint32_t(e) < src_.regions.size()) {
            Region into;
            begin = src_.regions[uint32_t(e)].begin;
            replayed =
                src_.ReplayRegion(src_.regions[uint32_t(e)], into, f) && into.points.size() >= 1;
        } else if (k == RegionRecordKind::TransportBox && e >= 0 &&
                   uint32_t(e) < src_.boxes.size()) {
            TransportBox into;
            begin = src_.boxes[uint32_t(e)].begin;
            replayed = src_.ReplayBox(src_.boxes[uint32_t(e)], into, f);
        } else if (k == RegionRecordKind::GuildBuilding && e >= 0 &&
                   uint32_t(e) < src_.buildings.size()) {
            GuildBuilding into;
            begin = src_.buildings[uint32_t(e)].begin;
            replayed = src_.ReplayBuilding(src_.buildings[uint32_t(e)], into, f);
        }
    };
    tryKind(kind, entry);
    tryKind(kind, 0);
    const bool sameKind = replayed;
    tryKind(RegionRecordKind::Region, 0);
    tryKind(RegionRecordKind::TransportBox, 0);
    tryKind(RegionRecordKind::GuildBuilding, 0);
    const char16_t* canonical = kind == RegionRecordKind::Region         ? REGION_KEY
                                : kind == RegionRecordKind::TransportBox ? TRANS_KEY
                                                                         : GUILD_KEY;
    s.key = canonical;
    if (!replayed) return s;
    const uint32_t head = HeadFields(from, version);
    for (uint32_t i = 0; i < f.size(); ++i)
        if (!f[i].read) return s; // a record missing values is no model
    if (sameKind && RegionVersionHasKeys(version)) {
        uint32_t k = begin;
        while (k < units_ && !IsSeparator(text_[k]))
            ++k;
        const Units spelled(text_ + begin, k - begin);
        if (VWcsICmp(spelled.c_str(), canonical) == 0) s.key = spelled;
    }
    const uint32_t keyEnd = RegionVersionHasKeys(version) ? begin + uint32_t(s.key.size()) : 0;
    if (RegionVersionHasKeys(version))
        s.sep = Gap(keyEnd, f[0].begin, u"\t");
    else if (f.size() > 1)
        s.sep = Gap(f[0].end, f[1].begin, u"\t");
    if (s.sep.find(u'\n') != Units::npos) s.sep = u"\t";
    if (f.size() >= head + 3) {
        s.headGap = Gap(f[head - 1].end, f[head].begin, lineEnd_);
        s.coordSep = Gap(f[head].end, f[head + 1].begin, u"\t");
        if (s.coordSep.find(u'\n') != Units::npos) s.coordSep = u"\t";
    }
    s.pointGap =
        f.size() >= head + 6 ? Gap(f[head + 2].end, f[head + 3].begin, s.headGap) : s.headGap;
    // One count of decimals for every coordinate, or none.
    int decimals = -2;
    for (uint32_t i = head; i < f.size(); ++i) {
        const int d = DecimalsOf(text_ + f[i].begin, f[i].end - f[i].begin);
        decimals = decimals == -2 || decimals == d ? d : -1;
    }
    s.decimals = decimals > 0 ? decimals : -1;
    if (!sameKind) return s;
    if (from == RegionRecordKind::Region) {
        const char16_t first = text_[f[0].begin];
        if (first == u'"' || first == u'(') {
            const VWString name(text_ + f[0].begin + 1, int32_t(f[0].end - f[0].begin) - 2);
            if (ChooseRegionNameForm(name) == RegionNameForm::Plain) s.quote = first;
        }
    }
    if (withBlankLines) s.blankLines = BlankLinesAround(begin);
    return s;
}

Units Splicer::PointText(const Vector3& p, const Style& style) const {
    return FloatText(p.x, style.decimals) + style.coordSep + FloatText(p.y, style.decimals) +
           style.coordSep + FloatText(p.z, style.decimals);
}

Units Splicer::RecordText(RegionRecordKind kind, const void* record, const Style& s) const {
    Units out;
    const int32_t version = src_.version;
    if (RegionVersionHasKeys(version)) out = s.key + s.sep;
    if (kind == RegionRecordKind::Region) {
        const Region& r = *static_cast<const Region*>(record);
        out += NameText(r.name, s.quote) + s.sep + IntText(r.type) + s.sep +
               IntText(int32_t(r.points.size()));
        for (uint32_t i = 0; i < r.points.size(); ++i)
            out += (i == 0 ? s.headGap : s.pointGap) + PointText(r.points[i], s);
    } else if (kind == RegionRecordKind::TransportBox) {
        const TransportBox& b = *static_cast<const TransportBox*>(record);
        out += IntText(b.valueA);
        for (const RegionBoxField& f : g_RegionBoxLaterFields)
            if (version >= f.fromVersion) out += s.sep + IntText(b.*f.field);
        out += s.headGap + PointText(b.vectorB, s) + s.pointGap + PointText(b.vectorC, s) +
               s.pointGap + PointText(b.vectorA, s);
    } else {
        const GuildBuilding& g = *static_cast<const GuildBuilding*>(record);
        out += IntText(g.valueA) + s.sep + IntText(g.valueB) + s.sep + IntText(g.valueC) +
               s.headGap + PointText(g.vectorA, s) + s.pointGap + PointText(g.vectorB, s) +
               s.pointGap + PointText(g.vectorC, s);
    }
    return out;
}

// A record that left the document: its lines with the comment lines above it, and the blank
// lines after it (before it, for the last record), so that the records around it stay apart
// as they were.
void Splicer::Delete(uint32_t begin, uint32_t end) {
    uint32_t from = LeadingStart(begin);
    uint32_t to = TrailingEnd(end);
    const uint32_t next = NextBegin(end);
    if (next < units_) {
        if (LineStart(to)) {
            for (;;) {
                uint32_t p = to;
                while (p < next && text_[p] != u'\n' && IsSeparator(text_[p]))
                    ++p;
                if (p >= next || text_[p] != u'\n') break;
                to = p + 1;
            }
        }
    } else if (LineStart(from)) {
        uint32_t start = from;
        BlankLinesBefore(from, TrailingEnd(PrevEnd(begin)), &start);
        from = start;
    }
    Add(from, to, Units());
}

uint32_t Splicer::Insert(const Anchor& anchor, RegionRecordKind kind, const void* record,
                         int32_t styleEntry) {
    const Style style = StyleOf(kind, styleEntry, true);
    const Units body = RecordText(kind, record, style);
    Units blanks;
    for (int i = 0; i < style.blankLines; ++i)
        blanks += lineEnd_;
    if (anchor.after) {
        const uint32_t at = TrailingEnd(anchor.at);
        if (LineStart(at) && at > 0)
            Add(at, at, blanks + body + lineEnd_);
        else
            Add(at, at, lineEnd_ + blanks + body + (at < units_ ? lineEnd_ : Units()));
        return at;
    }
    const uint32_t at = LeadingStart(anchor.at);
    if (LineStart(at))
        Add(at, at, body + lineEnd_ + blanks);
    else
        Add(at, at, lineEnd_ + body + lineEnd_ + blanks);
    return at;
}

template <class Record, class Entry>
void Splicer::InsertAll(RegionRecordKind kind, const VVector<Record*>& list,
                        const VVector<Entry>& entries, const std::vector<int32_t>& claims,
                        const Anchor& fallback, std::vector<uint32_t>& keys) {
    int32_t firstClaimed = -1;
    for (uint32_t i = 0; i < claims.size() && firstClaimed < 0; ++i)
        if (claims[i] >= 0) firstClaimed = claims[i];
    int32_t previous = -1; // the entry claimed last
    for (uint32_t i = 0; i < list.size(); ++i) {
        if (claims[i] >= 0) {
            previous = claims[i];
            continue;
        }
        Anchor anchor = fallback;
        int32_t style = previous;
        if (previous >= 0) {
            anchor = {true, entries[uint32_t(previous)].end};
        } else if (firstClaimed >= 0) {
            anchor = {false, entries[uint32_t(firstClaimed)].begin};
            style = firstClaimed;
        }
        keys[i] = Insert(anchor, kind, list[i], style);
    }
}

void Splicer::ReplaceNumber(const RegionFieldToken& f, const Units& text, bool changed) {
    if (f.read) {
        if (changed) Add(f.begin, f.end, text);
    } else {
        // A value missing from its line repeats the token before it, which may change: it
        // is written out in an edited record.
        Add(f.begin, f.begin, u" " + text);
    }
}

void Splicer::FloatField(const RegionFieldToken& f, float now, float read) {
    const bool changed = !SameBits(&now, &read, sizeof now);
    if (f.read && !changed) return;
    const int decimals = f.read ? DecimalsOf(text_ + f.begin, f.end - f.begin) : -1;
    ReplaceNumber(f, FloatText(now, decimals), changed);
}

void Splicer::IntField(const RegionFieldToken& f, int32_t now, int32_t read) {
    if (f.read && now == read) return;
    ReplaceNumber(f, IntText(now), now != read);
}

bool Splicer::EditRegion(const RegionSource::RegionEntry& entry, const Region& now) {
    Region read;
    VVector<RegionFieldToken> f;
    if (!src_.ReplayRegion(entry, read, f) || f.size() != 3 + 3 * read.points.size()) return false;
    const Style style =
        StyleOf(RegionRecordKind::Region, int32_t(&entry - src_.regions.data()), false);
    // A record the text ends in, after its key, has no token for any field: they are all
    // written out after the key. A name missing otherwise (a token too long) is not replaced.
    bool allMissing = true;
    for (const RegionFieldToken& t : f)
        allMissing = allMissing && !t.read;
    if (!f[0].read && !allMissing) return false;
    const Units name(static_cast<const char16_t*>(now.name), size_t(now.name.GetLength()));
    const Units nameRead(static_cast<const char16_t*>(read.name), size_t(read.name.GetLength()));
    if (!f[0].read) {
        Add(f[0].begin, f[0].begin, u" " + NameText(now.name, 0));
    } else if (name != nameRead) {
        const char16_t first = text_[f[0].begin];
        Add(f[0].begin, f[0].end,
            NameText(now.name, first == u'"' || first == u'(' ? first : char16_t(0)));
    }
    IntField(f[1], now.type, read.type);
    IntField(f[2], int32_t(now.points.size()), int32_t(read.points.size()));

    const uint32_t n = read.points.size(), m = now.points.size();
    uint32_t prefix = 0, suffix = 0;
    RegionPointsAlign(read.points.data(), n, now.points.data(), m, &prefix, &suffix);
    auto axis = [](const Vector3& p, int a) { return (&p.x)[a]; };
    // The points kept in place: changed coordinates replaced, missing ones written out.
    for (uint32_t i = 0; i < n; ++i) {
        if (i >= prefix && i < n - suffix) continue;
        const uint32_t j = i < prefix ? i : i - n + m;
        for (int a = 0; a < 3; ++a)
            FloatField(f[3 + 3 * i + a], axis(now.points[j], a), axis(read.points[i], a));
    }
    if (n == m) return true;
    const uint32_t removed = n - suffix - prefix, added = m - suffix - prefix;
    auto x = [&](uint32_t i) { return f[3 + 3 * i].begin; };
    auto zEnd = [&](uint32_t i) { return f[3 + 3 * i + 2].end; };
    const Units headGap = n >= 1 ? Gap(f[2].end, x(0), lineEnd_) : style.headGap;
    const Units pointGap = n >= 2 ? Gap(zEnd(0), x(1), headGap) : headGap;
    Units joined;
    for (uint32_t j = prefix; j < prefix + added; ++j)
        joined += (j > prefix ? pointGap : Units()) + PointText(now.points[j], style);
    if (removed > 0 && added > 0)
        Add(x(prefix), zEnd(prefix + removed - 1), joined);
    else if (removed > 0 && prefix > 0)
        Add(zEnd(prefix - 1), zEnd(prefix + removed - 1), Units());
    else if (removed > 0 && suffix > 0)
        Add(x(0), x(removed), Units());
    else if (removed > 0)
        Add(f[2].end, zEnd(n - 1), Units());
    else if (prefix > 0)
        Add(zEnd(prefix - 1), zEnd(prefix - 1), pointGap + joined);
    else if (suffix > 0)
        Add(x(0), x(0), joined + pointGap);
    else
        Add(f[2].end, f[2].end, headGap + joined);
    return true;
}

void Splicer::WriteOutLast(const std::vector<int32_t>& regions, const std::vector<int32_t>& boxes,
                           const std::vector<int32_t>& buildings) {
    uint32_t last = 0;
    for (const Span& span : spans_)
        last = span.end > last ? span.end : last;
    for (uint32_t i = 0; i < regions.size(); ++i) {
        if (regions[i] < 0) continue;
        const RegionSource::RegionEntry& e = src_.regions[uint32_t(regions[i])];
        if (e.end == last && src_.SameRegion(e, *doc_.allRegions[i])) {
            if (!EditRegion(e, *doc_.allRegions[i]))
                Rewrite(RegionRecordKind::Region, e, doc_.allRegions[i]);
            return;
        }
    }
    for (uint32_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i] < 0) continue;
        const RegionSource::BoxEntry& e = src_.boxes[uint32_t(boxes[i])];
        const RegionSource::BoxValues v = RegionSource::ValuesOf(*doc_.transportBoxes[i]);
        if (e.end == last && SameBits(&v, &e.values, sizeof v)) {
            if (!EditBox(e, *doc_.transportBoxes[i]))
                Rewrite(RegionRecordKind::TransportBox, e, doc_.transportBoxes[i]);
            return;
        }
    }
    for (uint32_t i = 0; i < buildings.size(); ++i) {
        if (buildings[i] < 0) continue;
        const RegionSource::BuildingEntry& e = src_.buildings[uint32_t(buildings[i])];
        if (e.end == last && SameBits(doc_.guildBuildings[i], &e.values, sizeof e.values)) {
            if (!EditBuilding(e, *doc_.guildBuildings[i]))
                Rewrite(RegionRecordKind::GuildBuilding, e, doc_.guildBuildings[i]);
            return;
        }
    }
}

bool Splicer::EditBox(const RegionSource::BoxEntry& entry, const TransportBox& now) {
    TransportBox read;
    VVector<RegionFieldToken> f;
    const uint32_t head = HeadFields(RegionRecordKind::TransportBox, src_.version);
    if (!src_.ReplayBox(entry, read, f) || f.size() != head + 9) return false;
    uint32_t k = 0;
    IntField(f[k++], now.valueA, read.valueA);
    for (const RegionBoxField& b : g_RegionBoxLaterFields)
        if (src_.version >= b.fromVersion) IntField(f[k++], now.*b.field, read.*b.field);
    for (const Vector3 TransportBox::*v :
         {&TransportBox::vectorB, &TransportBox::vectorC, &TransportBox::vectorA}) {
        FloatField(f[k++], (now.*v).x, (read.*v).x);
        FloatField(f[k++], (now.*v).y, (read.*v).y);
        FloatField(f[k++], (now.*v).z, (read.*v).z);
    }
    return true;
}

bool Splicer::EditBuilding(const RegionSource::BuildingEntry& entry, const GuildBuilding& now) {
    GuildBuilding read;
    VVector<RegionFieldToken> f;
    if (!src_.ReplayBuilding(entry, read, f) || f.size() != 12) return false;
    IntField(f[0], now.valueA, read.valueA);
    IntField(f[1], now.valueB, read.valueB);
    IntField(f[2], now.valueC, read.valueC);
    uint32_t k = 3;
    for (const Vector3 GuildBuilding::*v :
         {&GuildBuilding::vectorA, &GuildBuilding::vectorB, &GuildBuilding::vectorC}) {
        FloatField(f[k++], (now.*v).x, (read.*v).x);
        FloatField(f[k++], (now.*v).y, (read.*v).y);
        FloatField(f[k++], (now.*v).z, (read.*v).z);
    }
    return true;
}

Style Splicer::PlainStyle(RegionRecordKind kind) const {
    const char16_t* key = kind == RegionRecordKind::Region         ? REGION_KEY
                          : kind == RegionRecordKind::TransportBox ? TRANS_KEY
                                                                   : GUILD_KEY;
    return Style{key, u"\t", lineEnd_, lineEnd_, u"\t", -1, 0, 0};
}

template <class Entry>
void Splicer::Rewrite(RegionRecordKind kind, const Entry& entry, const void* now) {
    Add(entry.begin, entry.end, RecordText(kind, now, PlainStyle(kind)));
}

bool Splicer::Assemble(std::vector<RegionPreservingText::Piece>& pieces,
                       std::vector<Placed>& placed) const {
    const uint8_t* data = src_.file.GetData();
    const size_t length = size_t(src_.file.GetDataLength());
    pieces.clear();
    placed.clear();
    pieces.reserve(2 * splices_.size() + 3);
    placed.reserve(2 * splices_.size() + 3);
    pieces.push_back({data, 2});
    placed.push_back({kNoUnits, false});
    uint32_t at = 0;
    // Where a splice meets the text or another splice, two tokens would join when neither
    // side has a separator there (a token after a quoted one needs none in the file, a token
    // put in its place does): a space keeps them apart.
    static const char16_t kSpace = u' ';
    char16_t last = kSpace; // the unit put last; the byte-order mark counts as a separator
    auto put = [&](const char16_t* from, size_t count, uint32_t where, bool kept) {
        if (!count) return;
        if (!IsSeparator(last) && !IsSeparator(from[0])) {
            pieces.push_back({&kSpace, 2});
            placed.push_back({where, false});
        }
        pieces.push_back({from, count * sizeof(char16_t)});
        placed.push_back({where, kept});
        last = from[count - 1];
    };
    auto keep = [&](uint32_t to) {
        put(text_ + at, to - at, at, true);
        at = to;
    };
    // A quoted token left open at the end of the text would take in what is put after it.
    bool closeFirst = !splices_.empty() && splices_.back().begin == units_;
    for (const Splice& s : splices_)
        closeFirst = closeFirst && !(s.begin < units_ && s.end == units_);
    const char16_t closing = closeFirst ? OpenQuoteAtEnd() : char16_t(0);
    for (const Splice& s : splices_) {
        if (s.begin < at || s.end > units_) return false; // splices that overlap: a fault
        if (closing && s.begin == units_ && at < units_) {
            keep(units_);
            static const char16_t kClosing[2] = {u'"', u')'};
            pieces.push_back({&kClosing[closing == u')'], 2});
            placed.push_back({units_, false});
            last = closing;
        }
        keep(s.begin);
        const Units& text = (*texts_)[s.text];
        put(text.data(), text.size(), s.begin, false);
        at = s.end;
    }
    keep(units_);
    if (length % 2) {
        pieces.push_back({data + length - 1, 1});
        placed.push_back({kNoUnits, false});
    }
    return true;
}

std::vector<Splicer::Window> Splicer::Windows() const {
    std::vector<Window> windows;
    auto firstAfter = [&](uint32_t at) {
        return std::upper_bound(spans_.begin(), spans_.end(), at,
                                [](uint32_t a, const Span& s) { return a < s.begin; });
    };
    for (size_t i = 0; i < splices_.size(); ++i) {
        const Splice& s = splices_[i];
        // The record before the splice, strictly: one that begins where a splice does may
        // read differently for what the splice put before it.
        const auto before =
            std::lower_bound(spans_.begin(), spans_.end(), s.begin,
                             [](const Span& span, uint32_t at) { return span.begin < at; });
        const uint32_t begin = before == spans_.begin() ? 0 : (before - 1)->begin;
        const auto after = firstAfter(s.end);
        const uint32_t end = after == spans_.end() ? kTextEnd : after->begin;
        const uint32_t sentinelEnd = after == spans_.end() ? kTextEnd : after->end;
        if (!windows.empty() && begin <= windows.back().end) {
            Window& w = windows.back();
            if (end > w.end) {
                w.end = end;
                w.sentinelEnd = sentinelEnd;
            }
            w.last = i + 1;
        } else {
            windows.push_back({begin, end, sentinelEnd, i, i + 1});
        }
    }
    return windows;
}

Counts Splicer::CountBefore(uint32_t at) const {
    auto before = [at](const std::vector<uint32_t>& keys) {
        return uint32_t(std::lower_bound(keys.begin(), keys.end(), at) - keys.begin());
    };
    return {before(regionKeys_), before(boxKeys_), before(buildingKeys_)};
}

bool SameValues(const Region& a, const Region& b) {
    return a.type == b.type && a.name.GetLength() == b.name.GetLength() &&
           a.points.size() == b.points.size() &&
           SameBits(static_cast<const char16_t*>(a.name), static_cast<const char16_t*>(b.name),
                    size_t(a.name.GetLength()) * sizeof(char16_t)) &&
           (a.points.empty() ||
            SameBits(a.points.data(), b.points.data(), a.points.size() * sizeof(Vector3)));
}

bool Splicer::ReadsBack(const Window& w, const std::vector<RegionPreservingText::Piece>& pieces,
                        const std::vector<Placed>& placed, size_t& fromPiece) const {
    // The result's units in the window, then the record after it as the text has it.
    Units text;
    while (fromPiece < pieces.size() &&
           (placed[fromPiece].at == kNoUnits ||
            placed[fromPiece].at + (placed[fromPiece].kept ? pieces[fromPiece].size / 2 : 1) <=
                w.begin))
        ++fromPiece;
    for (size_t k = fromPiece; k < pieces.size() && placed[k].at < w.end; ++k) {
        const Placed& p = placed[k];
        if (p.at == kNoUnits) continue;
        const size_t n = pieces[k].size / sizeof(char16_t);
        if (!p.kept) {
            if (p.at >= w.begin) text.append(static_cast<const char16_t*>(pieces[k].data), n);
            continue;
        }
        const uint32_t from = std::max(p.at, w.begin);
        const uint32_t to = uint32_t(std::min<uint64_t>(p.at + n, w.end));
        if (from < to) text.append(text_ + from, to - from);
    }
    const bool toEnd = w.end == kTextEnd;
    const uint32_t sentinel = uint32_t(text.size());
    if (!toEnd) text.append(text_ + w.end, w.sentinelEnd - w.end);

    VWScriptFile file;
    if (text.size() > uint32_t(INT32_MAX) || !file.OpenText(text.data(), int32_t(text.size())))
        return false;
    const int32_t version = src_.version;
    if (w.begin == 0) {
        if (!file.MatchToken(u"version") || !file.GetNextToken(false) ||
            VWToI(file.GetToken()) != version)
            return false;
        if (RegionReader(file, version, nullptr).ReadHeaderValue() != doc_.headerValue)
            return false;
    }
    const Counts to = CountBefore(w.end);
    Counts at = CountBefore(w.begin);
    RegionReader reader(file, version, nullptr);
    for (;;) {
        if (!file.PeekNextToken(true)) {
            if (!toEnd) return false;
            file.GetNextToken(true); // as Load: the end of the text, not a token too long
            return file.IsAtEnd() && at == to;
        }
        if (!toEnd && uint32_t(file.GetTokenOffset()) >= sentinel)
            return uint32_t(file.GetTokenOffset()) == sentinel && at == to;
        const char16_t* key = file.GetToken();
        const bool isRegion = !RegionVersionHasKeys(version) || VWcsICmp(key, REGION_KEY) == 0;
        if (isRegion) {
            Region read;
            if (at.regions >= to.regions || !reader.ReadRegion(read, 0) ||
                !SameValues(read, *doc_.allRegions[at.regions++]))
                return false;
        } else if (VWcsICmp(key, TRANS_KEY) == 0) {
            TransportBox read;
            if (at.boxes >= to.boxes || !reader.ReadTransportBox(read, 0)) return false;
            const RegionSource::BoxValues a = RegionSource::ValuesOf(read);
            const RegionSource::BoxValues b =
                RegionSource::ValuesOf(*doc_.transportBoxes[at.boxes++]);
            if (!SameBits(&a, &b, sizeof a)) return false;
        } else if (VWcsICmp(key, GUILD_KEY) == 0) {
            GuildBuilding read;
            if (at.buildings >= to.buildings || !reader.ReadGuildBuilding(read, 0) ||
                !SameBits(&read, doc_.guildBuildings[at.buildings++], sizeof read))
                return false;
        } else {
            return false;
        }
        // A record that took in the next one's first token.
        if (!toEnd && uint32_t(file.GetTokenEndOffset()) > sentinel) return false;
    }
}

void Splicer::WriteNormally(const Window& w) {
    splices_.erase(splices_.begin() + std::ptrdiff_t(w.first),
                   splices_.begin() + std::ptrdiff_t(w.last));
    Units out;
    if (w.begin == 0) {
        out = u"version\t" + IntText(src_.version) + lineEnd_;
        if (RegionVersionHasHeaderValue(src_.version)) out += IntText(doc_.headerValue) + lineEnd_;
    }
    const Counts from = CountBefore(w.begin), to = CountBefore(w.end);
    const RegionRecordKind region = RegionRecordKind::Region, box = RegionRecordKind::TransportBox,
                           building = RegionRecordKind::GuildBuilding;
    for (uint32_t i = from.regions; i < to.regions; ++i)
        out += RecordText(region, doc_.allRegions[i], PlainStyle(region)) + lineEnd_;
    for (uint32_t i = from.boxes; i < to.boxes; ++i)
        out += RecordText(box, doc_.transportBoxes[i], PlainStyle(box)) + lineEnd_;
    for (uint32_t i = from.buildings; i < to.buildings; ++i)
        out += RecordText(building, doc_.guildBuildings[i], PlainStyle(building)) + lineEnd_;
    Add(w.begin, std::min(w.end, units_), std::move(out));
}

bool Splicer::Build(std::vector<Units>& texts, std::vector<RegionPreservingText::Piece>& pieces) {
    texts.clear();
    texts_ = &texts;
    for (uint32_t i = 0; i < units_; ++i) {
        if (text_[i] != u'\n') continue;
        lineEnd_ = i > 0 && text_[i - 1] == u'\r' ? u"\r\n" : u"\n";
        break;
    }
    const std::vector<int32_t> regions = Claim(doc_.allRegions, src_.regions);
    const std::vector<int32_t> boxes = Claim(doc_.transportBoxes, src_.boxes);
    const std::vector<int32_t> buildings = Claim(doc_.guildBuildings, src_.buildings);
    regionKeys_.assign(regions.size(), 0);
    boxKeys_.assign(boxes.size(), 0);
    buildingKeys_.assign(buildings.size(), 0);
    std::vector<bool> regionKept(src_.regions.size()), boxKept(src_.boxes.size()),
        buildingKept(src_.buildings.size());
    bool structural = false;
    for (uint32_t i = 0; i < regions.size(); ++i) {
        if (regions[i] < 0) {
            structural = true;
            continue;
        }
        regionKept[uint32_t(regions[i])] = true;
        const RegionSource::RegionEntry& e = src_.regions[uint32_t(regions[i])];
        regionKeys_[i] = e.begin;
        if (!src_.SameRegion(e, *doc_.allRegions[i]) && !EditRegion(e, *doc_.allRegions[i]))
            Rewrite(RegionRecordKind::Region, e, doc_.allRegions[i]);
    }
    for (uint32_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i] < 0) {
            structural = true;
            continue;
        }
        boxKept[uint32_t(boxes[i])] = true;
        const RegionSource::BoxEntry& e = src_.boxes[uint32_t(boxes[i])];
        boxKeys_[i] = e.begin;
        const RegionSource::BoxValues v = RegionSource::ValuesOf(*doc_.transportBoxes[i]);
        if (!SameBits(&v, &e.values, sizeof v) && !EditBox(e, *doc_.transportBoxes[i]))
            Rewrite(RegionRecordKind::TransportBox, e, doc_.transportBoxes[i]);
    }
    for (uint32_t i = 0; i < buildings.size(); ++i) {
        if (buildings[i] < 0) {
            structural = true;
            continue;
        }
        buildingKept[uint32_t(buildings[i])] = true;
        const RegionSource::BuildingEntry& e = src_.buildings[uint32_t(buildings[i])];
        buildingKeys_[i] = e.begin;
        if (!SameBits(doc_.guildBuildings[i], &e.values, sizeof e.values) &&
            !EditBuilding(e, *doc_.guildBuildings[i]))
            Rewrite(RegionRecordKind::GuildBuilding, e, doc_.guildBuildings[i]);
    }
    structural = structural || regions.size() != src_.regions.size() ||
                 boxes.size() != src_.boxes.size() || buildings.size() != src_.buildings.size();
    BuildSpans();
    if (structural) {
        for (uint32_t i = 0; i < src_.regions.size(); ++i)
            if (!regionKept[i]) Delete(src_.regions[i].begin, src_.regions[i].end);
        for (uint32_t i = 0; i < src_.boxes.size(); ++i)
            if (!boxKept[i]) Delete(src_.boxes[i].begin, src_.boxes[i].end);
        for (uint32_t i = 0; i < src_.buildings.size(); ++i)
            if (!buildingKept[i]) Delete(src_.buildings[i].begin, src_.buildings[i].end);
        // A kind without a record of its own left follows the records of the kinds a file
        // writes before it, else the header.
        auto lastKept = [](const std::vector<int32_t>& claims, auto& entries, Anchor* anchor) {
            for (size_t i = claims.size(); i-- > 0;)
                if (claims[i] >= 0) {
                    *anchor = {true, entries[uint32_t(claims[i])].end};
                    return true;
                }
            return false;
        };
        // A value missing at the end of the text would take in what is added after it: the
        // last record's missing values, and a missing header value, are written out.
        WriteOutLast(regions, boxes, buildings);
        if (RegionVersionHasHeaderValue(src_.version) && src_.headerValueAt < 0 &&
            doc_.headerValue == src_.headerValue)
            Add(src_.headerValueEnd, src_.headerValueEnd, u" " + IntText(doc_.headerValue));
        const Anchor header{true, src_.headerEnd};
        Anchor afterRegions = header, afterBoxes = header;
        lastKept(regions, src_.regions, &afterRegions);
        afterBoxes = afterRegions;
        lastKept(boxes, src_.boxes, &afterBoxes);
        InsertAll(RegionRecordKind::Region, doc_.allRegions, src_.regions, regions, header,
                  regionKeys_);
        InsertAll(RegionRecordKind::TransportBox, doc_.transportBoxes, src_.boxes, boxes,
                  afterRegions, boxKeys_);
        InsertAll(RegionRecordKind::GuildBuilding, doc_.guildBuildings, src_.buildings, buildings,
                  afterBoxes, buildingKeys_);
    }
    if (RegionVersionHasHeaderValue(src_.version) && doc_.headerValue != src_.headerValue) {
        if (src_.headerValueAt >= 0)
            Add(uint32_t(src_.headerValueAt), src_.headerValueEnd, IntText(doc_.headerValue));
        else
            Add(src_.headerValueEnd, src_.headerValueEnd, u" " + IntText(doc_.headerValue));
    }
    // Each kind's records stand in the text in the document's order (a record claimed after
    // another stands after it, one put in stands after the one before it).
    for (const std::vector<uint32_t>* keys : {&regionKeys_, &boxKeys_, &buildingKeys_})
        if (!std::is_sorted(keys->begin(), keys->end())) return false;

    auto sortSplices = [this] {
        std::sort(splices_.begin(), splices_.end(), [](const Splice& a, const Splice& b) {
            if (a.begin != b.begin) return a.begin < b.begin;
            if (a.end != b.end) return a.end < b.end;
            return a.order < b.order;
        });
    };
    // The result must read back as the document: each window of it is read again, and one
    // that does not is written in the normal form instead (then read again too).
    std::vector<Placed> placed;
    for (int round = 0; round < 2; ++round) {
        sortSplices();
        if (!Assemble(pieces, placed)) return false;
        const std::vector<Window> windows = Windows();
        std::vector<const Window*> failed;
        size_t fromPiece = 0;
        for (const Window& w : windows)
            if (!ReadsBack(w, pieces, placed, fromPiece)) failed.push_back(&w);
        if (failed.empty()) return true;
        if (round == 1) break;
        for (size_t i = failed.size(); i-- > 0;) // from the last, so that indices stay
            WriteNormally(*failed[i]);
    }
    return false;
}

} // namespace

bool RegionPreservingText::Build(const Region& doc) {
    texts_.clear();
    pieces_.clear();
    const RegionSource* source = doc.GetSource();
    if (!source || !source->complete || !source->file.GetData()) return false;
    try {
        return Splicer(doc, *source).Build(texts_, pieces_);
    } catch (const std::bad_alloc&) {
        return false; // the caller writes the normal form, or reports
    }
}

size_t RegionPreservingText::Size() const {
    size_t size = 0;
    for (const Piece& p : pieces_)
        size += p.size;
    return size;
}

bool RegionPreservingBytes(const Region& doc, std::vector<uint8_t>& bytes) {
    RegionPreservingText text;
    if (!text.Build(doc)) return false;
    try {
        bytes.clear();
        bytes.reserve(text.Size());
        for (const RegionPreservingText::Piece& p : text.Pieces()) {
            const auto* from = static_cast<const uint8_t*>(p.data);
            bytes.insert(bytes.end(), from, from + p.size);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

/*
 * Matches names inside a package against shell patterns by a recursive search that remembers the
 * answers it has found. Pattern and name both pass through VPackMatchForm first, so that their
 * separators agree. VPackPattern::Matches then tries the name and the folders above it through
 * Whole, which sizes the table of answers and starts Match at the beginning of both. That table is
 * mutable state of the pattern, overwritten by each call of Whole.
 */
#include "vpackmatch.h"

#include <cstdint>

namespace {

char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

uint32_t FoldCode(uint32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// The length of the UTF-8 character at `at` (1 for a byte that begins none), within `text`.
size_t CharLength(std::string_view text, size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A character cut off by the end of the text, or lacking its continuation bytes, counts as a
    // single byte, so callers still advance and stay within the text.
    if (at + length > text.size()) return 1;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
    return length;
}

// The character at `at` as a number (a byte that begins none stands for itself).
uint32_t CharCode(std::string_view text, size_t at, size_t length) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (length == 1) return c;
    // The mask keeps the lead byte's own bits: for C3 A9 (length 2), C3 & 1F is 3, and (3 << 6) |
    // 29 gives E9.
    uint32_t code = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return code;
}

// The set "[...]" at pattern[p]: its end (one past ']') in *end and whether `code` is in it;
// false when the '[' opens no set (it is then an ordinary character).
bool InSet(std::string_view pattern, size_t p, uint32_t code, size_t* end, bool* in) {
    size_t q = p + 1;
    const bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
    if (negate) ++q;
    bool found = false;
    for (bool first = true; q < pattern.size(); first = false) {
        // A ']' in first place is a member and not the end: "[]a]" holds ']' and 'a'.
        if (pattern[q] == ']' && !first) {
            *end = q + 1;
            *in = found != negate;
            return true;
        }
        const size_t loLength = CharLength(pattern, q);
        const uint32_t lo = CharCode(pattern, q, loLength);
        q += loLength;
        uint32_t hi = lo;
        // A '-' directly before ']' is an ordinary member, not a range.
        if (q + 1 < pattern.size() && pattern[q] == '-' && pattern[q + 1] != ']') {
            const size_t hiLength = CharLength(pattern, q + 1);
            hi = CharCode(pattern, q + 1, hiLength);
            q += 1 + hiLength;
        }
        // The bounds stay as written and the character is tried in both cases: for "[A-C]" and
        // 'b', 98 misses 65 to 67 but 66 falls within.
        const uint32_t folded = FoldCode(code);
        const uint32_t upper = folded >= 'a' && folded <= 'z' ? folded - 32 : folded;
        found = found || (lo <= folded && folded <= hi) || (lo <= upper && upper <= hi);
    }
    return false;
}

} // namespace

// Drops separators while copying, so that ".\Data//x/" becomes "Data/x".
std::string VPackMatchForm(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const char s = c == '\\' ? '/' : c;
        if (s == '/' && (out.empty() || out.back() == '/')) continue;
        out += s;
        // A leading "./" (also after another) says nothing.
        if (out == "./") out.clear();
    }
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

VPackPattern::VPackPattern(const std::string& utf8, bool anchored)
    : text_(utf8), pattern_(VPackMatchForm(utf8)), anchored_(anchored),
      literal_(pattern_.find_first_of("*?[") == std::string::npos) {
    if (pattern_ == ".") pattern_.clear();
}

bool VPackPattern::Matches(std::string_view name) const {
    const std::string form = VPackMatchForm(name);
    const std::string_view whole(form);
    if (pattern_.empty()) return anchored_; // the root: everything, and nothing to leave out
    // Such a pattern is held against one part at a time; the others against the path from the root
    // up to each separator, then the whole name.
    const bool byPart = !anchored_ && pattern_.find('/') == std::string::npos;
    size_t start = 0;
    for (size_t slash = 0; slash != std::string::npos; start = slash + 1) {
        slash = whole.find('/', start);
        const size_t end = slash == std::string::npos ? whole.size() : slash;
        if (byPart ? Whole(whole.substr(start, end - start)) : Whole(whole.substr(0, end)))
            return true;
    }
    return false;
}

bool VPackPattern::Whole(std::string_view name) const {
    // Sized anew for each name, because the name's length is the row width of the table.
    memo_.assign((pattern_.size() + 1) * (name.size() + 1), -1);
    return Match(0, 0, name);
}

bool VPackPattern::Match(size_t p, size_t n, std::string_view name) const {
    const std::string_view pattern(pattern_);
    if (p == pattern.size()) return n == name.size();
    // The reference stays good through the recursion below, since only Whole resizes the table.
    signed char& known = memo_[p * (name.size() + 1) + n];
    if (known >= 0) return known != 0;
    bool result = false;
    if (pattern[p] == '*' && p + 1 < pattern.size() && pattern[p + 1] == '*') {
        const size_t q = p + 2;
        if (q < pattern.size() && pattern[q] == '/') {
            // "**/": no folder, or any run of whole folders.
            result = Match(q + 1, n, name);
            for (size_t k = n; !result && k < name.size(); ++k)
                result = name[k] == '/' && Match(q + 1, k + 1, name);
        } else {
            for (size_t k = n; !result && k <= name.size(); ++k)
                result = Match(q, k, name);
        }
    } else if (pattern[p] == '*') {
        // The rest is tried at the separator too before stopping, so '*' can end there but not
        // cross it.
        for (size_t k = n; !result && k <= name.size(); ++k) {
            result = Match(p + 1, k, name);
            if (k < name.size() && name[k] == '/') break;
        }
    } else if (n < name.size() && name[n] != '/' && (pattern[p] == '?' || pattern[p] == '[')) {
        // Steps over a whole UTF-8 character, so '?' takes one of several bytes at once.
        const size_t length = CharLength(name, n);
        size_t end = p + 1;
        bool in = true;
        if (pattern[p] == '?' || InSet(pattern, p, CharCode(name, n, length), &end, &in))
            result = in && Match(end, n + length, name);
        else
            result = name[n] == '[' && Match(p + 1, n + 1, name);
    } else if (n < name.size()) {
        result = Fold(pattern[p]) == Fold(name[n]) && Match(p + 1, n + 1, name);
    }
    known = result ? 1 : 0;
    return result;
}

VPackPatterns::VPackPatterns(const std::vector<std::string>& utf8, bool anchored) {
    for (const std::string& text : utf8)
        patterns_.emplace_back(text, anchored);
}

bool VPackPatterns::Matches(std::string_view name) const {
    for (const VPackPattern& pattern : patterns_)
        if (pattern.Matches(name)) return true;
    return false;
}

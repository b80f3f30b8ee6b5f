// The tokenizer shared by VWScriptFile (UTF-16 units) and VScriptFile (bytes): separators are
// codes up to 32, ',' and ';'; comments "//" to the line end and "/* */"; quoted tokens "..."
// and (...) without escapes. Only the line feed counts lines. Internal to the script files,
// as is the loading both share.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "include/vfileimage.h"
#include "include/vlog.h"
#include "include/vmemory.h"

namespace vscript {

// Loads the file at path through a file image (empty folder, VF_READ | VF_BINARY |
// VF_TEMP_BUFFER) into script by its Open(VFile*). False when either fails.
template <class Script> bool OpenPath(Script& script, const char* path) {
    VFileImage image;
    const bool ok =
        image.Open("", path, VF_READ | VF_BINARY | VF_TEMP_BUFFER) && script.Open(&image);
    image.Close();
    return ok;
}

// Reads the whole content of an open file for the script class `owner` (named in messages):
// block gets a VMemAlloc block of length bytes, owned by the caller. True with a null block
// for an empty file ("Empty ini file" logged); false, with a message, when no memory can be
// had or the read is short.
inline bool LoadWhole(VFile& file, const char* owner, uint8_t*& block, int32_t& length) {
    block = nullptr;
    length = file.GetLength();
    if (length == 0) {
        LogFormat(g_pErrLog, "%s::Open, Empty ini file", owner);
        return true;
    }
    uint8_t* bytes =
        length > 0 ? static_cast<uint8_t*>(VMemAlloc(static_cast<uint32_t>(length))) : nullptr;
    if (!bytes) {
        LogFormat(g_pErrLog, "%s::Open, Not enough memory", owner);
        return false;
    }
    int32_t got = 0;
    if (!file.Read(bytes, length, got) || got < length) {
        VMemFree(bytes);
        LogFormat(g_pErrLog, "%s::Open, Failed to read file content", owner);
        return false;
    }
    block = bytes;
    return true;
}

template <class Unit> bool IsSeparator(Unit c) {
    return static_cast<uint32_t>(c) <= 32 || c == Unit(',') || c == Unit(';');
}

// The searches the tokenizer spends its time in, one unit at a time here; UTF-16 text has
// vector forms below that look at eight units a step.

// The first separator in [p, end), or end.
template <class Unit> const Unit* FindSeparator(const Unit* p, const Unit* end) {
    while (p < end && !IsSeparator(*p))
        ++p;
    return p;
}
// The first unit in [p, end) that is not a separator or is a line feed, or end.
template <class Unit> const Unit* SkipPlainSeparators(const Unit* p, const Unit* end) {
    while (p < end && IsSeparator(*p) && *p != Unit('\n'))
        ++p;
    return p;
}
// The first unit in [p, end) equal to a or to b, or end.
template <class Unit> const Unit* FindEither(const Unit* p, const Unit* end, Unit a, Unit b) {
    while (p < end && *p != a && *p != b)
        ++p;
    return p;
}

#if defined(__SSE2__)
namespace simd {

inline __m128i Load8(const char16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Units of v that are separators: at most 32 (subtracting 32 with saturation leaves 0), ','
// or ';'; as 0xFFFF lanes.
inline __m128i Separators(__m128i v) {
    const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(32)), _mm_setzero_si128());
    const __m128i comma = _mm_cmpeq_epi16(v, _mm_set1_epi16(',')),
                  semicolon = _mm_cmpeq_epi16(v, _mm_set1_epi16(';'));
    return _mm_or_si128(low, _mm_or_si128(comma, semicolon));
}
// The unit of the first set lane of a compare mask's byte bits.
inline const char16_t* First(const char16_t* p, int bits) {
    return p + (__builtin_ctz(unsigned(bits)) >> 1);
}

} // namespace simd

inline const char16_t* FindSeparator(const char16_t* p, const char16_t* end) {
    for (; end - p >= 8; p += 8)
        if (const int bits = _mm_movemask_epi8(simd::Separators(simd::Load8(p))))
            return simd::First(p, bits);
    return FindSeparator<char16_t>(p, end);
}
inline const char16_t* SkipPlainSeparators(const char16_t* p, const char16_t* end) {
    // The common case, a token right after one separator, needs no vector.
    if (p < end && !IsSeparator(*p)) return p;
    for (; end - p >= 8; p += 8) {
        const __m128i v = simd::Load8(p);
        const __m128i plain =
            _mm_andnot_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('\n')), simd::Separators(v));
        if (const int bits = _mm_movemask_epi8(plain) ^ 0xFFFF) return simd::First(p, bits);
    }
    return SkipPlainSeparators<char16_t>(p, end);
}
inline const char16_t* FindEither(const char16_t* p, const char16_t* end, char16_t a, char16_t b) {
    const __m128i va = _mm_set1_epi16(short(a)), vb = _mm_set1_epi16(short(b));
    for (; end - p >= 8; p += 8) {
        const __m128i v = simd::Load8(p);
        if (const int bits =
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb))))
            return simd::First(p, bits);
    }
    return FindEither<char16_t>(p, end, a, b);
}
#endif

// What ScanToken found: a token, nothing (the end of the text, or of the line without
// crossLine), or a token longer than the limit.
enum class Scan { Token, None, TooLong };

// Where a token stands: from start (its opening quote, if quoted) to after (past the closing
// quote); its own units are [first, last).
template <class Unit> struct TokenSpan {
    const Unit* start;
    const Unit* first;
    const Unit* last;
};

// What each of the 64 units from p is to the tokenizer, one bit a unit (bit i for p[i]):
// separators, line feeds, and the marks that may begin a quoted token or a comment ('"', '(',
// '/'). Needs 64 units from p.
struct UnitClasses {
    uint64_t separators;
    uint64_t lineFeeds;
    uint64_t marks;
};
#if defined(__SSE2__)
inline UnitClasses Classify64(const char16_t* p) {
    UnitClasses c{0, 0, 0};
    const __m128i lf = _mm_set1_epi16('\n'), quote = _mm_set1_epi16('"'),
                  paren = _mm_set1_epi16('('), slash = _mm_set1_epi16('/');
    for (int i = 0; i < 64; i += 16) {
        const __m128i v0 = simd::Load8(p + i), v1 = simd::Load8(p + i + 8);
        const auto bits = [](__m128i a, __m128i b) {
            return uint64_t(unsigned(_mm_movemask_epi8(_mm_packs_epi16(a, b))));
        };
        const auto marks = [&](__m128i v) {
            return _mm_or_si128(_mm_cmpeq_epi16(v, quote),
                                _mm_or_si128(_mm_cmpeq_epi16(v, paren), _mm_cmpeq_epi16(v, slash)));
        };
        c.separators |= bits(simd::Separators(v0), simd::Separators(v1)) << i;
        c.lineFeeds |= bits(_mm_cmpeq_epi16(v0, lf), _mm_cmpeq_epi16(v1, lf)) << i;
        c.marks |= bits(marks(v0), marks(v1)) << i;
    }
    return c;
}
#else
inline UnitClasses Classify64(const char16_t* p) {
    UnitClasses c{0, 0, 0};
    for (int i = 0; i < 64; ++i) {
        const uint64_t bit = uint64_t(1) << i;
        if (IsSeparator(p[i])) c.separators |= bit;
        if (p[i] == u'\n') c.lineFeeds |= bit;
        if (p[i] == u'"' || p[i] == u'(' || p[i] == u'/') c.marks |= bit;
    }
    return c;
}
#endif

// Finds the token that begins at cursor (crossLine: it may begin on a later line). Token: the
// span is filled and cursor stands after the token (before the separator that ended it,
// after a closing quote). None: at the end of the text; at a line end, a line comment's line
// feed or after a block comment holding one while !crossLine (cursor on that line feed, or
// after the comment). TooLong: the token has more than maxUnits units (cursor on the first
// unit too many). The span is touched only for a token.
template <class Unit>
Scan ScanToken(const Unit*& cursor, const Unit* end, int32_t& lineCount, bool crossLine,
               int maxUnits, TokenSpan<Unit>& span) {
    const Unit* p = cursor;
    const Unit lf = Unit('\n');
    for (;;) {
        if (!p || p >= end) {
            cursor = p;
            return Scan::None;
        }
        for (;;) {
            p = SkipPlainSeparators(p, end);
            if (p >= end || *p != lf) break;
            if (!crossLine) {
                cursor = p;
                return Scan::None;
            }
            ++lineCount;
            ++p;
        }
        if (p >= end) {
            cursor = p;
            return Scan::None;
        }
        if (*p == Unit('/') && p + 1 < end && p[1] == Unit('/')) {
            p = FindEither(p, end, lf, lf);
            if (p >= end || !crossLine) {
                cursor = p;
                return Scan::None;
            }
            ++p;
            ++lineCount;
            continue;
        }
        if (*p == Unit('/') && p + 1 < end && p[1] == Unit('*')) {
            p += 2;
            bool heldLineFeed = false;
            for (;;) {
                p = FindEither(p, end, Unit('*'), lf);
                if (p >= end) {
                    cursor = end;
                    return Scan::None;
                }
                if (*p == lf) {
                    ++lineCount;
                    heldLineFeed = true;
                    ++p;
                } else if (p + 1 < end && p[1] == Unit('/')) {
                    break;
                } else {
                    ++p;
                }
            }
            p += 2;
            if (heldLineFeed && !crossLine) {
                cursor = p;
                return Scan::None;
            }
            continue;
        }
        break;
    }

    const Unit* const start = p;
    Unit closing = 0;
    if (*p == Unit('"'))
        closing = Unit('"');
    else if (*p == Unit('('))
        closing = Unit(')');
    if (closing) ++p;
    // The token ends within maxUnits or is too long: the search need not look further.
    const Unit* const limit = end - p > maxUnits ? p + maxUnits : end;
    const Unit* last = closing ? FindEither(p, limit, closing, closing) : FindSeparator(p, limit);
    if (last == limit && limit < end && (closing ? *last != closing : !IsSeparator(*last))) {
        cursor = last;
        return Scan::TooLong;
    }
    span.start = start;
    span.first = p;
    span.last = last;
    cursor = closing && last < end ? last + 1 : last;
    return Scan::Token;
}

// Past the next line feed, or to the end when there is none.
template <class Unit> const Unit* SkipLine(const Unit* cursor, const Unit* end) {
    if (!cursor) return cursor;
    while (cursor < end && *cursor != Unit('\n'))
        ++cursor;
    return cursor < end ? cursor + 1 : cursor;
}

} // namespace vscript

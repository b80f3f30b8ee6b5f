#include "region/regionformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "include/vtextconv.h"
#include "include/vwscriptfile.h"

bool RegionVersionKnown(int32_t version) {
    return version >= Region::MIN_VERSION && version <= Region::MAX_VERSION;
}

bool RegionVersionHasKeys(int32_t version) {
    return version >= 2;
}

bool RegionVersionHasHeaderValue(int32_t version) {
    return version >= 4;
}

// Kept in file order. A version 5 box stores valueB and valueC, and reads back valueD and valueE
// as 0.
const RegionBoxField g_RegionBoxLaterFields[REGION_BOX_LATER_FIELDS] = {
    {&TransportBox::valueB, "valueB", 3, 1},
    {&TransportBox::valueC, "valueC", 5, 1},
    {&TransportBox::valueD, "valueD", 6, 0},
    {&TransportBox::valueE, "valueE", 7, 0},
};

RegionNameForm ChooseRegionNameForm(const VWString& name) {
    const int n = name.GetLength();
    if (n > REGION_MAX_TOKEN_CHARS) return RegionNameForm::Unwritable;
    const char16_t* s = name;
    bool quote = false, paren = false, needsQuotes = n == 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] == 0) return RegionNameForm::Unwritable;
        needsQuotes = needsQuotes || VWScriptFile::IsSeparator(s[i]);
        quote = quote || s[i] == u'"';
        paren = paren || s[i] == u')';
    }
    // These matter only at the start of a token: a"b stays plain, while "ab needs quoting and,
    // holding a quote, goes in parentheses.
    if (n > 0 && (s[0] == u'"' || s[0] == u'(')) needsQuotes = true;
    if (n > 1 && s[0] == u'/' && (s[1] == u'/' || s[1] == u'*')) needsQuotes = true;
    if (!needsQuotes) return RegionNameForm::Plain;
    if (!quote) return RegionNameForm::DoubleQuoted;
    return paren ? RegionNameForm::Unwritable : RegionNameForm::Parenthesized;
}

VString RegionTextExcerpt(const char16_t* text, int units) {
    char16_t cut[64];
    if (units > 60) units = 60;
    int n = 0;
    for (; n < units && text[n]; ++n)
        cut[n] = text[n];
    // Reads the unit after the last one copied, so text must be readable at that index.
    const bool more = text[n] != 0;
    cut[n] = 0;
    VString out = VToString(cut);
    if (more) out += "...";
    return out;
}

namespace {

using Units128 = unsigned __int128;

// Two decimal digits as two UTF-16 units in memory order, for every value below 100.
struct DigitPairs {
    uint32_t pair[100];
    constexpr DigitPairs() : pair() {
        for (int i = 0; i < 100; ++i)
            pair[i] = uint32_t(u'0' + i / 10) | uint32_t(u'0' + i % 10) << 16;
    }
};
constexpr DigitPairs kDigits;

// The eight digits of v < 10^8, leading zeros included, as eight units in memory order.
Units128 EightDigits(uint32_t v) {
    const uint32_t high = v / 10000, low = v % 10000;
    const uint64_t h = kDigits.pair[high / 100] | uint64_t(kDigits.pair[high % 100]) << 32;
    const uint64_t l = kDigits.pair[low / 100] | uint64_t(kDigits.pair[low % 100]) << 32;
    return Units128(h) | Units128(l) << 64;
}

int DigitCount(uint32_t v) { // of v < 10^8, without a branch
    return 1 + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000) + (v >= 100000) +
           (v >= 1000000) + (v >= 10000000);
}

// v < 10^8 without leading zeros. Stores eight units at `at` whatever v's length (the room
// the callers promise), so that no digit goes through a loop; numbers below 10^4, the most of
// a map's, take half the work.
char16_t* PutWhole(char16_t* at, uint32_t v) {
    if (v < 10000) {
        const int n = 1 + (v >= 10) + (v >= 100) + (v >= 1000);
        const uint64_t units =
            (kDigits.pair[v / 100] | uint64_t(kDigits.pair[v % 100]) << 32) >> (16 * (4 - n));
        std::memcpy(at, &units, sizeof units);
        return at + n;
    }
    const int n = DigitCount(v);
    const Units128 units = EightDigits(v) >> (16 * (8 - n));
    std::memcpy(at, &units, sizeof units);
    return at + n;
}

// v < 10^decimals / 10^decimals after the integer part whole: "whole.fraction" with the
// fraction's leading zeros.
template <int Decimals> char16_t* PutFixed(char16_t* at, uint32_t v) {
    constexpr uint32_t kScale = Decimals == 1   ? 10
                                : Decimals == 2 ? 100
                                : Decimals == 3 ? 1000
                                                : 10000;
    at = PutWhole(at, v / kScale);
    const uint32_t fraction = v % kScale;
    *at++ = u'.';
    const uint64_t four = kDigits.pair[fraction / 100] | uint64_t(kDigits.pair[fraction % 100])
                                                             << 32;
    const uint64_t units = four >> (16 * (4 - Decimals));
    std::memcpy(at, &units, sizeof units);
    return at + Decimals;
}

} // namespace

char16_t* FormatRegionInt(char16_t* at, int32_t v) {
    if (v < 0) *at++ = u'-';
    uint32_t u = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
    if (u >= 100000000) {
        at = PutWhole(at, u / 100000000);
        u %= 100000000;
        const Units128 units = EightDigits(u);
        std::memcpy(at, &units, sizeof units);
        return at + 8;
    }
    return PutWhole(at, u);
}

char16_t* FormatRegionFloat(char16_t* at, float v) {
    static const double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4};
    static const float kFloatPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f};
    const float magnitude = std::fabs(v);
    if (magnitude < 1e6f) {
        // The spacing of floats above magnitude: a quotient that rounds to magnitude lies
        // within half of it, so k decimals farther off than that need no division.
        uint32_t bits;
        std::memcpy(&bits, &magnitude, sizeof bits);
        const int exponent = bits >> 23 ? int(bits >> 23) : 1;
        const uint64_t spacingBits = uint64_t(exponent - 150 + 1023) << 52;
        double spacing;
        std::memcpy(&spacing, &spacingBits, sizeof spacing);
        for (int k = 0; k < 5; ++k) {
            // Rounded to the nearest integer, ties to even, as nearbyint would without a
            // call: below 2^52 adding 2^52 leaves no fraction bits. The product is exact.
            const double product = double(magnitude) * kPowers[k];
            const double scaled = (product + 0x1p52) - 0x1p52;
            if (scaled >= double(1 << 24)) break;
            if (std::fabs(scaled - product) > spacing * kPowers[k]) continue;
            if (float(scaled) / kFloatPowers[k] != magnitude) continue;
            if (std::signbit(v)) *at++ = u'-';
            const uint32_t digits = uint32_t(scaled);
            switch (k) {
            case 1:
                return PutFixed<1>(at, digits);
            case 2:
                return PutFixed<2>(at, digits);
            case 3:
                return PutFixed<3>(at, digits);
            case 4:
                return PutFixed<4>(at, digits);
            default:
                return PutWhole(at, digits);
            }
        }
    }
    char text[32];
    char* end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::copy(text, end, at);
}

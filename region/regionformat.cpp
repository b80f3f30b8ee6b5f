#include "region/regionformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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
    const bool more = text[n] != 0;
    cut[n] = 0;
    VString out = VToString(cut);
    if (more) out += "...";
    return out;
}

char* FormatRegionFloat(char* at, char* end, float v) {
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

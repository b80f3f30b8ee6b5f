// The formatter's walk: a conversion specification is parsed, its argument taken and written
// by our own code (integers, text, finite doubles in f, e and g) or by snprintf one value at a
// time (the rest), and its share of the estimate counted as ScanFormat counts it.
#include "include/vformat.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "include/vmemory.h"
#include "include/vwchar.h"
#include "platform/vcodepage.h"

namespace {

template <class C> size_t TextLength(const C* text) {
    if constexpr (std::is_same_v<C, char>)
        return strlen(text);
    else
        return VWcsLen(text);
}

enum class SizeMod { kNone, kHH, kH, kL, kLL, kLongDouble, kJ, kZ, kT, kI64, kI32, kI, kW, kFar };

struct FormatSpec {
    bool minus = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool grouping = false; // glibc's ' flag
    int hashes = 0;
    int width = 0;
    bool hasPrecision = false;
    int precision = 0; // 0 without a point
    SizeMod size = SizeMod::kNone;
    char conv = 0; // 0 at the end of the format; '?' for a character beyond ASCII
};

bool IsConversion(int ch) {
    return ch > 0 && ch < 0x80 && strchr("diouxXpncCsSeEfFgGaA", ch) != nullptr;
}

template <class C> int ParseNumber(const C*& p) {
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) value = INT_MAX;
    }
    return static_cast<int>(value);
}

// Reads one conversion specification after its '%'; '*' takes its value from `args`.
// Returns the position after the conversion character (at the terminator if there is none).
template <class C> const C* ParseSpec(const C* p, FormatSpec& spec, va_list* args) {
    // Most conversions come bare ("%d", "%s"). 'F' is left to the full parse, where it is a
    // size when a conversion follows.
    static constexpr auto kBare = [] {
        std::array<bool, 128> bare{};
        for (const char* c = "diouxXpncCsSeEfgGaA"; *c; ++c)
            bare[static_cast<unsigned char>(*c)] = true;
        return bare;
    }();
    if (*p >= 0 && *p < 0x80 && kBare[static_cast<size_t>(*p)]) {
        spec.conv = static_cast<char>(*p);
        return p + 1;
    }
    bool widthFromStar = false;
    for (;; ++p) {
        if (*p == '#')
            ++spec.hashes;
        else if (*p == '-')
            spec.minus = true;
        else if (*p == '+')
            spec.plus = true;
        else if (*p == ' ')
            spec.space = true;
        else if (*p == '0')
            spec.zero = true;
        else if (*p == '\'')
            spec.grouping = true;
        else if (*p == '*') {
            spec.width = va_arg(*args, int);
            widthFromStar = true;
        } else
            break;
    }
    if (!widthFromStar || spec.width == 0) spec.width = ParseNumber(p);
    if (*p == '.') {
        ++p;
        spec.hasPrecision = true;
        if (*p == '*') {
            spec.precision = va_arg(*args, int);
            ++p;
        } else {
            spec.precision = ParseNumber(p);
        }
    }
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        spec.size = SizeMod::kI64;
        p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        spec.size = SizeMod::kI32;
        p += 3;
    } else if (p[0] == 'I') {
        spec.size = SizeMod::kI;
        ++p;
    } else if (p[0] == 'h') {
        spec.size = p[1] == 'h' ? SizeMod::kHH : SizeMod::kH;
        p += p[1] == 'h' ? 2 : 1;
    } else if (p[0] == 'l') {
        spec.size = p[1] == 'l' ? SizeMod::kLL : SizeMod::kL;
        p += p[1] == 'l' ? 2 : 1;
    } else if (p[0] == 'L' || p[0] == 'q' || p[0] == 'j' || p[0] == 'z' || p[0] == 't' ||
               p[0] == 'w') {
        spec.size = p[0] == 'L'   ? SizeMod::kLongDouble
                    : p[0] == 'q' ? SizeMod::kLL
                    : p[0] == 'j' ? SizeMod::kJ
                    : p[0] == 'z' ? SizeMod::kZ
                    : p[0] == 't' ? SizeMod::kT
                                  : SizeMod::kW;
        ++p;
    } else if ((p[0] == 'F' || p[0] == 'N') && IsConversion(p[1])) {
        spec.size = SizeMod::kFar; // 16-bit pointer sizes: no meaning here
        ++p;
    }
    if (!*p) return p;
    spec.conv = *p < 0x80 ? static_cast<char>(*p) : '?';
    return p + 1;
}

bool IsWideInteger(SizeMod size) {
    return size == SizeMod::kI64 || size == SizeMod::kL || size == SizeMod::kLL ||
           size == SizeMod::kJ || size == SizeMod::kZ || size == SizeMod::kT ||
           size == SizeMod::kI || size == SizeMod::kLongDouble;
}

// Whether a c/C/s/S argument is UTF-16: s and c are the class's own width, S and C the other;
// h forces narrow, l and w force wide.
template <class C> bool TakesWideText(const FormatSpec& spec) {
    if (spec.size == SizeMod::kH) return false;
    if (spec.size == SizeMod::kL || spec.size == SizeMod::kW) return true;
    const bool upper = spec.conv == 'S' || spec.conv == 'C';
    return std::is_same_v<C, char16_t> != upper;
}

// Whether PutFloat writes this floating conversion with its own digit code: e, E, f, F, g
// and G of a double, without '#' or the locale's ' flag. The rest is left to the platform.
bool FloatByOwnCode(const FormatSpec& spec) {
    return spec.conv != 'a' && spec.conv != 'A' && spec.size != SizeMod::kLongDouble &&
           !spec.hashes && !spec.grouping;
}

// GetFormatLen's share of a number conversion: the larger of `least` and width + precision.
int64_t SizedItem(const FormatSpec& spec, int64_t least) {
    return std::max<int64_t>(least, static_cast<int64_t>(spec.width) + spec.precision);
}

// GetFormatLen's share of a c, C, s or S conversion whose argument counts `item`: a positive
// precision below it cuts it (a negative one from '*' is none), a larger width raises it.
int64_t TextItem(const FormatSpec& spec, int64_t item) {
    if (spec.precision > 0 && spec.precision < item) item = spec.precision;
    return spec.width > item ? spec.width : item;
}

// What a s or S argument counts before TextItem: 6 for a null pointer, 1 for an empty text,
// else its length in its own units.
template <class C> int64_t TextArgItem(const FormatSpec& spec, const void* arg) {
    if (!arg) return 6;
    const int64_t n = TakesWideText<C>(spec) ? VWcsLen(static_cast<const char16_t*>(arg))
                                             : strlen(static_cast<const char*>(arg));
    return n ? n : 1;
}

// The length "%*.*f" gives for this width and precision + 6. Ordinary values are counted
// without formatting them (what the formatter would write: sign, integer digits, point and
// fraction); huge values, NaN, infinities and a rounding that may carry into a new integer
// digit are measured by the formatter itself.
template <class T> int64_t FloatEstimate(const FormatSpec& spec, T value) {
    int precision = spec.precision > INT_MAX - 6 ? INT_MAX : spec.precision + 6;
    if (precision < 0) precision = 6; // a negative precision means the default
    const int64_t width = spec.width < 0 ? -static_cast<int64_t>(spec.width) : spec.width;
    const T magnitude = value < 0 ? -value : value;
    if (magnitude < static_cast<T>(1e15)) { // false for NaN
        const int64_t whole = static_cast<int64_t>(magnitude);
        int64_t digits = 1;
        int64_t limit = 10;
        while (limit <= whole) {
            ++digits;
            limit *= 10;
        }
        const bool mayCarry = limit - 1 == whole && magnitude - static_cast<T>(whole) > T(0.5);
        if (!mayCarry) {
            const int64_t length = (std::signbit(value) ? 1 : 0) + digits +
                                   (precision > 0 ? 1 + static_cast<int64_t>(precision) : 0);
            return length > width ? length : width;
        }
    }
    const int n =
        std::is_same_v<T, long double>
            ? snprintf(nullptr, 0, "%*.*Lf", spec.width, precision, static_cast<long double>(value))
            : snprintf(nullptr, 0, "%*.*f", spec.width, precision, static_cast<double>(value));
    return n > 0 ? n : 0;
}

// GetFormatLen's estimate, walking the arguments as the formatter will. FormatOwn counts the
// same figure while it writes.
template <class C> int64_t ScanFormat(const C* format, va_list* args) {
    int64_t total = 0;
    const C* p = format;
    while (*p) {
        if (*p != '%') {
            ++total;
            ++p;
            continue;
        }
        if (p[1] == '%') {
            ++total;
            p += 2;
            continue;
        }
        if (!p[1]) break; // a final '%' counts nothing
        FormatSpec spec;
        p = ParseSpec(p + 1, spec, args);
        total += 2 * spec.hashes;
        switch (spec.conv) {
        case 'c':
        case 'C':
            (void)va_arg(*args, int);
            total += TextItem(spec, 2);
            break;
        case 's':
        case 'S':
            total += TextItem(spec, TextArgItem<C>(spec, va_arg(*args, const void*)));
            break;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (IsWideInteger(spec.size))
                (void)va_arg(*args, long long);
            else
                (void)va_arg(*args, int);
            total += SizedItem(spec, 32);
            break;
        case 'p':
            (void)va_arg(*args, void*);
            total += SizedItem(spec, 32);
            break;
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (spec.size == SizeMod::kLongDouble)
                (void)va_arg(*args, long double);
            else
                (void)va_arg(*args, double);
            total += SizedItem(spec, 128);
            break;
        case 'f':
        case 'F':
            total += spec.size == SizeMod::kLongDouble
                         ? FloatEstimate(spec, va_arg(*args, long double))
                         : FloatEstimate(spec, va_arg(*args, double));
            break;
        case 'n':
            (void)va_arg(*args, void*);
            break;
        default:
            break;
        }
    }
    return total;
}

// Output of the own formatter: counts everything, stores what fits before the terminator.
template <class C> struct Writer {
    C* buf;
    int64_t size; // elements, terminator included; at least 1
    int64_t count = 0;
    bool failed = false;

    void Put(C ch) {
        if (count < size - 1) buf[count] = ch;
        ++count;
    }
    void Put(const C* text, int64_t n) {
        const int64_t room = size - 1 - count;
        if (room > 0) memcpy(buf + count, text, static_cast<size_t>(std::min(room, n)) * sizeof(C));
        count += n;
    }
    void PutNarrow(const char* text, int64_t n) {
        if constexpr (std::is_same_v<C, char>) {
            Put(text, n);
        } else {
            for (int64_t i = 0; i < n; ++i)
                Put(static_cast<C>(static_cast<unsigned char>(text[i])));
        }
    }
    void Pad(int64_t n, C ch = C(' ')) {
        if (n <= 0) return;
        const int64_t room = std::min(size - 1 - count, n);
        for (int64_t i = 0; i < room; ++i)
            buf[count + i] = ch;
        count += n;
    }
    int Finish() {
        buf[std::min(count, size - 1)] = 0;
        return failed || count > INT_MAX ? -1 : static_cast<int>(count);
    }
};

// Formats one value with the platform formatter and appends it.
template <class C, class T>
void PutNumber(Writer<C>& out, const char* spec, int width, int precision, T value) {
    char small[256];
    const int n = snprintf(small, sizeof(small), spec, width, precision, value);
    if (n < 0) {
        out.failed = true;
        return;
    }
    if (n < static_cast<int>(sizeof(small))) {
        out.PutNarrow(small, n);
        return;
    }
    char* big = static_cast<char*>(VMemAlloc(static_cast<uint32_t>(n) + 1));
    if (!big) {
        out.failed = true;
        return;
    }
    snprintf(big, static_cast<size_t>(n) + 1, spec, width, precision, value);
    out.PutNarrow(big, n);
    VMemFree(big);
}

// Bytes of the character that starts at `p` in the active code page (at most `left`).
int NarrowCharLength(uint32_t codePage, const unsigned char* p, int left) {
    int n = 1;
    if (VCodePageIsLeadByte(codePage, p[0]))
        n = 2;
    else if (codePage == 65001 && p[0] >= 0xC0)
        n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
    return n < left ? n : left;
}

// Text of the other width, converted through the active code page, cut to the precision
// without splitting a character.
template <class C> void PutConvertedText(Writer<C>& out, const FormatSpec& spec, const void* arg) {
    const uint32_t codePage = VCodePageGetActive();
    C* converted = nullptr;
    int length = 0;
    if constexpr (std::is_same_v<C, char>) {
        const char16_t* wide = static_cast<const char16_t*>(arg);
        const int units = static_cast<int>(VWcsLen(wide));
        const int needed = units ? VUtf16ToCodePage(codePage, wide, units, nullptr, 0) : 0;
        if (needed > 0 && (converted = static_cast<C*>(VMemAlloc(static_cast<uint32_t>(needed)))))
            length = VUtf16ToCodePage(codePage, wide, units, converted, needed);
        if (spec.hasPrecision && spec.precision >= 0 && spec.precision < length) {
            int cut = 0;
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(converted);
            while (cut < spec.precision) {
                const int n = NarrowCharLength(codePage, bytes + cut, length - cut);
                if (cut + n > spec.precision) break;
                cut += n;
            }
            length = cut;
        }
    } else {
        const char* narrow = static_cast<const char*>(arg);
        const int bytes = static_cast<int>(strlen(narrow));
        const int needed = bytes ? VCodePageToUtf16(codePage, narrow, bytes, nullptr, 0) : 0;
        if (needed > 0 &&
            (converted = static_cast<C*>(VMemAlloc(static_cast<uint32_t>(needed) * 2))))
            length = VCodePageToUtf16(codePage, narrow, bytes, converted, needed);
        if (spec.hasPrecision && spec.precision >= 0 && spec.precision < length) {
            length = spec.precision;
            if (length > 0 && converted[length - 1] >= 0xD800 && converted[length - 1] <= 0xDBFF)
                --length; // keep a surrogate pair whole
        }
    }
    const int64_t pad = static_cast<int64_t>(spec.width) - length;
    if (!spec.minus) out.Pad(pad);
    if (converted) out.Put(converted, length);
    if (spec.minus) out.Pad(pad);
    VMemFree(converted);
}

// Writes one s or S conversion. Returns what the argument counts towards GetFormatLen's
// estimate (TextArgItem's figure, or a figure TextItem turns into the same), so that the
// text is measured once.
template <class C> int64_t PutText(Writer<C>& out, const FormatSpec& spec, const void* arg) {
    static const char kNull[] = "(null)";
    if (!arg) { // glibc prints "(null)" only when the precision leaves room for all of it
        const int n = spec.hasPrecision && spec.precision >= 0 && spec.precision < 6 ? 0 : 6;
        const int64_t pad = static_cast<int64_t>(spec.width) - n;
        if (!spec.minus) out.Pad(pad);
        out.PutNarrow(kNull, n);
        if (spec.minus) out.Pad(pad);
        return 6;
    }
    if (TakesWideText<C>(spec) != std::is_same_v<C, char16_t>) {
        PutConvertedText(out, spec, arg);
        return TextArgItem<C>(spec, arg);
    }
    const C* text = static_cast<const C*>(arg);
    const bool limited = spec.hasPrecision && spec.precision >= 0;
    // Within a positive precision the measure may stop there: TextItem cuts the full length
    // to the precision anyway. A precision of 0 writes nothing but counts the whole text.
    const int64_t length = limited ? static_cast<int64_t>(VTextLengthWithin(text, spec.precision))
                                   : static_cast<int64_t>(TextLength(text));
    const int64_t pad = static_cast<int64_t>(spec.width) - length;
    if (!spec.minus) out.Pad(pad);
    out.Put(text, length);
    if (spec.minus) out.Pad(pad);
    if (limited && spec.precision == 0) return TextArgItem<C>(spec, arg);
    return length ? length : 1;
}

template <class C> void PutChar(Writer<C>& out, const FormatSpec& spec, int value) {
    C chars[4];
    int length = 1;
    if (TakesWideText<C>(spec) == std::is_same_v<C, char16_t>) {
        chars[0] = static_cast<C>(value);
    } else if constexpr (std::is_same_v<C, char>) {
        const char16_t unit = static_cast<char16_t>(value);
        length = VUtf16ToCodePage(VCodePageGetActive(), &unit, 1, chars, 4);
    } else {
        const char byte = static_cast<char>(value);
        length = VCodePageToUtf16(VCodePageGetActive(), &byte, 1, chars, 4);
    }
    const int64_t pad = static_cast<int64_t>(spec.width) - length;
    if (!spec.minus) out.Pad(pad);
    out.Put(chars, length);
    if (spec.minus) out.Pad(pad);
}

// Two decimal digits for each value 0..99.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The digits of v for the conversion (o octal, x and X hexadecimal, else decimal), written
// backwards so that they end just before `end`. Returns the first digit.
char* WriteDigits(char* end, unsigned long long v, char conv) {
    if (conv == 'o') {
        do {
            *--end = static_cast<char>('0' + (v & 7));
            v >>= 3;
        } while (v);
        return end;
    }
    if (conv == 'x' || conv == 'X') {
        const char* hex = conv == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        do {
            *--end = hex[v & 15];
            v >>= 4;
        } while (v);
        return end;
    }
    while (v >= 100) {
        const unsigned pair = static_cast<unsigned>(v % 100);
        v /= 100;
        end -= 2;
        memcpy(end, &kDigitPairs[2 * pair], 2);
    }
    if (v >= 10) {
        end -= 2;
        memcpy(end, &kDigitPairs[2 * v], 2);
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

// Prefix (sign, "0x"), leading zeros and digits of one number, padded to the width the way
// the C formatter pads: spaces before, or after with '-', or with zeroPad zeros after the
// prefix. A negative width from '*' means '-'.
template <class C>
void PutPadded(Writer<C>& out, const FormatSpec& spec, const char* prefix, int prefixLength,
               int64_t zeros, const char* digits, int64_t digitCount, bool zeroPad) {
    int64_t width = spec.width;
    bool minus = spec.minus;
    if (width < 0) {
        minus = true;
        width = -width;
    }
    const int64_t pad = width - prefixLength - zeros - digitCount;
    const bool padWithZeros = zeroPad && !minus;
    if (!minus && !padWithZeros) out.Pad(pad);
    out.PutNarrow(prefix, prefixLength);
    out.Pad(padWithZeros && pad > 0 ? zeros + pad : zeros, static_cast<C>('0'));
    out.PutNarrow(digits, digitCount);
    if (minus) out.Pad(pad);
}

// One d, i, o, u, x or X conversion with its flags, width, precision and size, written as
// the C formatter writes it.
template <class C> void PutInteger(Writer<C>& out, const FormatSpec& spec, va_list* args) {
    const bool isSigned = spec.conv == 'd' || spec.conv == 'i';
    unsigned long long magnitude;
    bool negative = false;
    if (IsWideInteger(spec.size)) {
        const long long v = va_arg(*args, long long);
        negative = isSigned && v < 0;
        magnitude = static_cast<unsigned long long>(v);
    } else {
        int v = va_arg(*args, int);
        if (spec.size == SizeMod::kHH)
            v = isSigned ? static_cast<signed char>(v) : static_cast<unsigned char>(v);
        else if (spec.size == SizeMod::kH)
            v = isSigned ? static_cast<short>(v) : static_cast<unsigned short>(v);
        negative = isSigned && v < 0;
        magnitude = isSigned ? static_cast<unsigned long long>(static_cast<long long>(v))
                             : static_cast<unsigned int>(v);
    }
    if (negative) magnitude = 0 - magnitude;

    char digits[24]; // at most 22 octal digits: the 2 bytes before them take the prefix
    char* const end = digits + sizeof(digits);
    const bool hasPrecision = spec.hasPrecision && spec.precision >= 0;
    // Precision 0 writes no digit for the value 0.
    char* const first = magnitude != 0 || !hasPrecision || spec.precision != 0
                            ? WriteDigits(end, magnitude, spec.conv)
                            : end;
    const int64_t count = end - first;
    int64_t zeros = hasPrecision && spec.precision > count ? spec.precision - count : 0;
    char prefix[2];
    int prefixLength = 0;
    if (isSigned) {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (spec.plus)
            prefix[prefixLength++] = '+';
        else if (spec.space)
            prefix[prefixLength++] = ' ';
    } else if (spec.hashes) {
        if (spec.conv == 'o') {
            if (zeros == 0 && (count == 0 || *first != '0')) zeros = 1;
        } else if (spec.conv != 'u' && magnitude != 0) {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = spec.conv;
        }
    }
    // Nothing to pad (the common case): the prefix goes before the digits, one copy of both.
    if (zeros == 0 && (spec.width >= 0 ? spec.width : -static_cast<int64_t>(spec.width)) <=
                          count + prefixLength) {
        char* const at = first - prefixLength;
        memcpy(at, prefix, static_cast<size_t>(prefixLength));
        out.PutNarrow(at, count + prefixLength);
        return;
    }
    PutPadded(out, spec, prefix, prefixLength, zeros, first, count, spec.zero && !hasPrecision);
}

// Longest precision the own float code takes; beyond it the platform formats the value.
constexpr int kOwnFloatPrecision = 128;

// One f, F, e, E, g or G conversion of a double. std::to_chars gives the digits the C
// formatter gives (both round the exact binary value to the nearest, ties to even); sign and
// padding are ours. Infinities and NaN, and precisions beyond kOwnFloatPrecision, go to the
// platform with `conv`, the specification for PutNumber.
template <class C>
void PutFloat(Writer<C>& out, const FormatSpec& spec, const char* conv, double value) {
    const int precision = spec.hasPrecision && spec.precision >= 0 ? spec.precision : 6;
    if (std::isfinite(value) && precision <= kOwnFloatPrecision) {
        const char lower = static_cast<char>(spec.conv | 0x20);
        const std::chars_format form = lower == 'f'   ? std::chars_format::fixed
                                       : lower == 'e' ? std::chars_format::scientific
                                                      : std::chars_format::general;
        char digits[DBL_MAX_10_EXP + kOwnFloatPrecision + 16];
        const std::to_chars_result r =
            std::to_chars(digits, digits + sizeof(digits), std::fabs(value), form, precision);
        if (r.ec == std::errc()) {
            if (spec.conv == 'E' || spec.conv == 'G')
                for (char* q = digits; q < r.ptr; ++q)
                    if (*q == 'e') *q = 'E';
            char sign[1];
            int signLength = 0;
            if (std::signbit(value))
                sign[signLength++] = '-';
            else if (spec.plus)
                sign[signLength++] = '+';
            else if (spec.space)
                sign[signLength++] = ' ';
            PutPadded(out, spec, sign, signLength, 0, digits, r.ptr - digits, spec.zero);
            return;
        }
    }
    PutNumber(out, conv, spec.width, spec.hasPrecision ? spec.precision : -1, value);
}

// The printf family's grammar over either width, in one walk of the format that also counts
// GetFormatLen's estimate (each conversion's share as ScanFormat takes it). Integers, text
// and finite doubles in f, e and g are written by our own code; the rest goes through
// snprintf one value at a time.
template <class C>
VFormatResult FormatOwn(C* buf, int64_t size, const C* format, va_list* args,
                        const void* bufferBegin, const void* bufferEnd) {
    Writer<C> out{buf, size};
    VFormatResult result{0, 0, false, false};
    int64_t estimate = 0;
    const C* p = format;
    while (*p) {
        if (*p != '%') {
            const C* run = p;
            while (*p && *p != '%')
                ++p;
            out.Put(run, p - run);
            estimate += p - run;
            continue;
        }
        const C* start = p;
        if (!p[1]) break; // glibc rejects a final '%'; we write nothing for it
        if (p[1] == '%') {
            out.Put(static_cast<C>('%'));
            ++estimate;
            p += 2;
            continue;
        }
        FormatSpec spec;
        p = ParseSpec(p + 1, spec, args);
        estimate += 2 * spec.hashes;
        const bool integer = spec.conv == 'd' || spec.conv == 'i' || spec.conv == 'o' ||
                             spec.conv == 'u' || spec.conv == 'x' || spec.conv == 'X';
        if (integer && !spec.grouping) {
            PutInteger(out, spec, args);
            estimate += SizedItem(spec, 32);
            continue;
        }
        // The specification for the platform formatter, with width and precision from '*'.
        char conv[32];
        int k = 0;
        conv[k++] = '%';
        if (spec.minus) conv[k++] = '-';
        if (spec.plus) conv[k++] = '+';
        if (spec.space) conv[k++] = ' ';
        if (spec.hashes) conv[k++] = '#';
        if (spec.zero) conv[k++] = '0';
        if (spec.grouping) conv[k++] = '\'';
        conv[k++] = '*';
        conv[k++] = '.';
        conv[k++] = '*';
        const int precision = spec.hasPrecision ? spec.precision : -1;
        switch (spec.conv) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (IsWideInteger(spec.size)) {
                conv[k++] = 'l';
                conv[k++] = 'l';
                conv[k++] = spec.conv;
                conv[k] = 0;
                PutNumber(out, conv, spec.width, precision, va_arg(*args, long long));
            } else {
                if (spec.size == SizeMod::kH || spec.size == SizeMod::kHH) conv[k++] = 'h';
                if (spec.size == SizeMod::kHH) conv[k++] = 'h';
                conv[k++] = spec.conv;
                conv[k] = 0;
                PutNumber(out, conv, spec.width, precision, va_arg(*args, int));
            }
            estimate += SizedItem(spec, 32);
            break;
        case 'p':
            conv[k++] = 'p';
            conv[k] = 0;
            PutNumber(out, conv, spec.width, precision, va_arg(*args, void*));
            estimate += SizedItem(spec, 32);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            const bool fixed = spec.conv == 'f' || spec.conv == 'F';
            if (spec.size == SizeMod::kLongDouble) {
                conv[k++] = 'L';
                conv[k++] = spec.conv;
                conv[k] = 0;
                const long double value = va_arg(*args, long double);
                PutNumber(out, conv, spec.width, precision, value);
                estimate += fixed ? FloatEstimate(spec, value) : SizedItem(spec, 128);
            } else {
                conv[k++] = spec.conv;
                conv[k] = 0;
                const double value = va_arg(*args, double);
                if (FloatByOwnCode(spec))
                    PutFloat(out, spec, conv, value);
                else
                    PutNumber(out, conv, spec.width, precision, value);
                estimate += fixed ? FloatEstimate(spec, value) : SizedItem(spec, 128);
            }
            break;
        }
        case 'c':
        case 'C':
            estimate += TextItem(spec, 2);
            result.charConversion = true;
            if (spec.width < 0) {
                spec.minus = true;
                spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
            }
            PutChar(out, spec, va_arg(*args, int));
            break;
        case 's':
        case 'S': {
            const void* arg = va_arg(*args, const void*);
            const uintptr_t at = reinterpret_cast<uintptr_t>(arg);
            if (arg && at >= reinterpret_cast<uintptr_t>(bufferBegin) &&
                at < reinterpret_cast<uintptr_t>(bufferEnd))
                result.textInBuffer = true;
            const FormatSpec counted = spec; // the estimate takes width and precision as given
            if (spec.width < 0) {
                spec.minus = true;
                spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
            }
            estimate += TextItem(counted, PutText(out, spec, arg));
            break;
        }
        case 'n': {
            void* target = va_arg(*args, void*);
            const int64_t n = out.count;
            if (spec.size == SizeMod::kHH)
                *static_cast<signed char*>(target) = static_cast<signed char>(n);
            else if (spec.size == SizeMod::kH)
                *static_cast<short*>(target) = static_cast<short>(n);
            else if (IsWideInteger(spec.size))
                *static_cast<long long*>(target) = n;
            else
                *static_cast<int*>(target) = static_cast<int>(n);
            break;
        }
        case '%':
            out.Put(static_cast<C>('%'));
            break;
        default: // not a conversion: written as it stands, as glibc does
            out.Put(start, p - start);
            break;
        }
    }
    result.written = out.Finish();
    result.estimate = estimate;
    return result;
}

} // namespace

template <class C>
VFormatResult VFormatText(C* out, int64_t size, const C* format, va_list* args,
                          const void* watchBegin, const void* watchEnd) {
    return FormatOwn(out, size, format, args, watchBegin, watchEnd);
}

template <class C> int64_t VFormatEstimate(const C* format, va_list* args) {
    return ScanFormat(format, args);
}

template VFormatResult VFormatText<char>(char*, int64_t, const char*, va_list*, const void*,
                                         const void*);
template VFormatResult VFormatText<char16_t>(char16_t*, int64_t, const char16_t*, va_list*,
                                             const void*, const void*);
template int64_t VFormatEstimate<char>(const char*, va_list*);
template int64_t VFormatEstimate<char16_t>(const char16_t*, va_list*);

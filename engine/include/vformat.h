// The engine's printf-style formatter, over narrow text (the active code page) and UTF-16, as
// VString::Format and VWString::Format use it: the C printf grammar with the sizes I64, hh, h,
// l, ll, L, j, z and t and the conversions c C s S d i o u x X p e E f F g G a A n and %%.
// One walk of the format both writes the text and counts GetFormatLen's estimate. Nothing is
// kept between calls; every function may run on any thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct VFormatResult {
    int written;         // what vsnprintf would return: the full length, -1 on a formatter error
    int64_t estimate;    // VFormatEstimate's figure for the same format and arguments
    bool textInBuffer;   // a text argument lies inside [watchBegin, watchEnd)
    bool charConversion; // a c or C conversion may have put a zero into the text
};

// Formats into out (size elements, the terminator included, at least 1), storing what fits
// and counting all of it; `args` is read as the format asks. A text argument that points into
// [watchBegin, watchEnd) is flagged, so that a caller formatting over its own buffer knows.
template <class C>
VFormatResult VFormatText(C* out, int64_t size, const C* format, va_list* args,
                          const void* watchBegin, const void* watchEnd);
// An upper estimate of the formatted length in characters, reading `args` as the formatter
// will (the figure VString::GetFormatLen gives, before it is clamped to int).
template <class C> int64_t VFormatEstimate(const C* format, va_list* args);

extern template VFormatResult VFormatText<char>(char*, int64_t, const char*, va_list*, const void*,
                                                const void*);
extern template VFormatResult VFormatText<char16_t>(char16_t*, int64_t, const char16_t*, va_list*,
                                                    const void*, const void*);
extern template int64_t VFormatEstimate<char>(const char*, va_list*);
extern template int64_t VFormatEstimate<char16_t>(const char16_t*, va_list*);

// Characters of text before its first zero, at most capacity.
template <class C> int VTextLengthWithin(const C* text, int capacity) {
    if constexpr (std::is_same_v<C, char>) {
        return static_cast<int>(strnlen(text, static_cast<size_t>(capacity)));
    } else {
        int n = 0;
        while (n < capacity && text[n])
            ++n;
        return n;
    }
}

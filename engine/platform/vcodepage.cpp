// Code-page conversion over iconv: counts with or without the terminator, '?' and U+FFFD as
// replacement characters.
#include "platform/vcodepage.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <new>

namespace {

std::atomic<uint32_t> g_activeCodePage{936};

struct CodePageName {
    uint32_t codePage;
    const char* name;
};

const CodePageName kCodePages[] = {
    {936, "CP936"},        {950, "CP950"},        {932, "CP932"},         {949, "CP949"},
    {874, "CP874"},        {1250, "CP1250"},      {1251, "CP1251"},       {1252, "CP1252"},
    {1253, "CP1253"},      {1254, "CP1254"},      {1255, "CP1255"},       {1256, "CP1256"},
    {1257, "CP1257"},      {1258, "CP1258"},      {20127, "ASCII"},       {65001, "UTF-8"},
    {54936, "GB18030"},    {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"}, {28605, "ISO-8859-15"},
};
constexpr int kCodePageCount = sizeof(kCodePages) / sizeof(kCodePages[0]);

int CodePageIndex(uint32_t codePage) {
    for (int i = 0; i < kCodePageCount; ++i)
        if (kCodePages[i].codePage == codePage) return i;
    return -1;
}

// One converter per code page and direction, opened on first use. iconv keeps shift state in
// the descriptor, so each converter has a mutex of its own.
struct Converter {
    std::mutex lock;
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    bool tried = false;
};

Converter g_toUtf16[kCodePageCount];
Converter g_fromUtf16[kCodePageCount];

// Called with conv.lock held. False when iconv lacks the code page.
bool OpenConverter(Converter& conv, int index, bool toUtf16) {
    if (!conv.tried) {
        conv.tried = true;
        const char* name = kCodePages[index].name;
        conv.cd = toUtf16 ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
    }
    if (conv.cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
    return true;
}

// Collects output elements into the caller's buffer, or only counts them when it has none.
// Stops collecting (and marks overflow) when the buffer is full.
template <class T> struct Sink {
    T* dst;
    int64_t cap; // 0: count only
    int64_t count = 0;
    bool overflow = false;

    void Put(const T* p, size_t n) {
        if (cap > 0) {
            if (count + static_cast<int64_t>(n) > cap) {
                overflow = true;
                return;
            }
            memcpy(dst + count, p, n * sizeof(T));
        }
        count += static_cast<int64_t>(n);
    }
    int Result() const {
        if (overflow || count > 0x7FFFFFFF) return 0;
        return static_cast<int>(count);
    }
};

bool CountsValid(const void* src, int srcCount, const void* dst, int dstCount) {
    if (!src || srcCount == 0 || srcCount < -1 || dstCount < 0) return false;
    return !(dstCount > 0 && !dst);
}

// Writes out what the converter still holds: CP1255 and CP1258 keep the last character back
// until they know no combining mark follows.
template <class T> void Flush(Converter& conv, Sink<T>& sink) {
    T chunk[16];
    char* out = reinterpret_cast<char*>(chunk);
    size_t outLeft = sizeof(chunk);
    iconv(conv.cd, nullptr, nullptr, &out, &outLeft);
    sink.Put(chunk, (sizeof(chunk) - outLeft) / sizeof(T));
}

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

uint32_t VCodePageGetActive() {
    return g_activeCodePage.load(std::memory_order_relaxed);
}

void VCodePageSetActive(uint32_t codePage) {
    g_activeCodePage.store(codePage, std::memory_order_relaxed);
}

bool VCodePageIsKnown(uint32_t codePage) {
    return CodePageIndex(codePage) >= 0;
}

bool VCodePageIsLeadByte(uint32_t codePage, unsigned char byte) {
    switch (codePage) {
    case 936:
    case 949:
    case 950:
        return byte >= 0x81 && byte <= 0xFE;
    case 932:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    default:
        return false;
    }
}

int VCodePageToUtf16(uint32_t codePage, const char* src, int srcCount, char16_t* dst,
                     int dstCount) {
    const int index = CodePageIndex(codePage);
    if (index < 0 || !CountsValid(src, srcCount, dst, dstCount)) return 0;
    const size_t length = srcCount == -1 ? strlen(src) + 1 : static_cast<size_t>(srcCount);
    Sink<char16_t> sink{dst, dstCount};

    // Every known code page is ASCII-compatible: plain ASCII needs no converter.
    size_t ascii = 0;
    while (ascii < length && static_cast<unsigned char>(src[ascii]) < 0x80)
        ++ascii;
    if (ascii == length) {
        if (dstCount > 0) {
            if (length > static_cast<size_t>(dstCount)) return 0;
            for (size_t i = 0; i < length; ++i)
                dst[i] = static_cast<unsigned char>(src[i]);
        }
        return static_cast<int>(length);
    }

    Converter& conv = g_toUtf16[index];
    std::lock_guard<std::mutex> guard(conv.lock);
    if (!OpenConverter(conv, index, true)) return 0;
    char* in = const_cast<char*>(src);
    size_t inLeft = length;
    char16_t chunk[256];
    while (inLeft > 0 && !sink.overflow) {
        char* out = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof(chunk);
        const size_t rc = iconv(conv.cd, &in, &inLeft, &out, &outLeft);
        sink.Put(chunk, (sizeof(chunk) - outLeft) / sizeof(char16_t));
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ: one replacement for the offending byte, then go on after it. EINVAL, a
        // sequence cut off by the end: one replacement for all of it.
        const bool cutOff = errno == EINVAL;
        Flush(conv, sink); // what came before the bad byte goes first
        const char16_t replacement = 0xFFFD;
        sink.Put(&replacement, 1);
        if (cutOff) break;
        ++in;
        --inLeft;
    }
    Flush(conv, sink);
    return sink.Result();
}

int VUtf16ToCodePage(uint32_t codePage, const char16_t* src, int srcCount, char* dst,
                     int dstCount) {
    const int index = CodePageIndex(codePage);
    if (index < 0 || !CountsValid(src, srcCount, dst, dstCount)) return 0;
    size_t length = static_cast<size_t>(srcCount);
    if (srcCount == -1) {
        length = 0;
        while (src[length])
            ++length;
        ++length;
    }
    Sink<char> sink{dst, dstCount};

    size_t ascii = 0;
    while (ascii < length && src[ascii] < 0x80)
        ++ascii;
    if (ascii == length) {
        if (dstCount > 0) {
            if (length > static_cast<size_t>(dstCount)) return 0;
            for (size_t i = 0; i < length; ++i)
                dst[i] = static_cast<char>(src[i]);
        }
        return static_cast<int>(length);
    }

    Converter& conv = g_fromUtf16[index];
    std::lock_guard<std::mutex> guard(conv.lock);
    if (!OpenConverter(conv, index, false)) return 0;
    const char16_t* unit = src;
    const char16_t* end = src + length;
    char chunk[512];
    while (unit < end && !sink.overflow) {
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(unit));
        size_t inLeft = static_cast<size_t>(end - unit) * sizeof(char16_t);
        char* out = chunk;
        size_t outLeft = sizeof(chunk);
        const size_t rc = iconv(conv.cd, &in, &inLeft, &out, &outLeft);
        sink.Put(chunk, sizeof(chunk) - outLeft);
        unit = reinterpret_cast<const char16_t*>(in);
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // A character the code page lacks, a lone surrogate, or a high surrogate cut off at
        // the end: one '?' per character (a valid pair is one character).
        Flush(conv, sink);
        const char question = '?';
        sink.Put(&question, 1);
        if (IsHighSurrogate(unit[0]) && unit + 1 < end && IsLowSurrogate(unit[1]))
            unit += 2;
        else
            unit += 1;
    }
    Flush(conv, sink);
    return sink.Result();
}

namespace {

// Through UTF-16, with a stack buffer for path-sized texts.
bool ConvertOnce(uint32_t fromCp, uint32_t toCp, const char* text, char* out, size_t outSize) {
    if (outSize > 0) out[0] = '\0';
    if (!text || outSize == 0) return false;
    const int outCap = outSize > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(outSize);
    char16_t stackBuf[1024];
    const int needed = VCodePageToUtf16(fromCp, text, -1, nullptr, 0);
    if (needed <= 0) return false;
    char16_t* wide = stackBuf;
    if (needed > 1024) {
        wide = new (std::nothrow) char16_t[static_cast<size_t>(needed)];
        if (!wide) return false;
    }
    bool ok = VCodePageToUtf16(fromCp, text, -1, wide, needed) == needed &&
              VUtf16ToCodePage(toCp, wide, needed, out, outCap) > 0;
    if (wide != stackBuf) delete[] wide;
    if (!ok) out[0] = '\0';
    return ok;
}

// A path must name exactly the file it was given: a conversion that replaced a character
// ('?' for one the target lacks, U+FFFD for bytes invalid in the source) fails, because the
// replaced name could open another file. So the result has to convert back to the input.
bool ConvertVia16(uint32_t fromCp, uint32_t toCp, const char* text, char* out, size_t outSize) {
    if (!ConvertOnce(fromCp, toCp, text, out, outSize)) return false;
    const size_t size = std::strlen(text) + 1;
    char stackBuf[1024];
    char* back = size > sizeof stackBuf ? new (std::nothrow) char[size] : stackBuf;
    const bool ok =
        back && ConvertOnce(toCp, fromCp, out, back, size) && std::strcmp(back, text) == 0;
    if (back != stackBuf) delete[] back;
    if (!ok) out[0] = '\0';
    return ok;
}

} // namespace

bool VNarrowToUtf8(const char* narrow, char* out, size_t outSize) {
    return ConvertVia16(VCodePageGetActive(), 65001, narrow, out, outSize);
}

bool VUtf8ToNarrow(const char* utf8, char* out, size_t outSize) {
    return ConvertVia16(65001, VCodePageGetActive(), utf8, out, outSize);
}

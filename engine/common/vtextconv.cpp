// Text conversion into raw buffers and string objects, the prefix stripper and the
// pseudo-random generators.
#include "include/vtextconv.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/vcodepage.h"

void VSetCodePage(uint32_t codePage) {
    VCodePageSetActive(codePage);
}

uint32_t VGetCodePage() {
    return VCodePageGetActive();
}

int VMultiByteToWideChar(const char* src, int srcCount, char16_t* dst, int dstCount) {
    return VCodePageToUtf16(VCodePageGetActive(), src, srcCount, dst, dstCount);
}

int VWideCharToMultiByte(const char16_t* src, int srcCount, char* dst, int dstCount) {
    return VUtf16ToCodePage(VCodePageGetActive(), src, srcCount, dst, dstCount);
}

int VMultiByteToWideCharCP(uint32_t codePage, const char* src, int srcCount, char16_t* dst,
                           int dstCount) {
    return VCodePageToUtf16(codePage, src, srcCount, dst, dstCount);
}

int VWideCharToMultiByteCP(uint32_t codePage, const char16_t* src, int srcCount, char* dst,
                           int dstCount) {
    return VUtf16ToCodePage(codePage, src, srcCount, dst, dstCount);
}

namespace {

// Measures, then converts straight into the result's own buffer: two conversion calls and a
// single allocation, the one the string keeps.
template <class To, class From, class Convert>
To ConvertToString(uint32_t codePage, const From* text, Convert convert) {
    To result;
    if (!text || !text[0]) return result;
    const int needed = convert(codePage, text, -1, nullptr, 0); // includes the terminator
    if (needed <= 1) return result;
    typename To::CharType* buffer = result.GetBuffer(needed - 1);
    if (!buffer) return result;
    if (convert(codePage, text, -1, buffer, needed) != needed) {
        result.Empty();
        return result;
    }
    result.ReleaseBuffer(); // the length up to the first zero, as the text constructor would
    return result;
}

} // namespace

VWString VToWString(const char* text) {
    return VToWStringCP(VCodePageGetActive(), text);
}

VWString VToWStringCP(uint32_t codePage, const char* text) {
    return ConvertToString<VWString>(codePage, text, VCodePageToUtf16);
}

VString VToString(const char16_t* text) {
    return VToStringCP(VCodePageGetActive(), text);
}

VString VToStringCP(uint32_t codePage, const char16_t* text) {
    return ConvertToString<VString>(codePage, text, VUtf16ToCodePage);
}

bool VStripPrefix(const char* text, const char* prefix, char* output, size_t outputSize) {
    if (!output || outputSize == 0) return false;
    output[0] = '\0';
    if (!text) return false;
    const size_t prefixLength = prefix ? strlen(prefix) : 0;
    if (strncmp(text, prefix ? prefix : "", prefixLength) != 0) return false;
    const char* rest = text + prefixLength;
    const size_t restLength = strlen(rest);
    if (restLength >= outputSize) return false;
    memcpy(output, rest, restLength + 1);
    return true;
}

namespace {

// Plain loads and stores: concurrent callers may see the same state, never a torn one.
std::atomic<uint32_t> g_randomState{765983};

} // namespace

bool VRandomSeed() {
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    // A state of 0 (or the modulus) would stay 0 for ever.
    uint32_t state = (now + 1) % 2147483647u;
    g_randomState.store(state ? state : 1, std::memory_order_relaxed);
    srand(now);
    return true;
}

uint32_t VRandom() {
    const uint64_t product =
        static_cast<uint64_t>(g_randomState.load(std::memory_order_relaxed)) * 16807u;
    const uint32_t next = static_cast<uint32_t>(product % 2147483647u);
    g_randomState.store(next, std::memory_order_relaxed);
    return next;
}

float VRandomFloat(float low, float high) {
    const float r = static_cast<float>(VRandom() * (1.0 / 2147483647.0));
    const float span = high - low;
    return low + span * r;
}

int VRandomInt(int low, int high) {
    // 64-bit span: high - low + 1 overflows int for the widest ranges; an empty range would
    // divide by zero.
    const int64_t span = static_cast<int64_t>(high) - low + 1;
    if (span <= 0) return low;
    return static_cast<int>(low + rand() % span);
}

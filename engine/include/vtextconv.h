// Text conversion between narrow texts (one multibyte code page, 936 by default) and UTF-16,
// as raw buffers and into VString / VWString, plus a prefix stripper and pseudo-random
// numbers. The code page and the generator state are process-wide and unlocked: set the code
// page before other threads convert; VRandom from two threads may return the same value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/vstring.h"

void VSetCodePage(uint32_t codePage); // code page of every conversion that names none
uint32_t VGetCodePage();

// Counts are elements (bytes narrow, 16-bit units wide). A source count of -1 converts up to
// and including the terminator. The result is the count written, or with a destination count
// of 0 the count needed. 0 means failure: an unknown code page, a null source, a source count
// of 0 or below -1, a negative destination count, or a destination too small (its contents
// are then undefined).
// Characters the code page lacks, and lone surrogates, become '?'; byte sequences invalid in
// the code page become U+FFFD.
int VMultiByteToWideChar(const char* src, int srcCount, char16_t* dst, int dstCount);
int VWideCharToMultiByte(const char16_t* src, int srcCount, char* dst, int dstCount);
int VMultiByteToWideCharCP(uint32_t codePage, const char* src, int srcCount, char16_t* dst,
                           int dstCount);
int VWideCharToMultiByteCP(uint32_t codePage, const char16_t* src, int srcCount, char* dst,
                           int dstCount);

// Zero-terminated text into a string object. A null or empty source, an unknown code page or
// exhausted memory give the empty string.
VWString VToWString(const char* text);
VWString VToWStringCP(uint32_t codePage, const char* text);
VString VToString(const char16_t* text);
VString VToStringCP(uint32_t codePage, const char16_t* text);

// When `text` begins with `prefix` (a null or empty prefix always does), copies the rest of
// the text with its terminator into `output` and returns true; otherwise sets `output` to ""
// and returns false. The sized form also returns false, with `output` "", when the rest does
// not fit in `outputSize` bytes (nothing is written when outputSize is 0). The form without
// a size takes it from the array it is given: a bare pointer would leave the copy unbounded.
bool VStripPrefix(const char* text, const char* prefix, char* output, size_t outputSize);
template <size_t N> bool VStripPrefix(const char* text, const char* prefix, char (&output)[N]) {
    return VStripPrefix(text, prefix, output, N);
}

bool VRandomSeed();                        // seeds both generators from the clock; true
uint32_t VRandom();                        // Park-Miller minimal standard, 1..2147483646
float VRandomFloat(float low, float high); // from low towards high
int VRandomInt(int low, int high);         // low..high with rand(); low when high < low

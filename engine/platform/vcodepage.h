// Code-page conversion of the platform layer, over iconv. Narrow texts are in a Windows code
// page (936 by default); wide texts are UTF-16 in char16_t. One converter per code page and
// direction is opened on first use and kept for the life of the process; every call may run on
// any thread. The exact conversions to and from UTF-8 are public (include/vcodepage.h).
// Known code pages: 936, 950, 932, 949, 874, 1250-1258, 20127 (ASCII), 65001 (UTF-8),
// 54936 (GB18030), 28591-28599 and 28605 (ISO 8859).
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/vcodepage.h"

// The active code page: that of every conversion and path that names none. Initially 936.
uint32_t VCodePageGetActive();
void VCodePageSetActive(uint32_t codePage);
bool VCodePageIsKnown(uint32_t codePage);
// True when `byte` opens a two-byte character in a double-byte code page (936, 950, 949,
// 932); false for every byte of the other code pages.
bool VCodePageIsLeadByte(uint32_t codePage, unsigned char byte);

// Counts are elements (bytes narrow, 16-bit units wide); a source count of -1 converts up to
// and including the terminator. Returns the count written, or with dstCount 0 the count
// needed. Returns 0 for an unknown code page, a null source, srcCount 0 or below -1, a
// negative dstCount, a null dst with dstCount > 0, or a destination too small.
// Narrow to wide: each byte sequence invalid in the code page becomes U+FFFD.
int VCodePageToUtf16(uint32_t codePage, const char* src, int srcCount, char16_t* dst, int dstCount);
// Wide to narrow: a character the code page lacks becomes '?', as does a lone surrogate.
int VUtf16ToCodePage(uint32_t codePage, const char16_t* src, int srcCount, char* dst, int dstCount);

// String hashing: the standard CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320) of
// zero-terminated narrow names, as they are and with the ASCII capitals folded to lower case.
// The packages key file names by the folded form. One pass, no allocation, read-only tables:
// every function may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 of the bytes of text up to its terminator; the empty text gives 0. The text is
// never changed.
uint32_t VStrCRC(const char* text);

// As VStrCRC, but the bytes 'A'..'Z' count as 'a'..'z'; every other byte (separators,
// bytes of 0x80 and above) enters unchanged.
uint32_t VStrCRCNoCase(const char* text);

// Continues a CRC-32 over size bytes with zlib's convention: pass 0 to start, pass the
// previous result to go on. VCRC32(0, s, strlen(s)) equals VStrCRC(s).
uint32_t VCRC32(uint32_t crc, const void* data, size_t size);

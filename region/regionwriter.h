// The writer of region.clt behind Region::Save: UTF-16 little-endian text with the byte-order
// mark, CRLF lines, every region, then every transport box, then every guild building, in the
// layout the reader reads (regionreader.cpp) and with the per-version rules of
// regionformat.h. Floats are written so that they read back bit for bit. The text goes to a
// temporary file beside the target, which then replaces it. Callers use Region::Save.
#pragma once

#include <cstdint>
#include <cstdio>

#include "region/region.h"

class RegionWriter {
public:
    // See Region::Save; the error goes to doc's GetLastError and the error log.
    static bool Save(const Region& doc, const char* path, int32_t version);

private:
    static bool CheckSavable(const Region& doc, int32_t version); // false with the error set
    static bool WriteFile(const Region& doc, const char* path, int32_t version);
    // False on a write error.
    static bool WriteText(const Region& doc, std::FILE* stream, int32_t version);
};

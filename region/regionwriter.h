// The writer of region.clt behind Region::Save: UTF-16 little-endian text with the byte-order
// mark, CRLF lines, every region, then every transport box, then every guild building, in the
// layout the reader reads (regionreader.cpp) and with the per-version rules of
// regionformat.h. Floats are written so that they read back bit for bit. In the version of the
// file a document was read from, the file's own text with the edits spliced in is written
// instead (regionpreserving.h). The text goes through a VAtomicFile: a temporary beside the
// target that then replaces it, or a device or stream written in place. Callers use
// Region::Save and Region::SaveTo.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "include/vatomicfile.h"
#include "region/region.h"

class RegionWriter {
public:
    // See Region::Save; the error goes to doc's GetLastError and the error log.
    static bool Save(const Region& doc, const char* path, int32_t version, RegionSaveForm form);
    static bool SaveTo(const Region& doc, VAtomicFile& file, int32_t version,
                       RegionSaveForm form);                      // see Region
    static bool CheckSavable(const Region& doc, int32_t version); // false with the error set

private:
    static bool WriteFile(const Region& doc, const char* path, int32_t version,
                          RegionSaveForm form);
    // Writes the text into a begun file and commits it; false with the error set. In the
    // file's own version with FileText, the file's text with the edits spliced in.
    static bool WriteAtomic(const Region& doc, VAtomicFile& file, int32_t version,
                            RegionSaveForm form);
    // False on a write error.
    static bool WriteText(const Region& doc, std::FILE* stream, int32_t version);
};

// The writer of region.clt behind Region::Save: UTF-16 little-endian text with the byte-order
// mark, CRLF lines, every region, then every transport box, then every guild building, in the
// layout the reader reads (regionreader.cpp) and with the per-version rules of
// regionformat.h. Floats are written so that they read back bit for bit. In the version of the
// file a document was read from, the file's own text with the edits spliced in is written
// instead (regionpreserving.h). The normal form is formatted in pieces, on worker threads
// when it is large, and written out in order. The text goes through a VAtomicFile: a temporary
// beside the target that then replaces it, or a device or stream written in place. Callers use
// Region::Save and Region::SaveTo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
};

// Takes the next bytes of a text; false to stop.
using RegionTextSink = std::function<bool(const void* data, size_t size)>;
// The normal form of a document in a version (checked by RegionWriter::CheckSavable): UTF-16
// little-endian units with the byte-order mark, handed to out in order on the calling thread,
// in pieces of about 128 KiB. A text of several pieces is formatted on up to `threads` worker
// threads (0: as many as help), a small one on the calling thread alone; the bytes are the
// same. False when a block finds no memory or out stops.
bool RegionWriteNormalText(const Region& doc, int32_t version, const RegionTextSink& out,
                           int threads = 0);

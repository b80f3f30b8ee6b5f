// Work of the vpack commands on several threads: they run in a VOrderedRun
// (include/vorderedrun.h), so that a package's bytes and the messages come out as on one
// thread; these are the pieces of that work the commands share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "include/vorderedrun.h"

// Gives a buffer's memory back when it holds more than a small file's worth (64 KiB), so
// that the slots of a run do not each keep the largest file they met.
void VPackTrimBuffer(std::vector<uint8_t>* buffer);

// Threads for --jobs N: N itself, or every core for 0 (at least one).
int VPackJobCount(int requested);

// A disk file as the package will store it: its data, and the zlib stream when compressing
// saves a byte (as VFilePackage::AppendFile decides), so that AppendFileCompressed of
// Stored() gives the bytes AppendFile would. May run on several threads at once.
struct VPackStoredFile {
    std::vector<uint8_t> data;   // the file as read
    std::vector<uint8_t> packed; // its zlib stream, used only when storedLength < data.size()
    uint32_t storedLength = 0;
    std::string why; // why the file could not be read, else empty

    const uint8_t* Stored() const {
        return storedLength < data.size() ? packed.data() : data.data();
    }
    // Reads the disk file `utf8Path` (ReadDiskFile) and compresses it when `compress`; false
    // with `why` set when it cannot be read.
    bool Prepare(const std::string& utf8Path, bool compress);
    // VPackTrimBuffer on both buffers.
    void Trim();
};

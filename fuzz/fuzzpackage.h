// What the two package fuzz targets (fuzz_package, fuzz_packgame) check of each entry of a
// package opened from any bytes: its file and its stored bytes read into buffers the size the
// entry claims, or are refused, and its shared file agrees with its own record. A failed check
// aborts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "include/vfilepackbase.h"

namespace fuzzpackage {

// Buffers follow what an entry claims only up to this; past it a small buffer must be
// refused as too small.
constexpr uint32_t kMaxBuffer = 16u << 20;

// Reads the whole file and its stored bytes. `ref` is what the kind's ReadFile takes for the
// entry (the record itself, or a pointer to it).
template <class Pack, class Ref>
void ReadEntry(Pack& pack, const typename Pack::FILEENTRY& entry, const Ref& ref) {
    const bool fits = entry.length <= kMaxBuffer;
    std::vector<uint8_t> buffer(fits ? entry.length : 16);
    uint32_t length = uint32_t(buffer.size());
    if (pack.ReadFile(ref, buffer.data(), &length) && (!fits || length != entry.length))
        std::abort();

    const bool storedFits = entry.compressedLength <= kMaxBuffer;
    std::vector<uint8_t> stored(storedFits ? entry.compressedLength : 16);
    uint32_t storedLength = uint32_t(stored.size());
    if (pack.ReadCompressedFile(ref, stored.data(), &storedLength) && !storedFits) std::abort();
}

// Opens the entry's file as a shared file (copied when `index` is odd). Open checked that the
// stored bytes lie in the file and can inflate to the length, so the shared buffer is
// justified by the file's size.
template <class Pack>
void ReadShared(Pack& pack, const typename Pack::FILEENTRY& entry, int32_t index) {
    uint8_t* data = nullptr;
    uint32_t sharedLength = 0;
    if (SHAREDFILE* shared =
            pack.OpenSharedFile(entry.name, &data, &sharedLength, (index & 1) != 0)) {
        if (sharedLength != shared->length || data != shared->data) std::abort();
        pack.CloseSharedFile(shared);
    }
}

} // namespace fuzzpackage

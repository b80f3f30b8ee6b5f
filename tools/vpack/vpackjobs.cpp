/*
 * Loads a disk file and, on request, compresses it into a second buffer, with helpers that free
 * large buffers and settle the thread count.
 */
#include "vpackjobs.h"

#include <algorithm>
#include <vector>

#include "include/vpackcompress.h"
#include "vpacksession.h"

void VPackTrimBuffer(std::vector<uint8_t>* buffer) {
    // Swapping with an empty vector frees the memory, where clear() would keep the capacity.
    if (buffer->capacity() > (size_t(64) << 10)) std::vector<uint8_t>().swap(*buffer);
}

int VPackJobCount(int requested) {
    if (requested > 0) return requested;
    return VOrderedRun::Cores();
}

bool VPackStoredFile::Prepare(const std::string& utf8Path, bool compress) {
    why.clear();
    if (!ReadDiskFile(utf8Path, &data, &why)) return false;
    const uint32_t length = uint32_t(data.size());
    storedLength = length;
    if (!compress) return true;
    // At least one byte, so that packed.data() is real storage for an empty file.
    packed.resize(std::max<uint32_t>(length, 1));
    uint32_t size = length;
    if (Compress(data.data(), length, packed.data(), &size) == VPACK_Z_OK && size < length)
        storedLength = size;
    return true;
}

void VPackStoredFile::Trim() {
    VPackTrimBuffer(&data);
    VPackTrimBuffer(&packed);
}

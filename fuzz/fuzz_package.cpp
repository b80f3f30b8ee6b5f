// VFilePackage over any bytes: the package opens or is refused, and every file of an opened
// package reads (whole, stored, shared) or is refused, without reading out of bounds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzzutil.h"
#include "include/vfilepackage.h"

namespace {

// Buffers follow what an entry claims only up to this; past it a small buffer must be
// refused as too small.
constexpr uint32_t kMaxBuffer = 16u << 20;

void ReadAll(VFilePackage& pack) {
    for (int32_t i = 0; i < pack.GetEntryCount(); ++i) {
        const VFilePackage::FILEENTRY* e = pack.GetEntry(i);
        if (!e) continue;
        const VFilePackage::FILEENTRY entry = *e;
        const bool fits = entry.length <= kMaxBuffer;
        std::vector<uint8_t> buffer(fits ? entry.length : 16);
        uint32_t length = uint32_t(buffer.size());
        const bool ok = pack.ReadFile(entry, buffer.data(), &length);
        if (ok && (!fits || length != entry.length)) std::abort();

        const bool storedFits = entry.compressedLength <= kMaxBuffer;
        std::vector<uint8_t> stored(storedFits ? entry.compressedLength : 16);
        uint32_t storedLength = uint32_t(stored.size());
        if (pack.ReadCompressedFile(entry, stored.data(), &storedLength) && !storedFits)
            std::abort();

        // Open checked that the stored bytes lie in the file and can inflate to the
        // length, so the shared buffer is justified by the file's size.
        {
            uint8_t* data = nullptr;
            uint32_t sharedLength = 0;
            if (SHAREDFILE* shared =
                    pack.OpenSharedFile(entry.name, &data, &sharedLength, (i & 1) != 0)) {
                if (sharedLength != shared->length || data != shared->data) std::abort();
                pack.CloseSharedFile(shared);
            }
        }
        pack.IsFileExist(entry.name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzutil::ScratchPath("fuzz.pck");
    if (!fuzzutil::WriteFile(path, data, size)) return 0;
    for (bool scrambled : {false, true}) {
        VFilePackage pack;
        if (pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled)) {
            ReadAll(pack);
            if (!pack.Close()) std::abort(); // nothing changed, nothing to write
        }
    }
    return 0;
}

// VFilePackGame over any bytes: the package opens or is refused, and every file of an opened
// package reads (whole, stored, shared, by name) or is refused, without reading out of
// bounds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzzutil.h"
#include "include/vfilepackgame.h"

namespace {

constexpr uint32_t kMaxBuffer = 16u << 20;

void ReadAll(VFilePackGame& pack) {
    for (int32_t i = 0; i < pack.GetEntryCount(); ++i) {
        const VFilePackGame::FILEENTRY* entry = pack.GetEntry(i);
        if (!entry) std::abort();
        const bool fits = entry->length <= kMaxBuffer;
        std::vector<uint8_t> buffer(fits ? entry->length : 16);
        uint32_t length = uint32_t(buffer.size());
        if (pack.ReadFile(entry, buffer.data(), &length) && (!fits || length != entry->length))
            std::abort();

        const bool storedFits = entry->compressedLength <= kMaxBuffer;
        std::vector<uint8_t> stored(storedFits ? entry->compressedLength : 16);
        uint32_t storedLength = uint32_t(stored.size());
        if (pack.ReadCompressedFile(entry, stored.data(), &storedLength) && !storedFits)
            std::abort();

        // A name finds an entry of the same name (the first of its letter-case twins).
        const VFilePackGame::FILEENTRY* found = pack.GetFileEntry(entry->name);
        if (found && !pack.IsFileExist(entry->name)) std::abort();
        // Open checked that the stored bytes lie in the file and can inflate to the
        // length, so the shared buffer is justified by the file's size.
        {
            uint8_t* data = nullptr;
            uint32_t sharedLength = 0;
            if (SHAREDFILE* shared =
                    pack.OpenSharedFile(entry->name, &data, &sharedLength, (i & 1) != 0)) {
                if (sharedLength != shared->length || data != shared->data) std::abort();
                pack.CloseSharedFile(shared);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzutil::ScratchPath("fuzz.pck");
    if (!fuzzutil::WriteFile(path, data, size)) return 0;
    for (bool scrambled : {false, true}) {
        VFilePackGame pack;
        if (pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled)) ReadAll(pack);
        pack.Close();
    }
    return 0;
}

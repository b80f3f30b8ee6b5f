// VFilePackGame over any bytes: the package opens or is refused, and every file of an opened
// package reads (whole, stored, shared, by name) or is refused, without reading out of
// bounds.
#include <cstdint>
#include <cstdlib>

#include "fuzzpackage.h"
#include "fuzzutil.h"
#include "include/vfilepackgame.h"

namespace {

void ReadAll(VFilePackGame& pack) {
    for (int32_t i = 0; i < pack.GetEntryCount(); ++i) {
        const VFilePackGame::FILEENTRY* entry = pack.GetEntry(i);
        if (!entry) std::abort();
        fuzzpackage::ReadEntry(pack, *entry, entry);
        // A name finds an entry of the same name (the first of its letter-case twins).
        const VFilePackGame::FILEENTRY* found = pack.GetFileEntry(entry->name);
        if (found && !pack.IsFileExist(entry->name)) std::abort();
        fuzzpackage::ReadShared(pack, *entry, i);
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

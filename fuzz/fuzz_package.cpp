// VFilePackage over any bytes: the package opens or is refused, and every file of an opened
// package reads (whole, stored, shared) or is refused, without reading out of bounds; an
// opened package closes, as nothing changed, without a failure.
#include <cstdint>
#include <cstdlib>

#include "fuzzpackage.h"
#include "fuzzutil.h"
#include "include/vfilepackage.h"

namespace {

void ReadAll(VFilePackage& pack) {
    for (int32_t i = 0; i < pack.GetEntryCount(); ++i) {
        VFilePackage::FILEENTRY eCopy;
        const VFilePackage::FILEENTRY* e = pack.GetEntry(i, &eCopy) ? &eCopy : nullptr;
        if (!e) continue; // a removed slot
        const VFilePackage::FILEENTRY entry = *e;
        fuzzpackage::ReadEntry(pack, entry, entry);
        fuzzpackage::ReadShared(pack, entry, i);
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

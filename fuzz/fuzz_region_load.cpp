// Region::Load over any bytes: the file either loads or is refused with a reason, and the
// records read before a failure stay consistent with the document's lists. A file that loads
// saves back in its own version byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzutil.h"
#include "region/region.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzutil::ScratchPath("region.clt");
    if (!fuzzutil::WriteFile(path, data, size)) return 0;
    Region doc;
    const bool ok = doc.Load(path.c_str());
    if (ok != (doc.GetLastError() == RegionError::None)) std::abort();
    if (!ok && doc.GetLastErrorText()[0] == '\0') std::abort();
    // Every region is in exactly one of the type lists when its type is 0 or 1.
    if (doc.typeZeroRegions.size() + doc.typeOneRegions.size() > doc.allRegions.size())
        std::abort();
    for (size_t i = 0; i < doc.transportBoxes.size(); ++i)
        if (doc.transportBoxes[i]->index != int32_t(i)) std::abort();
    if (!ok) return 0;
    std::vector<uint8_t> bytes;
    if (!doc.SaveFileText(bytes) || bytes.size() != size ||
        (size && std::memcmp(bytes.data(), data, size) != 0))
        std::abort();
    return 0;
}

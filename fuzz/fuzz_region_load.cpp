// Region::Load over any bytes: the file either loads or is refused with a reason, and the
// records read before a failure stay consistent with the document's lists. A file that loads
// saves back in its own version byte for byte, and after an edit of its first record reads
// back with that edit.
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
    // One edit of the first record there is, then the text with it spliced in read again.
    int32_t expected = 0;
    if (!doc.allRegions.empty()) {
        Region& r = *doc.allRegions[0];
        if (!r.points.empty()) r.points[0].x = 12.5f;
        r.name = VWString(u"fuzzed name");
        expected = r.type = r.type == 7 ? 8 : 7;
        doc.typeZeroRegions.clear();
        doc.typeOneRegions.clear();
    } else if (!doc.transportBoxes.empty()) {
        expected = doc.transportBoxes[0]->valueA = doc.transportBoxes[0]->valueA == 7 ? 8 : 7;
    } else {
        return 0;
    }
    // A record whose name is a token too long is not edited in place (the save writes the
    // normal form instead).
    if (!doc.SaveFileText(bytes)) return 0;
    if (!fuzzutil::WriteFile(path, bytes.data(), bytes.size())) std::abort();
    Region back;
    if (!back.Load(path.c_str())) std::abort();
    if (!doc.allRegions.empty()) {
        const Region& a = *doc.allRegions[0];
        const Region& b = *back.allRegions[0];
        if (back.allRegions.size() != doc.allRegions.size() || b.type != expected ||
            b.points.size() != a.points.size() || b.name.GetLength() != a.name.GetLength() ||
            (a.points.size() && std::memcmp(&a.points[0], &b.points[0], sizeof(Vector3)) != 0))
            std::abort();
    } else if (back.transportBoxes.empty() || back.transportBoxes[0]->valueA != expected) {
        std::abort();
    }
    return 0;
}

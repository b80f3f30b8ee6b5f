// Region::Load over any bytes: the file either loads or is refused with a reason, and the
// records read before a failure stay consistent with the document's lists. A file that loads
// saves back in its own version byte for byte, and after edits of every kind reads back as
// the edited document.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzutil.h"
#include "region/region.h"

namespace {

bool SameBits(const void* a, const void* b, size_t size) {
    return size == 0 || std::memcmp(a, b, size) == 0;
}

// Every field of the records, floats bit for bit.
bool SameDocument(const Region& a, const Region& b) {
    if (a.headerValue != b.headerValue || a.allRegions.size() != b.allRegions.size() ||
        a.transportBoxes.size() != b.transportBoxes.size() ||
        a.guildBuildings.size() != b.guildBuildings.size())
        return false;
    for (uint32_t i = 0; i < a.allRegions.size(); ++i) {
        const Region& x = *a.allRegions[i];
        const Region& y = *b.allRegions[i];
        if (x.type != y.type || x.name.GetLength() != y.name.GetLength() ||
            !SameBits(static_cast<const char16_t*>(x.name), static_cast<const char16_t*>(y.name),
                      size_t(x.name.GetLength()) * 2) ||
            x.points.size() != y.points.size() ||
            !SameBits(x.points.data(), y.points.data(), x.points.size() * sizeof(Vector3)))
            return false;
    }
    for (uint32_t i = 0; i < a.transportBoxes.size(); ++i) {
        const TransportBox& x = *a.transportBoxes[i];
        const TransportBox& y = *b.transportBoxes[i];
        if (x.valueA != y.valueA || x.valueB != y.valueB || x.valueC != y.valueC ||
            x.valueD != y.valueD || x.valueE != y.valueE || x.index != y.index ||
            !SameBits(&x.vectorA, &y.vectorA, sizeof(Vector3)) ||
            !SameBits(&x.vectorB, &y.vectorB, sizeof(Vector3)) ||
            !SameBits(&x.vectorC, &y.vectorC, sizeof(Vector3)))
            return false;
    }
    for (uint32_t i = 0; i < a.guildBuildings.size(); ++i)
        if (!SameBits(a.guildBuildings[i], b.guildBuildings[i], sizeof(GuildBuilding)))
            return false;
    return true;
}

} // namespace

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
    // Edits of every kind, a choice of them by the input's last byte: the first region moved,
    // renamed and retyped, a region inserted after it, the last one deleted; a copy of the
    // first box put before it, a box and a building changed. The text saved with them must
    // read back as the edited document.
    const uint8_t choice = data[size - 1];
    auto chosen = [choice](int bit) { return choice == 0 || (choice >> bit & 1) != 0; };
    if (!doc.allRegions.empty()) {
        Region& r = *doc.allRegions[0];
        if (chosen(0) && !r.points.empty()) r.points[0].x = 12.5f;
        if (chosen(1)) r.name = VWString(u"fuzzed name");
        if (chosen(2)) r.type = r.type == 7 ? 8 : 7;
        if (chosen(3)) {
            Region* added = new Region;
            added->name = VWString(u"added");
            added->type = 3;
            added->points.push_back({1.25f, -2, 3});
            doc.allRegions.insert(doc.allRegions.begin() + 1, added);
        }
        if (chosen(4) && doc.allRegions.size() > 2) {
            delete doc.allRegions[doc.allRegions.size() - 1];
            doc.allRegions.erase(doc.allRegions.end() - 1);
        }
    }
    if (!doc.transportBoxes.empty()) {
        if (chosen(5))
            doc.transportBoxes.insert(doc.transportBoxes.begin(),
                                      new TransportBox(*doc.transportBoxes[0]));
        if (chosen(6)) doc.transportBoxes[doc.transportBoxes.size() - 1]->valueA ^= 1;
        for (uint32_t i = 0; i < doc.transportBoxes.size(); ++i)
            doc.transportBoxes[i]->index = int32_t(i);
    }
    if (chosen(7) && !doc.guildBuildings.empty()) doc.guildBuildings[0]->vectorC.y = -0.5f;
    doc.typeZeroRegions.clear();
    doc.typeOneRegions.clear();
    for (Region* region : doc.allRegions) {
        if (region->type == 0) doc.typeZeroRegions.push_back(region);
        if (region->type == 1) doc.typeOneRegions.push_back(region);
    }
    if (!doc.SaveFileText(bytes)) std::abort();
    if (!fuzzutil::WriteFile(path, bytes.data(), bytes.size())) std::abort();
    Region back;
    if (!back.Load(path.c_str()) || !SameDocument(doc, back)) std::abort();
    return 0;
}

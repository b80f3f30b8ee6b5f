#include "scaleinputs.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "benchregions.h"
#include "include/vfilepackage.h"
#include "region/region.h"

namespace fs = std::filesystem;

namespace {

// Bump when a generator changes so that cached inputs are made again.
constexpr const char* kInputStamp = "scale inputs v2";

// `regions` regions of 10 to 30 points and distinct names, with as many regions per unit of
// area at every size.
void FillDocument(Region& doc, int regions) {
    std::mt19937 rng(20261220);
    const char16_t* syllables[] = {u"长", u"安", u"落", u"霞", u"青", u"石", u"镇", u"风"};
    const float half = 1000.0f * std::sqrt(float(regions) / 60000.0f);
    doc.headerValue = 1024;
    for (int i = 0; i < regions; ++i) {
        std::u16string name;
        for (int s = 0; s < 2 + int(rng() % 3); ++s)
            name += syllables[rng() % 8];
        // Every name its own, so that the check does the same work per region at every size.
        for (const char c : "_" + std::to_string(i))
            name += char16_t(c);
        AddBenchRing(doc, rng, VWString(name.data(), int(name.size())), half);
    }
}

} // namespace

std::filesystem::path InputDir() {
    return ZW_SCALE_INPUT_DIR;
}

std::string EntryName(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "data\\d%04d\\entry_%07d.txt", i / 1000, i);
    return name;
}

std::string EntryContents(int i) {
    std::string text = "entry " + std::to_string(i) + " of the scale package\r\n";
    while (text.size() < 100 + size_t(i % 200))
        text += "value = " + std::to_string((i * 7919) % 10007) + ";\r\n";
    return text;
}

std::string RegionFile(int regions) {
    return (InputDir() / ("region" + std::to_string(regions) + ".clt")).string();
}
std::string PackageFile(int entries) {
    return (InputDir() / ("package" + std::to_string(entries) + ".pck")).string();
}

// Makes the inputs that are missing or from an older generator; false when one cannot be made.
bool MakeInputs() {
    std::error_code ec;
    fs::create_directories(InputDir(), ec);
    std::string stamp;
    std::getline(std::ifstream(InputDir() / "stamp"), stamp);
    const bool current = stamp == kInputStamp;
    for (int regions : kRegionSizes) {
        if (current && fs::exists(RegionFile(regions), ec)) continue;
        std::fprintf(stderr, "bench_scale: making %s\n", RegionFile(regions).c_str());
        Region doc;
        FillDocument(doc, regions);
        if (!doc.Save(RegionFile(regions).c_str(), 8)) return false;
    }
    for (int entries : kEntrySizes) {
        if (current && fs::exists(PackageFile(entries), ec)) continue;
        std::fprintf(stderr, "bench_scale: making %s\n", PackageFile(entries).c_str());
        fs::remove(PackageFile(entries), ec);
        VFilePackage pack;
        if (!pack.Open(PackageFile(entries).c_str(), "", PACK_CREATE_NEW, false)) return false;
        for (int i = 0; i < entries; ++i) {
            const std::string data = EntryContents(i);
            if (!pack.AppendFile(EntryName(i).c_str(), data.data(), uint32_t(data.size()), true)) {
                pack.Close();
                return false;
            }
        }
        if (!pack.Close()) return false;
    }
    std::ofstream(InputDir() / "stamp") << kInputStamp;
    return true;
}

// zwregion from-json over any bytes (the first picks the version to write, the rest is the
// JSON text): the text is refused by the parser or by DocumentFromJson with a place, or it
// gives a document. Such a document, printed as JSON, reads back the same; one that Save
// accepts reads back through Load as the same document, and Save refuses only with a reason.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "fuzzutil.h"
#include "region/regionjson.h"

namespace {

bool SameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SamePoint(const Vector3& a, const Vector3& b) {
    return SameFloat(a.x, b.x) && SameFloat(a.y, b.y) && SameFloat(a.z, b.z);
}

bool Finite(const Vector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool AllFinite(const Region& doc) {
    for (const Region* r : doc.allRegions)
        for (const Vector3& p : r->points)
            if (!Finite(p)) return false;
    for (const TransportBox* b : doc.transportBoxes)
        if (!Finite(b->vectorA) || !Finite(b->vectorB) || !Finite(b->vectorC)) return false;
    for (const GuildBuilding* g : doc.guildBuildings)
        if (!Finite(g->vectorA) || !Finite(g->vectorB) || !Finite(g->vectorC)) return false;
    return true;
}

bool SameDocument(const Region& a, const Region& b) {
    if (a.headerValue != b.headerValue || a.allRegions.size() != b.allRegions.size() ||
        a.transportBoxes.size() != b.transportBoxes.size() ||
        a.guildBuildings.size() != b.guildBuildings.size() ||
        a.typeZeroRegions.size() != b.typeZeroRegions.size() ||
        a.typeOneRegions.size() != b.typeOneRegions.size())
        return false;
    for (uint32_t i = 0; i < a.allRegions.size(); ++i) {
        const Region& x = *a.allRegions[i];
        const Region& y = *b.allRegions[i];
        if (!(x.name == y.name) || x.type != y.type || x.points.size() != y.points.size())
            return false;
        for (uint32_t p = 0; p < x.points.size(); ++p)
            if (!SamePoint(x.points[p], y.points[p])) return false;
    }
    for (uint32_t i = 0; i < a.transportBoxes.size(); ++i) {
        const TransportBox& x = *a.transportBoxes[i];
        const TransportBox& y = *b.transportBoxes[i];
        if (x.index != y.index || x.valueA != y.valueA || x.valueB != y.valueB ||
            x.valueC != y.valueC || x.valueD != y.valueD || x.valueE != y.valueE ||
            !SamePoint(x.vectorA, y.vectorA) || !SamePoint(x.vectorB, y.vectorB) ||
            !SamePoint(x.vectorC, y.vectorC))
            return false;
    }
    for (uint32_t i = 0; i < a.guildBuildings.size(); ++i) {
        const GuildBuilding& x = *a.guildBuildings[i];
        const GuildBuilding& y = *b.guildBuildings[i];
        if (x.valueA != y.valueA || x.valueB != y.valueB || x.valueC != y.valueC ||
            !SamePoint(x.vectorA, y.vectorA) || !SamePoint(x.vectorB, y.vectorB) ||
            !SamePoint(x.vectorC, y.vectorC))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzutil::ScratchPath("fromjson.clt");
    if (size < 1) return 0;
    const int32_t version = 1 + data[0] % 8;
    RegionJson json;
    try {
        json = RegionJson::parse(data + 1, data + size);
    } catch (const std::exception&) {
        return 0; // the command reports the parser's message
    }
    // DocumentFromJson must not throw on any parsed document: the library's exceptions are
    // for the parser alone.
    Region doc;
    std::string error;
    if (!DocumentFromJson(json, doc, error)) {
        if (error.empty() || error[0] != '/') std::abort();
        return 0;
    }
    if (AllFinite(doc)) {
        Region again;
        std::string againError;
        if (!DocumentFromJson(RegionJson::parse(DumpJson(DocumentToJson(doc, version))), again,
                              againError) ||
            !SameDocument(doc, again))
            std::abort();
    }
    if (!doc.Save(path.c_str(), version)) {
        if (doc.GetLastError() == RegionError::None || doc.GetLastErrorText()[0] == '\0')
            std::abort();
        return 0;
    }
    Region back;
    if (!back.Load(path.c_str()) || !SameDocument(doc, back)) std::abort();
    return 0;
}

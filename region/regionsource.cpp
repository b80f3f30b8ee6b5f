// The source a loaded document keeps: comparisons with the values read, reading a record's
// text again, and the load warnings that still apply.
#include "region/regionsource.h"

#include <cstring>
#include <unordered_map>

#include "region/regionreader.h"

namespace {

bool SameBits(const void* a, const void* b, size_t size) {
    return std::memcmp(a, b, size) == 0;
}

// Used instead of ==, under which an untouched NaN coordinate would look edited and lose its
// warning.
bool SameFloat(float a, float b) {
    return SameBits(&a, &b, sizeof a);
}

// Where each record of a kind read from the source is now: the position in the document's list
// of the object read, or -1 when it left the document.
template <class Record, class Entry>
std::vector<int32_t> PositionsNow(const VVector<Record*>& list, const VVector<Entry>& entries) {
    // The result is indexed by entry, not by list position: now[i] belongs to entries[i], and -1
    // stays for a record that is not found.
    std::vector<int32_t> now(entries.size(), -1);
    std::unordered_map<const void*, uint32_t> at;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        // Tries the entry's own index first, so a document whose records have not moved is matched
        // without a map. The addresses are only compared, never followed, since an entry may name
        // an object that has left the list.
        if (i < list.size() && list[i] == entries[i].record) {
            now[i] = int32_t(i);
            continue;
        }
        // The map is filled once, at the first entry that is not in its old place. emplace keeps
        // the first position if an address is in the list twice.
        if (at.empty())
            for (uint32_t k = 0; k < list.size(); ++k)
                at.emplace(list[k], k);
        const auto found = at.find(entries[i].record);
        if (found != at.end()) now[i] = int32_t(found->second);
    }
    return now;
}

// The value of a field of a box or building named as the reader names it in warnings
// ("valueB", "vectorC.z"); false for another name.
bool FieldBits(const TransportBox& box, const char* field, uint32_t* bits) {
    const RegionSource::BoxValues v = RegionSource::ValuesOf(box);
    static const char* const kValues[5] = {"valueA", "valueB", "valueC", "valueD", "valueE"};
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(field, kValues[i]) == 0) {
            // The value travels as raw bits, so integer and float fields can share one output type
            // and the caller compares them exactly.
            std::memcpy(bits, &v.values[i], 4);
            return true;
        }
    // The tests run left to right and each passes only on a non-zero character, so a short name
    // fails at its terminator before anything after it is read.
    if (std::strncmp(field, "vector", 6) != 0 || field[6] < 'A' || field[6] > 'C' ||
        field[7] != '.' || field[8] < 'x' || field[8] > 'z')
        return false;
    // For "vectorC.z" this takes vectors[2] and then the float 2 past x; it relies on x, y and z
    // lying next to each other in Vector3.
    const float* p = &v.vectors[field[6] - 'A'].x;
    std::memcpy(bits, p + (field[8] - 'x'), 4);
    return true;
}

// Same naming scheme as the box overload, but with three values, and the vector is picked by
// letter because the building holds them as separate members.
bool FieldBits(const GuildBuilding& building, const char* field, uint32_t* bits) {
    static const char* const kValues[3] = {"valueA", "valueB", "valueC"};
    const int32_t values[3] = {building.valueA, building.valueB, building.valueC};
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(field, kValues[i]) == 0) {
            std::memcpy(bits, &values[i], 4);
            return true;
        }
    if (std::strncmp(field, "vector", 6) != 0 || field[6] < 'A' || field[6] > 'C' ||
        field[7] != '.' || field[8] < 'x' || field[8] > 'z')
        return false;
    const Vector3& v = field[6] == 'A'   ? building.vectorA
                       : field[6] == 'B' ? building.vectorB
                                         : building.vectorC;
    std::memcpy(bits, &v.x + (field[8] - 'x'), 4);
    return true;
}

} // namespace

uint64_t RegionSource::PointsHash(const Vector3* points, uint32_t n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(points);
    const size_t size = size_t(n) * sizeof(Vector3);
    // The count goes into the starting state, so lists of different lengths start from different
    // states.
    uint64_t h = 0xCBF29CE484222325u ^ n;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        // Copied rather than read through a uint64_t pointer, because the points need not be
        // aligned to 8 bytes.
        std::memcpy(&word, bytes + i, 8);
        h = (h ^ word) * 0x100000001B3u;
    }
    if (i < size) {
        // A point is 12 bytes, so an odd count leaves 4: three points make 36 bytes, four words
        // and a rest of 4. Zeroing the word first keeps its unused bytes the same on every call.
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, size - i);
        h = (h ^ word) * 0x100000001B3u;
    }
    return h;
}

// The order matters: FieldBits and RegionWarningsHolding both take values[0] as valueA and
// vectors[0] as vectorA.
RegionSource::BoxValues RegionSource::ValuesOf(const TransportBox& box) {
    BoxValues v;
    v.values[0] = box.valueA;
    v.values[1] = box.valueB;
    v.values[2] = box.valueC;
    v.values[3] = box.valueD;
    v.values[4] = box.valueE;
    v.vectors[0] = box.vectorA;
    v.vectors[1] = box.vectorB;
    v.vectors[2] = box.vectorC;
    return v;
}

// The cheap tests come first and the hash over the points last. The length test must also precede
// the comparison of the names, which reads nameUnits units from both sides.
bool RegionSource::SameRegion(const RegionEntry& entry, const Region& region) const {
    return region.type == entry.type && uint32_t(region.name.GetLength()) == entry.nameUnits &&
           region.points.size() == entry.pointCount &&
           SameBits(static_cast<const char16_t*>(region.name), Text() + entry.nameAt,
                    entry.nameUnits * sizeof(char16_t)) &&
           PointsHash(region.points.data(), region.points.size()) == entry.pointsHash;
}

// Sets the shared cursor to the record's first token and lets the reader parse from there. Only
// fields is emptied here; the caller clears what an earlier replay left in the record, as
// RegionWarningsHolding does with the points.
bool RegionSource::ReplayRegion(const RegionEntry& entry, Region& into,
                                VVector<RegionFieldToken>& fields) const {
    file.Seek(int32_t(entry.begin));
    fields.clear();
    return RegionReader(file, version, nullptr, &fields).ReadRegion(into, 0);
}

bool RegionSource::ReplayBox(const BoxEntry& entry, TransportBox& into,
                             VVector<RegionFieldToken>& fields) const {
    file.Seek(int32_t(entry.begin));
    fields.clear();
    return RegionReader(file, version, nullptr, &fields).ReadTransportBox(into, 0);
}

bool RegionSource::ReplayBuilding(const BuildingEntry& entry, GuildBuilding& into,
                                  VVector<RegionFieldToken>& fields) const {
    file.Seek(int32_t(entry.begin));
    fields.clear();
    return RegionReader(file, version, nullptr, &fields).ReadGuildBuilding(into, 0);
}

bool RegionPointsAlign(const Vector3* read, uint32_t n, const Vector3* now, uint32_t m,
                       uint32_t* prefix, uint32_t* suffix) {
    // With equal counts the points are paired by index without being compared, so a true result
    // does not mean that they are unchanged.
    if (n == m) {
        *prefix = n;
        *suffix = 0;
        return true;
    }
    uint32_t k = 0;
    const uint32_t shorter = n < m ? n : m;
    while (k < shorter && SameBits(&read[k], &now[k], sizeof(Vector3)))
        ++k;
    uint32_t s = 0;
    // The bound k + s < shorter keeps the suffix from claiming points the prefix already has.
    // Reading A A A against A A now gives prefix 2 and suffix 0, not an overlap.
    while (k + s < shorter && SameBits(&read[n - 1 - s], &now[m - 1 - s], sizeof(Vector3)))
        ++s;
    *prefix = k;
    *suffix = s;
    return false;
}

std::vector<RegionWarning> RegionWarningsHolding(const Region& doc) {
    const VVector<RegionWarning>& all = doc.GetLoadWarnings();
    const RegionSource* source = doc.GetSource();
    if (!source) return std::vector<RegionWarning>(all.begin(), all.end());
    const std::vector<int32_t> regionsNow = PositionsNow(doc.allRegions, source->regions);
    const std::vector<int32_t> boxesNow = PositionsNow(doc.transportBoxes, source->boxes);
    const std::vector<int32_t> buildingsNow = PositionsNow(doc.guildBuildings, source->buildings);
    std::vector<RegionWarning> holding;
    Region replayed;
    // No region has been replayed yet.
    uint32_t replayedFor = UINT32_MAX;
    for (const RegionWarning& w : all) {
        RegionWarning now = w;
        // A negative record turns into a huge index, fails the size checks below, and its warning
        // is kept unchanged.
        const uint32_t k = uint32_t(w.record);
        // Inside this switch, continue moves on to the next warning and so drops this one, while
        // break leads to the push_back that keeps it.
        switch (w.kind) {
        case RegionRecordKind::Document:
            if (doc.headerValue != source->headerValue) continue;
            break;
        case RegionRecordKind::Region: {
            // A record a failed load dropped has no entry: its warning stays as it is.
            if (k >= source->regions.size()) break;
            if (regionsNow[k] < 0) continue;
            const RegionSource::RegionEntry& entry = source->regions[k];
            const Region& region = *doc.allRegions[uint32_t(regionsNow[k])];
            now.record = regionsNow[k];
            // A warning on any field not handled in this chain, with no valid point index, stays
            // as long as the region is in the document.
            if (std::strcmp(w.field, "type") == 0) {
                if (region.type != entry.type) continue;
            } else if (std::strcmp(w.field, "point count") == 0) {
                if (region.points.size() != entry.pointCount) continue;
            } else if (w.point >= 0 && uint32_t(w.point) < entry.pointCount) {
                // The points as read come from the text again, once per region.
                if (replayedFor != k) {
                    // Emptied first, so that the size check below counts only the points of this
                    // replay. Successive warnings of one region then share the result.
                    replayed.points.clear();
                    VVector<RegionFieldToken> fields;
                    if (!source->ReplayRegion(entry, replayed, fields) ||
                        replayed.points.size() != entry.pointCount)
                        continue;
                    replayedFor = k;
                }
                const Vector3* read = replayed.points.data();
                uint32_t prefix = 0, suffix = 0;
                RegionPointsAlign(read, entry.pointCount, region.points.data(),
                                  region.points.size(), &prefix, &suffix);
                // Moves the read index to the present one. With 5 points read and point 1 since
                // removed, prefix is 1 and suffix 3: point 3 is in the suffix and becomes 3 - 5 +
                // 4 = 2. The unsigned subtraction may wrap, and the addition brings it back.
                const uint32_t p = uint32_t(w.point);
                uint32_t at;
                if (p < prefix)
                    at = p;
                else if (p >= entry.pointCount - suffix)
                    at = p - entry.pointCount + region.points.size();
                else
                    continue; // the point was removed
                // The first letter of the field picks the coordinate. The bits are compared even
                // after alignment, because equal counts pair points that may have been edited.
                const int axis = w.field[0] - 'x';
                if (axis < 0 || axis > 2 ||
                    !SameFloat((&read[p].x)[axis], (&region.points[at].x)[axis]))
                    continue;
                now.point = int32_t(at);
            }
            break;
        }
        case RegionRecordKind::TransportBox: {
            if (k >= source->boxes.size()) break;
            if (boxesNow[k] < 0) continue;
            const TransportBox& box = *doc.transportBoxes[uint32_t(boxesNow[k])];
            // The entry holds only BoxValues, so a box is rebuilt from them to let FieldBits look
            // up the field by name on both sides.
            TransportBox read;
            const RegionSource::BoxValues& v = source->boxes[k].values;
            read.valueA = v.values[0];
            read.valueB = v.values[1];
            read.valueC = v.values[2];
            read.valueD = v.values[3];
            read.valueE = v.values[4];
            read.vectorA = v.vectors[0];
            read.vectorB = v.vectors[1];
            read.vectorC = v.vectors[2];
            uint32_t before = 0, after = 0;
            // The warning goes only when the name is known and the bits differ; with a name
            // FieldBits does not know, it stays while the box does.
            if (FieldBits(read, w.field, &before) && FieldBits(box, w.field, &after) &&
                before != after)
                continue;
            now.record = boxesNow[k];
            break;
        }
        case RegionRecordKind::GuildBuilding: {
            if (k >= source->buildings.size()) break;
            if (buildingsNow[k] < 0) continue;
            const GuildBuilding& building = *doc.guildBuildings[uint32_t(buildingsNow[k])];
            uint32_t before = 0, after = 0;
            // The building entry keeps a whole GuildBuilding as read, so it goes to FieldBits
            // directly.
            if (FieldBits(source->buildings[k].values, w.field, &before) &&
                FieldBits(building, w.field, &after) && before != after)
                continue;
            now.record = buildingsNow[k];
            break;
        }
        }
        holding.push_back(now);
    }
    return holding;
}

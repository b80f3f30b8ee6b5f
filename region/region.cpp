// Records and document: construction, destruction, appending records with the lists'
// invariants, the outcome of the last Load or Save, and the finite points of a region.
#include "region/region.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "region/regionsource.h"

// The switch has no default, so a compiler can warn when a new enumerator lacks a name; a value
// outside the enumerators falls through to the last return.
const char* RegionErrorName(RegionError error) {
    switch (error) {
    case RegionError::None:
        return "no error";
    case RegionError::CannotOpen:
        return "cannot open";
    case RegionError::Empty:
        return "empty file";
    case RegionError::NotUtf16:
        return "not UTF-16";
    case RegionError::NoVersion:
        return "no version";
    case RegionError::VersionOutOfRange:
        return "version out of range";
    case RegionError::UnknownRecordKey:
        return "unknown record key";
    case RegionError::TruncatedRecord:
        return "truncated record";
    case RegionError::TokenTooLong:
        return "token too long";
    case RegionError::VersionCannotHold:
        return "version cannot hold the document";
    case RegionError::NameNotWritable:
        return "name not writable";
    case RegionError::InconsistentDocument:
        return "inconsistent document";
    case RegionError::CannotWrite:
        return "cannot write";
    case RegionError::OutOfMemory:
        return "not enough memory";
    }
    return "unknown error";
}

const char* RegionRecordKindName(RegionRecordKind kind) {
    switch (kind) {
    case RegionRecordKind::Document:
        return "document";
    case RegionRecordKind::Region:
        return "region";
    case RegionRecordKind::TransportBox:
        return "transport box";
    case RegionRecordKind::GuildBuilding:
        return "guild building";
    }
    return "record";
}

Region::Region()
    : headerValue(0), type(0), fileVersion(0), source(nullptr), lastError(RegionError::None),
      lastErrorLine(0) {}

// typeZeroRegions and typeOneRegions are left alone because their pointers are also in allRegions,
// and freeing through them would delete a region twice. For the same reason a record must be added
// only once.
Region::~Region() {
    for (Region* region : allRegions)
        delete region;
    for (TransportBox* box : transportBoxes)
        delete box;
    for (GuildBuilding* building : guildBuildings)
        delete building;
    delete source;
}

bool Region::AddRegion(Region* region) {
    if (!region || !allRegions.push_back(region)) return false;
    // The type is looked at only here, so changing it after the region is added does not move it
    // between the lists. A region of type 2, for example, goes into allRegions alone.
    VVector<Region*>* byType = region->type == 0   ? &typeZeroRegions
                               : region->type == 1 ? &typeOneRegions
                                                   : nullptr;
    // If the second list cannot grow, the entry just appended is taken back out. Otherwise the
    // caller would still own a region that the destructor also deletes.
    if (byType && !byType->push_back(region)) {
        allRegions.erase(allRegions.end() - 1);
        return false;
    }
    return true;
}

bool Region::AddTransportBox(TransportBox* box) {
    if (!box) return false;
    // The size before the append is the new position: the first box gets 0, the third 2. The index
    // is overwritten even if the append then fails.
    box->index = int32_t(transportBoxes.size());
    return transportBoxes.push_back(box);
}

bool Region::AddGuildBuilding(GuildBuilding* building) {
    return building && guildBuildings.push_back(building);
}

// Const, like the other two error setters, because the error fields are mutable; this lets the
// const Save record its outcome.
void Region::ClearError() const {
    lastError = RegionError::None;
    lastErrorLine = 0;
    lastErrorText.Empty();
}

void Region::SetError(RegionError error, int32_t line, const char* format, ...) const {
    lastError = error;
    lastErrorLine = line;
    va_list args;
    va_start(args, format);
    lastErrorText.FormatV(format, args);
    va_end(args);
}

void Region::CopyError(const Region& from) const {
    lastError = from.lastError;
    lastErrorLine = from.lastErrorLine;
    lastErrorText = from.lastErrorText;
}

bool IsFinitePoint(const Vector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A region without points gives false, since all_of holds for an empty range.
bool RegionHasNonFinitePoint(const Region& region) {
    return !std::all_of(region.points.begin(), region.points.end(), IsFinitePoint);
}

bool FinitePointRange(const VVector<Vector3>& points, Vector3* low, Vector3* high) {
    bool found = false;
    Vector3 lo{}, hi{};
    for (const Vector3& p : points) {
        // One bad coordinate drops the whole point, as comparisons with NaN are false and would
        // make the result depend on the order of points.
        if (!IsFinitePoint(p)) continue;
        // The first finite point seeds both corners; starting from zeros would stretch the range
        // to the origin.
        if (!found) {
            lo = hi = p;
            found = true;
            continue;
        }
        // Each axis is taken separately, so a corner need not be a point of the list: (1, 5, 2)
        // and (4, 2, -1) give low (1, 2, -1) and high (4, 5, 2).
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    if (found) {
        *low = lo;
        *high = hi;
    }
    return found;
}

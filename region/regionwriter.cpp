#include "region/regionwriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "include/vatomicfile.h"
#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "region/regionformat.h"
#include "region/regionpreserving.h"
#include "region/regionsource.h"

static_assert(std::endian::native == std::endian::little,
              "the writer stores char16_t units as they lie in memory");

namespace {

// The room a record's text may take at most: names and keys as they are, each number
// REGION_NUMBER_UNITS, each separator or line end two.
constexpr size_t kPointUnits = 3 * REGION_NUMBER_UNITS + 6;
constexpr size_t kNumberUnits = REGION_NUMBER_UNITS + 2;

char16_t* PutAscii(char16_t* at, const char* text) {
    while (*text)
        *at++ = char16_t(static_cast<unsigned char>(*text++));
    return at;
}

char16_t* PutLineEnd(char16_t* at) {
    *at++ = u'\r';
    *at++ = u'\n';
    return at;
}

// A line of three floats, each the shortest decimal that reads back to the same float
// ("inf", "nan" for those).
char16_t* PutPoint(char16_t* at, const Vector3& p) {
    at = FormatRegionFloat(at, p.x);
    *at++ = u'\t';
    at = FormatRegionFloat(at, p.y);
    *at++ = u'\t';
    at = FormatRegionFloat(at, p.z);
    return PutLineEnd(at);
}

char16_t* PutName(char16_t* at, const VWString& name, RegionNameForm form) {
    const char16_t open = form == RegionNameForm::DoubleQuoted ? u'"' : u'(';
    const char16_t close = form == RegionNameForm::DoubleQuoted ? u'"' : u')';
    if (form != RegionNameForm::Plain) *at++ = open;
    const char16_t* units = name;
    at = std::copy(units, units + name.GetLength(), at);
    if (form != RegionNameForm::Plain) *at++ = close;
    return at;
}

} // namespace

bool RegionWriteNormalText(const Region& doc, int32_t version, const RegionTextSink& out) {
    // One block, filled and handed on again and again: the pages of a block the size of the
    // file would each cost a fault, and the memory, for nothing.
    constexpr size_t kBlockUnits = 64 * 1024;
    const std::unique_ptr<char16_t[]> block(new (std::nothrow) char16_t[kBlockUnits]);
    if (!block) return false;
    char16_t* const end = block.get() + kBlockUnits;
    char16_t* at = block.get();
    bool ok = true;
    // Room for `units` more units, the block handed on first when it lacks them.
    auto room = [&](size_t units) {
        if (size_t(end - at) >= units) return;
        ok = ok && out(block.get(), size_t(at - block.get()) * sizeof(char16_t));
        at = block.get();
    };
    *at++ = u'\xFEFF';
    at = PutAscii(at, "version\t");
    at = PutLineEnd(FormatRegionInt(at, version));
    if (RegionVersionHasHeaderValue(version)) at = PutLineEnd(FormatRegionInt(at, doc.headerValue));
    for (const Region* region : doc.allRegions) {
        room(16 + 2 + size_t(region->name.GetLength()) + 2 * kNumberUnits);
        if (RegionVersionHasKeys(version)) {
            at = PutAscii(at, "[region]");
            *at++ = u'\t';
        }
        at = PutName(at, region->name, ChooseRegionNameForm(region->name));
        *at++ = u'\t';
        at = FormatRegionInt(at, region->type);
        *at++ = u'\t';
        at = PutLineEnd(FormatRegionInt(at, int32_t(region->points.size())));
        for (const Vector3& p : region->points) {
            room(kPointUnits);
            at = PutPoint(at, p);
        }
    }
    for (const TransportBox* box : doc.transportBoxes) {
        room(16 + 5 * kNumberUnits + 3 * kPointUnits);
        at = PutAscii(at, "[trans]\t");
        at = FormatRegionInt(at, box->valueA);
        for (const RegionBoxField& f : g_RegionBoxLaterFields) {
            if (version >= f.fromVersion) {
                *at++ = u'\t';
                at = FormatRegionInt(at, box->*f.field);
            }
        }
        at = PutLineEnd(at);
        at = PutPoint(at, box->vectorB);
        at = PutPoint(at, box->vectorC);
        at = PutPoint(at, box->vectorA);
    }
    for (const GuildBuilding* building : doc.guildBuildings) {
        room(16 + 3 * kNumberUnits + 3 * kPointUnits);
        at = PutAscii(at, "[GuildBuilding]\t");
        at = FormatRegionInt(at, building->valueA);
        *at++ = u'\t';
        at = FormatRegionInt(at, building->valueB);
        *at++ = u'\t';
        at = PutLineEnd(FormatRegionInt(at, building->valueC));
        at = PutPoint(at, building->vectorA);
        at = PutPoint(at, building->vectorB);
        at = PutPoint(at, building->vectorC);
    }
    return ok && out(block.get(), size_t(at - block.get()) * sizeof(char16_t));
}

bool RegionWriter::CheckSavable(const Region& doc, int32_t version) {
    if (!RegionVersionKnown(version)) {
        doc.SetError(RegionError::VersionOutOfRange, 0, "version %d is not one of %d to %d",
                     version, Region::MIN_VERSION, Region::MAX_VERSION);
        return false;
    }
    if (!RegionVersionHasHeaderValue(version) && doc.headerValue != 0) {
        doc.SetError(RegionError::VersionCannotHold, 0,
                     "version %d has no header value, the document's is %d (from version 4)",
                     version, doc.headerValue);
        return false;
    }
    if (!RegionVersionHasKeys(version) &&
        (doc.transportBoxes.size() || doc.guildBuildings.size())) {
        doc.SetError(RegionError::VersionCannotHold, 0,
                     "version 1 holds only regions, the document has %u transport boxes and %u "
                     "guild buildings (from version 2)",
                     doc.transportBoxes.size(), doc.guildBuildings.size());
        return false;
    }
    for (uint32_t i = 0; i < doc.allRegions.size(); ++i) {
        const Region* region = doc.allRegions[i];
        if (!region) {
            doc.SetError(RegionError::InconsistentDocument, 0, "region %u is an empty entry", i);
            return false;
        }
        if (region->allRegions.size() || region->transportBoxes.size() ||
            region->guildBuildings.size()) {
            doc.SetError(RegionError::InconsistentDocument, 0, "region %u holds records of its own",
                         i);
            return false;
        }
        if (region->points.size() > uint32_t(INT32_MAX)) {
            doc.SetError(RegionError::VersionCannotHold, 0,
                         "region %u has %u points, more than a file can declare", i,
                         region->points.size());
            return false;
        }
        if (ChooseRegionNameForm(region->name) == RegionNameForm::Unwritable) {
            doc.SetError(
                RegionError::NameNotWritable, 0,
                "region %u: its name \"%s\" cannot be written (a zero character, more than "
                "%d characters, or both '\"' and ')' in a name that needs quotes)",
                i,
                static_cast<const char*>(RegionTextExcerpt(region->name, region->name.GetLength())),
                REGION_MAX_TOKEN_CHARS);
            return false;
        }
    }
    for (uint32_t i = 0; i < doc.transportBoxes.size(); ++i) {
        const TransportBox* box = doc.transportBoxes[i];
        if (!box) {
            doc.SetError(RegionError::InconsistentDocument, 0, "transport box %u is an empty entry",
                         i);
            return false;
        }
        if (box->index != int32_t(i)) {
            doc.SetError(RegionError::InconsistentDocument, 0,
                         "transport box %u has index %d; a file numbers boxes by position", i,
                         box->index);
            return false;
        }
        for (const RegionBoxField& a : g_RegionBoxLaterFields) {
            if (version < a.fromVersion && box->*a.field != a.absentValue) {
                doc.SetError(
                    RegionError::VersionCannotHold, 0,
                    "transport box %u: %s is %d, version %d cannot write it (it reads back "
                    "as %d; from version %d)",
                    i, a.name, box->*a.field, version, a.absentValue, a.fromVersion);
                return false;
            }
        }
    }
    for (uint32_t i = 0; i < doc.guildBuildings.size(); ++i) {
        if (!doc.guildBuildings[i]) {
            doc.SetError(RegionError::InconsistentDocument, 0,
                         "guild building %u is an empty entry", i);
            return false;
        }
    }
    return true;
}

bool Region::Save(const char* path, int32_t version, RegionSaveForm form) const {
    return RegionWriter::Save(*this, path, version, form);
}

bool Region::SaveTo(VAtomicFile& file, int32_t version, RegionSaveForm form) const {
    return RegionWriter::SaveTo(*this, file, version, form);
}

bool Region::SaveFileText(std::vector<uint8_t>& bytes) const {
    ClearError();
    if (!source || !source->complete) {
        SetError(RegionError::CannotWrite, 0, "the document holds no whole file's text to keep");
        return false;
    }
    if (!RegionWriter::CheckSavable(*this, source->version)) return false;
    if (RegionPreservingBytes(*this, bytes)) return true;
    // As Save: the normal form where the file's text cannot be kept.
    LogFormat(g_pErrLog, "Region::Save, the file's text could not be kept, the normal form "
                         "is written");
    bytes.clear();
    try {
        if (RegionWriteNormalText(*this, source->version, [&bytes](const void* data, size_t size) {
                const auto* from = static_cast<const uint8_t*>(data);
                bytes.insert(bytes.end(), from, from + size);
                return true;
            }))
            return true;
    } catch (const std::bad_alloc&) {
    }
    SetError(RegionError::CannotWrite, 0, "not enough memory for the file's text");
    return false;
}

bool RegionWriter::Save(const Region& doc, const char* path, int32_t version, RegionSaveForm form) {
    doc.ClearError();
    bool ok = CheckSavable(doc, version);
    if (ok && (!path || !path[0])) {
        doc.SetError(RegionError::CannotWrite, 0, "no file name to save to");
        ok = false;
    }
    ok = ok && WriteFile(doc, path, version, form);
    if (!ok) LogFormat(g_pErrLog, "Region::Save, %s", static_cast<const char*>(doc.lastErrorText));
    return ok;
}

bool RegionWriter::SaveTo(const Region& doc, VAtomicFile& file, int32_t version,
                          RegionSaveForm form) {
    doc.ClearError();
    const bool ok = CheckSavable(doc, version) && WriteAtomic(doc, file, version, form);
    if (!ok) {
        file.Discard();
        LogFormat(g_pErrLog, "Region::SaveTo, %s", static_cast<const char*>(doc.lastErrorText));
    }
    return ok;
}

bool RegionWriter::WriteFile(const Region& doc, const char* path, int32_t version,
                             RegionSaveForm form) {
    // Resolved as Load resolves its path, so that Save and Load of one name meet.
    char full[MAX_PATH_LEN];
    VMakeFullPathIn(full, "", path);
    if (!full[0]) {
        doc.SetError(RegionError::CannotWrite, 0, "the path \"%s\" is empty or too long", path);
        return false;
    }
    VAtomicFile file;
    if (!file.Begin(full)) {
        doc.SetError(RegionError::CannotWrite, 0, "cannot write \"%s\": %s", full,
                     VFileErrorText(file.LastError()));
        return false;
    }
    return WriteAtomic(doc, file, version, form);
}

bool RegionWriter::WriteAtomic(const Region& doc, VAtomicFile& file, int32_t version,
                               RegionSaveForm form) {
    // In the file's own version the file's text is kept; where it cannot be put together the
    // normal form is written.
    RegionPreservingText kept;
    const RegionSource* source = doc.GetSource();
    const bool keepable = form == RegionSaveForm::FileText && source && source->complete &&
                          source->version == version;
    const bool keep = keepable && kept.Build(doc);
    if (keepable && !keep)
        LogFormat(g_pErrLog, "Region::Save, the file's text could not be kept, the normal form "
                             "is written");
    // A failed write is kept in the file, and Commit tells why.
    if (keep) {
        for (const RegionPreservingText::Piece& piece : kept.Pieces())
            if (!file.Write(piece.data, piece.size)) break;
    } else {
        const bool written =
            RegionWriteNormalText(doc, version, [&file](const void* data, size_t size) {
                return file.Write(data, size);
            });
        if (!written && file.LastError().failure == VFileFailure::None) {
            doc.SetError(RegionError::CannotWrite, 0, "not enough memory for the file's text");
            return false;
        }
    }
    if (file.Commit()) return true;
    doc.SetError(RegionError::CannotWrite, 0, "cannot write \"%s\": %s",
                 file.TargetPath()[0] ? file.TargetPath() : "the output",
                 VFileErrorText(file.LastError()));
    return false;
}

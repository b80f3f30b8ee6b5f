#include "region/regionwriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "include/vatomicfile.h"
#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "region/regionformat.h"
#include "region/regionpreserving.h"
#include "region/regionsource.h"

static_assert(std::endian::native == std::endian::little,
              "the writer stores char16_t units as they lie in memory");

namespace {

// Buffered UTF-16 little-endian output to a C stream; keeps the first failure.
class TextWriter {
public:
    explicit TextWriter(std::FILE* stream) : stream_(stream) {}

    void Unit(char16_t c) {
        if (used_ == kUnits) Flush();
        buffer_[used_++] = c;
    }
    // ASCII text of at most kUnits characters, widened in one pass.
    void Ascii(const char* text, size_t n) {
        if (n > kUnits - used_) Flush();
        char16_t* to = buffer_ + used_;
        for (size_t i = 0; i < n; ++i)
            to[i] = char16_t(static_cast<unsigned char>(text[i]));
        used_ += n;
    }
    void Ascii(const char* text) { Ascii(text, strlen(text)); }
    void Wide(const char16_t* text, size_t n) {
        for (size_t i = 0; i < n; ++i)
            Unit(text[i]);
    }
    void Tab() { Unit(u'\t'); }
    void EndLine() { Ascii("\r\n", 2); }
    void Int(int32_t value) {
        char text[16];
        const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
        Ascii(text, size_t(r.ptr - text));
    }
    // A line of three floats, each the shortest decimal that reads back to the same float
    // ("inf", "nan" for those).
    void Point(const Vector3& p) {
        char text[3 * 17 + 2];
        char* at = text;
        const float v[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            at = FormatRegionFloat(at, text + sizeof text, v[i]);
            *at++ = i < 2 ? '\t' : '\r';
        }
        *at++ = '\n';
        Ascii(text, size_t(at - text));
    }
    bool Flush() {
        if (used_ && !failed_)
            failed_ = std::fwrite(buffer_, sizeof(char16_t), used_, stream_) != used_;
        used_ = 0;
        return !failed_;
    }

private:
    static constexpr size_t kUnits = 32768;
    std::FILE* stream_;
    size_t used_ = 0;
    bool failed_ = false;
    char16_t buffer_[kUnits];
};

void WriteName(TextWriter& out, const VWString& name, RegionNameForm form) {
    const char16_t open = form == RegionNameForm::DoubleQuoted ? u'"' : u'(';
    const char16_t close = form == RegionNameForm::DoubleQuoted ? u'"' : u')';
    if (form != RegionNameForm::Plain) out.Unit(open);
    out.Wide(name, size_t(name.GetLength()));
    if (form != RegionNameForm::Plain) out.Unit(close);
}

} // namespace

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

bool RegionWriter::WriteText(const Region& doc, std::FILE* stream, int32_t version) {
    TextWriter out(stream);
    out.Unit(u'\xFEFF');
    out.Ascii("version");
    out.Tab();
    out.Int(version);
    out.EndLine();
    if (version >= 4) {
        out.Int(doc.headerValue);
        out.EndLine();
    }
    for (const Region* region : doc.allRegions) {
        if (version >= 2) {
            out.Wide(REGION_KEY, strlen("[region]"));
            out.Tab();
        }
        WriteName(out, region->name, ChooseRegionNameForm(region->name));
        out.Tab();
        out.Int(region->type);
        out.Tab();
        out.Int(int32_t(region->points.size()));
        out.EndLine();
        for (const Vector3& p : region->points)
            out.Point(p);
    }
    for (const TransportBox* box : doc.transportBoxes) {
        out.Wide(TRANS_KEY, strlen("[trans]"));
        out.Tab();
        out.Int(box->valueA);
        for (const RegionBoxField& f : g_RegionBoxLaterFields) {
            if (version >= f.fromVersion) {
                out.Tab();
                out.Int(box->*f.field);
            }
        }
        out.EndLine();
        out.Point(box->vectorB);
        out.Point(box->vectorC);
        out.Point(box->vectorA);
    }
    for (const GuildBuilding* building : doc.guildBuildings) {
        out.Wide(GUILD_KEY, strlen("[GuildBuilding]"));
        out.Tab();
        out.Int(building->valueA);
        out.Tab();
        out.Int(building->valueB);
        out.Tab();
        out.Int(building->valueC);
        out.EndLine();
        out.Point(building->vectorA);
        out.Point(building->vectorB);
        out.Point(building->vectorC);
    }
    return out.Flush();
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
    if (!RegionPreservingBytes(*this, bytes)) {
        SetError(RegionError::CannotWrite, 0, "the file's text could not be kept");
        return false;
    }
    return true;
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
    // A failed write shows in the stream, and Commit tells why.
    if (keep)
        for (const RegionPreservingText::Piece& piece : kept.Pieces())
            if (!file.Write(piece.data, piece.size)) break;
    if (!keep && file.Stream()) WriteText(doc, file.Stream(), version);
    if (file.Commit()) return true;
    doc.SetError(RegionError::CannotWrite, 0, "cannot write \"%s\": %s",
                 file.TargetPath()[0] ? file.TargetPath() : "the output",
                 VFileErrorText(file.LastError()));
    return false;
}

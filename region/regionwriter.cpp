#include "region/regionwriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "include/vatomicfile.h"
#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "include/vorderedrun.h"
#include "region/regionformat.h"
#include "region/regionpreserving.h"
#include "region/regionsource.h"

static_assert(std::endian::native == std::endian::little,
              "the writer stores char16_t units as they lie in memory");

namespace {

constexpr size_t kPointUnits = 3 * REGION_NUMBER_UNITS + 6;
constexpr size_t kNumberUnits = REGION_NUMBER_UNITS + 2;
// Threads only for a text of several pieces; past a few workers the calling thread's writes
// are what a save waits for. The blocks in flight are held to a few MiB.
constexpr size_t kPiecesForThreads = 8;
constexpr int kMostWriterThreads = 4;
constexpr uint64_t kBytesInFlight = uint64_t(8) << 20;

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

namespace {

// Where a piece of the normal text begins: an item of a record in file order (regions, then
// transport boxes, then guild buildings). A region's item 0 is its first line and item j its
// point j-1; a box or a building is one item.
struct TextPlace {
    size_t record = 0;
    size_t item = 0;
};

// The pieces the normal text is formatted in: each ends where the next begins and holds
// about kPieceUnits units, so that a region of millions of points is still cut up.
class NormalTextPieces {
public:
    static constexpr size_t kPieceUnits = 64 * 1024;

    NormalTextPieces(const Region& doc, int32_t version) : doc_(doc), version_(version) {
        size_t units = 1 + 8 + 2 * kNumberUnits; // the byte-order mark and the header
        starts_.push_back({});
        const size_t records = Records();
        // A new piece wherever the one before holds kPieceUnits; a region's points are
        // counted all at once, the cuts between them found by division.
        const auto add = [&](size_t r, size_t item, size_t room) {
            if (units >= kPieceUnits) {
                largestRoom_ = std::max(largestRoom_, units);
                starts_.push_back({r, item});
                units = 0;
            }
            units += room;
        };
        const size_t perPiece = (kPieceUnits + kPointUnits - 1) / kPointUnits;
        for (size_t r = 0; r < records; ++r) {
            add(r, 0, HeadRoom(r));
            if (r >= doc_.allRegions.size()) continue;
            const size_t points = doc_.allRegions[uint32_t(r)]->points.size();
            size_t done = 0;
            if (units < kPieceUnits) { // the points that still fill the piece begun
                done = std::min(points, (kPieceUnits - units + kPointUnits - 1) / kPointUnits);
                units += done * kPointUnits;
            }
            for (; done < points; done += perPiece)
                add(r, 1 + done, std::min(perPiece, points - done) * kPointUnits);
        }
        largestRoom_ = std::max(largestRoom_, units);
        starts_.push_back({records, 0});
    }

    size_t Count() const { return starts_.size() - 1; }
    size_t LargestRoom() const { return largestRoom_; } // units a piece may take at most

    // Formats piece `piece` at `at` (Room(piece) units of room) and returns its end.
    char16_t* Put(char16_t* at, size_t piece) const {
        if (piece == 0) {
            *at++ = u'\xFEFF';
            at = PutAscii(at, "version\t");
            at = PutLineEnd(FormatRegionInt(at, version_));
            if (RegionVersionHasHeaderValue(version_))
                at = PutLineEnd(FormatRegionInt(at, doc_.headerValue));
        }
        const TextPlace from = starts_[piece], to = starts_[piece + 1];
        for (size_t r = from.record; r <= to.record && r < Records(); ++r) {
            const size_t first = r == from.record ? from.item : 0;
            const size_t last = r == to.record ? to.item : Items(r);
            for (size_t i = first; i < last; ++i)
                at = PutItem(at, r, i);
        }
        return at;
    }

private:
    size_t Records() const {
        return size_t(doc_.allRegions.size()) + doc_.transportBoxes.size() +
               doc_.guildBuildings.size();
    }
    size_t Items(size_t r) const {
        return r < doc_.allRegions.size() ? 1 + size_t(doc_.allRegions[uint32_t(r)]->points.size())
                                          : 1;
    }
    // The room of a record's first item at most: names and keys as they are, each number
    // REGION_NUMBER_UNITS, each separator or line end two.
    size_t HeadRoom(size_t r) const {
        const size_t regions = doc_.allRegions.size();
        if (r < regions)
            return 16 + 2 + size_t(doc_.allRegions[uint32_t(r)]->name.GetLength()) +
                   2 * kNumberUnits;
        if (r < regions + doc_.transportBoxes.size())
            return 16 + 5 * kNumberUnits + 3 * kPointUnits;
        return 16 + 3 * kNumberUnits + 3 * kPointUnits;
    }
    char16_t* PutItem(char16_t* at, size_t r, size_t i) const;

    const Region& doc_;
    int32_t version_;
    std::vector<TextPlace> starts_; // of every piece, then the end of the text
    size_t largestRoom_ = 0;
};

char16_t* NormalTextPieces::PutItem(char16_t* at, size_t r, size_t i) const {
    const size_t regions = doc_.allRegions.size();
    if (r < regions) {
        const Region* region = doc_.allRegions[uint32_t(r)];
        if (i) return PutPoint(at, region->points[uint32_t(i - 1)]);
        if (RegionVersionHasKeys(version_)) {
            at = PutAscii(at, "[region]");
            *at++ = u'\t';
        }
        at = PutName(at, region->name, ChooseRegionNameForm(region->name));
        *at++ = u'\t';
        at = FormatRegionInt(at, region->type);
        *at++ = u'\t';
        return PutLineEnd(FormatRegionInt(at, int32_t(region->points.size())));
    }
    r -= regions;
    if (r < doc_.transportBoxes.size()) {
        const TransportBox* box = doc_.transportBoxes[uint32_t(r)];
        at = PutAscii(at, "[trans]\t");
        at = FormatRegionInt(at, box->valueA);
        for (const RegionBoxField& f : g_RegionBoxLaterFields) {
            if (version_ >= f.fromVersion) {
                *at++ = u'\t';
                at = FormatRegionInt(at, box->*f.field);
            }
        }
        at = PutLineEnd(at);
        at = PutPoint(at, box->vectorB);
        at = PutPoint(at, box->vectorC);
        return PutPoint(at, box->vectorA);
    }
    const GuildBuilding* building = doc_.guildBuildings[uint32_t(r - doc_.transportBoxes.size())];
    at = PutAscii(at, "[GuildBuilding]\t");
    at = FormatRegionInt(at, building->valueA);
    *at++ = u'\t';
    at = FormatRegionInt(at, building->valueB);
    *at++ = u'\t';
    at = PutLineEnd(FormatRegionInt(at, building->valueC));
    at = PutPoint(at, building->vectorA);
    at = PutPoint(at, building->vectorB);
    return PutPoint(at, building->vectorC);
}

// Blocks for the pieces in flight, taken by the workers and given back after each delivery.
class PieceBlocks {
public:
    explicit PieceBlocks(size_t units) : units_(units) {}
    char16_t* Take() { // null without memory
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!free_.empty()) {
                char16_t* block = free_.back();
                free_.pop_back();
                return block;
            }
        }
        std::unique_ptr<char16_t[]> block(new (std::nothrow) char16_t[units_]);
        if (!block) return nullptr;
        std::lock_guard<std::mutex> guard(lock_);
        all_.push_back(std::move(block));
        return all_.back().get();
    }
    void Give(char16_t* block) {
        std::lock_guard<std::mutex> guard(lock_);
        free_.push_back(block);
    }

private:
    size_t units_;
    std::mutex lock_;
    std::vector<std::unique_ptr<char16_t[]>> all_;
    std::vector<char16_t*> free_;
};

} // namespace

bool RegionWriteNormalText(const Region& doc, int32_t version, const RegionTextSink& out,
                           int threads) {
    const NormalTextPieces pieces(doc, version);
    const size_t count = pieces.Count();
    if (threads <= 0) threads = std::min(VOrderedRun::Cores(), kMostWriterThreads);
    if (count < kPiecesForThreads) threads = 1;
    if (threads == 1) {
        // One block, filled and handed on again and again: the pages of a block the size of
        // the file would each cost a fault, and the memory, for nothing.
        const std::unique_ptr<char16_t[]> block(new (std::nothrow) char16_t[pieces.LargestRoom()]);
        if (!block) return false;
        for (size_t piece = 0; piece < count; ++piece) {
            const char16_t* end = pieces.Put(block.get(), piece);
            if (!out(block.get(), size_t(end - block.get()) * sizeof(char16_t))) return false;
        }
        return true;
    }
    // Workers format the pieces, the calling thread hands them on in order: the same bytes.
    PieceBlocks blocks(pieces.LargestRoom());
    std::vector<char16_t*> block(size_t(threads) * VOrderedRun::kItemsPerWorker);
    std::vector<size_t> units(block.size());
    const VOrderedRun run(threads, kBytesInFlight);
    return run.Run(
        count,
        [&](size_t piece, size_t slot) -> uint64_t {
            block[slot] = blocks.Take();
            if (!block[slot]) return 0;
            units[slot] = size_t(pieces.Put(block[slot], piece) - block[slot]);
            return pieces.LargestRoom() * sizeof(char16_t);
        },
        [&](size_t, size_t slot) {
            if (!block[slot]) return false;
            const bool ok = out(block[slot], units[slot] * sizeof(char16_t));
            blocks.Give(block[slot]);
            return ok;
        },
        [&](size_t) -> uint64_t { return pieces.LargestRoom() * sizeof(char16_t); });
}

// Refuses content that the chosen version would drop or change on the way back through the reader,
// and stops at the first problem. WriteText relies on it, as it dereferences the entries of all
// three lists without a null check.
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
        // WriteText takes only the name, type and points of a listed region, so records nested in
        // it would be lost silently.
        if (region->allRegions.size() || region->transportBoxes.size() ||
            region->guildBuildings.size()) {
            doc.SetError(RegionError::InconsistentDocument, 0, "region %u holds records of its own",
                         i);
            return false;
        }
        // The reader takes the point count as a signed 32-bit integer, and WriteText casts it to
        // one.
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
        // The index is not written to the file. If the second box in the list carries index 2
        // instead of 1, saving would lose that number, so it is refused.
        if (box->index != int32_t(i)) {
            doc.SetError(RegionError::InconsistentDocument, 0,
                         "transport box %u has index %d; a file numbers boxes by position", i,
                         box->index);
            return false;
        }
        // A field newer than the version may still be saved when it holds the value the reader
        // fills in for it: one with fromVersion 5 passes for version 4 only if it equals
        // absentValue.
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

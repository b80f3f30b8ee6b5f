/*
 * Reads and writes the byte layout of a package: an optional size header, file data, the entry
 * table and a trailer. To open one, VPackReadLayout finds and checks the trailer and fills a
 * PACKLAYOUT, from which VPackReadEntries walks the table and passes each record to a visitor.
 * File contents are fetched by VPackReadFileData, or without inflating by VPackReadStoredData.
 * VPackEncodeEntry and VPackPutRecord build the records that the walk decodes. Masks, guards and
 * the content key come from the shared g_constants, so the set in force must match the one a
 * package was written with.
 */
#include "include/vpackformat.h"

#include <algorithm>
#include <cstring>

#include "include/vcslock.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "include/vpackcompress.h"
#include "include/vpackdirtree.h"
#include "include/vpackstorage.h"
#include "platform/vfilesys.h"

namespace {

constexpr PACKCONSTANTS kBuiltIn = {0x1170455E, 0x693BCF05, 0xD707B527, 0x18FD73B5, 0x4E5CC964};
constexpr PACKCONSTANTS kAlternate = {0x54501520, 0x1B744005, 0xE287152B, 0xEFE2AFC5, 0x6FAE1BF4};
// id * multiplier + addend for the derived sets, one pair per constant.
constexpr PACKCONSTANTS kMultiplier = {0x744C08A5, 0x9CD14023, 0x69B54C77, 0x67AE095F, 0xF056A2E5};
constexpr PACKCONSTANTS kAddend = {0xA8227ABE, 0x7B4ED1EF, 0x01BBCA06, 0xDED0058F, 0xEA12B39D};

// Looked up at each use and not kept per package, so a change also affects how the contents of
// packages already open are unscrambled.
PACKCONSTANTS g_constants = kBuiltIn;

// Deflate cannot expand input by more than this factor, so a compressed entry claiming more
// is a lie that would only make us allocate for nothing.
constexpr uint64_t kMaxInflateRatio = 1032;

uint32_t LoadBE(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void StoreBE(uint8_t* p, uint32_t w) {
    p[0] = uint8_t(w >> 24);
    p[1] = uint8_t(w >> 16);
    p[2] = uint8_t(w >> 8);
    p[3] = uint8_t(w);
}

// Swapping the halves twice gives the word back: 0x11223344 becomes 0x33441122 and then 0x11223344
// again, so one function serves both directions.
uint32_t Rotate16(uint32_t w) {
    return w << 16 | w >> 16;
}

// Copied bytewise because table records start at any offset, where a direct 32-bit load could be
// misaligned.
uint32_t LoadLE(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Here n is the length of the whole stored data and first the position of this piece in it, so
// data can be handled in pieces that start on multiples of 4. The key depends on n, so a wrong
// total garbles every word. Bytes after the last full word stay as they are: with n = 10 the words
// at 0 and 4 change and bytes 8 and 9 do not.
template <bool kScramble> void Transform(uint8_t* data, uint32_t size, uint32_t n, uint32_t first) {
    const uint32_t key = n + g_constants.contentKey;
    for (uint32_t o = 0; o + 3 < size && uint64_t(first) + o + 3 < n; o += 4) {
        uint32_t w = LoadBE(data + o);
        // The two orders undo each other: scrambling stores Rotate16(w ^ key), rotating that again
        // gives w ^ key, and the last XOR gives w.
        w = kScramble ? Rotate16(w ^ key) : Rotate16(w) ^ key;
        StoreBE(data + o, w);
    }
}

void SetError(VFileError* error, VFileFailure failure, int sysErrno = 0) {
    if (error) *error = {failure, sysErrno};
}

// A read of the package that came up short: the system's reason, or a file that ended early.
void SetReadError(VFileError* error, const VFileError& why) {
    if (error)
        *error = why.failure != VFileFailure::None ? why : VFileError{VFileFailure::ReadError, 0};
}

// Moves the stream's own position, unlike ReadStored; it serves the trailer and table reads made
// while opening.
bool ReadAt(VPackStorage* storage, int64_t position, void* buffer, uint32_t size,
            VFileError* error) {
    storage->Seek(position, 0);
    if (storage->Read(buffer, 1, size) == size) return true;
    SetReadError(error, storage->LastError());
    return false;
}

// The description may fill its field with no terminator, so the search is bounded by the field
// size. The mark may stand anywhere in the text.
bool HasMark(const char* description) {
    const char* end = static_cast<const char*>(std::memchr(description, 0, PACK_DESCRIPTION_SIZE));
    const size_t len = end ? size_t(end - description) : PACK_DESCRIPTION_SIZE;
    const size_t markLen = sizeof(PACK_DESCRIPTION_MARK) - 1;
    // Written as a sum because len - markLen would wrap for a text shorter than the mark.
    for (size_t i = 0; i + markLen <= len; ++i)
        if (std::memcmp(description + i, PACK_DESCRIPTION_MARK, markLen) == 0) return true;
    return false;
}

// Saves the stored bytes of a file that failed to inflate, for whoever has to look at it.
void SaveBadData(const void* data, uint32_t size) {
    // Mode "wb" empties the file first, so only the latest failure is kept. If it cannot be
    // opened, nothing is saved and the caller's error stands.
    std::FILE* file = VSysOpenFile("logs\\bad.dat", "wb");
    if (!file) return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}

// A positional read touches no shared state, so readers take the package's lock only while
// an edit's bytes still wait in the stream's buffer (the read then flushes them).
uint32_t ReadStored(VPackStorage* storage, VCriticalSection* lock, uint32_t offset, void* buffer,
                    uint32_t n, VFileError* error) {
    VFileError why;
    uint32_t got;
    if (!storage->HasUnflushedWrites()) {
        got = storage->ReadAt(offset, buffer, n, &why);
    } else {
        VCSLock guard(lock);
        got = storage->ReadAt(offset, buffer, n, &why);
    }
    if (got != n) SetReadError(error, why);
    return got;
}

} // namespace

const PACKCONSTANTS& VGetPackageConstants() {
    return g_constants;
}

const PACKCONSTANTS& VDefaultPackageConstants() {
    return kBuiltIn;
}

void VSetPackageConstants(const PACKCONSTANTS& constants) {
    g_constants = constants;
}

// Replaces the whole shared set. To return to the built-in one, pass VDefaultPackageConstants() to
// VSetPackageConstants.
bool VSelectPackageConstants(int id) {
    if (id == PACK_CONSTANTS_ALTERNATE) {
        g_constants = kAlternate;
        return true;
    }
    const uint32_t u = uint32_t(id);
    // Unsigned arithmetic wraps by design: for u = 1 the sum 0x744C08A5 + 0xA8227ABE gives
    // 0x1C6E8363.
    g_constants.guardLead = u * kMultiplier.guardLead + kAddend.guardLead;
    g_constants.guardTail = u * kMultiplier.guardTail + kAddend.guardTail;
    g_constants.maskOffset = u * kMultiplier.maskOffset + kAddend.maskOffset;
    g_constants.maskCheck = u * kMultiplier.maskCheck + kAddend.maskCheck;
    g_constants.contentKey = u * kMultiplier.contentKey + kAddend.contentKey;
    return true;
}

void VPackScramble(uint8_t* data, uint32_t size, uint32_t n, uint32_t first) {
    Transform<true>(data, size, n, first);
}

void VPackUnscramble(uint8_t* data, uint32_t size, uint32_t n, uint32_t first) {
    Transform<false>(data, size, n, first);
}

// The caller's out must hold PACK_ENTRY_SIZE bytes. The deflated form is kept only if strictly
// smaller, because a stored size of exactly PACK_ENTRY_SIZE tells VPackReadEntries that the entry
// is raw. When compression fails, for want of room or otherwise, the raw copy is written instead.
uint32_t VPackEncodeEntry(const PACKFILEENTRY& entry, uint8_t* out, VPackDeflater* deflater) {
    uint32_t size = PACK_ENTRY_SIZE;
    const int z = deflater ? deflater->Compress(&entry, PACK_ENTRY_SIZE, out, &size)
                           : Compress(&entry, PACK_ENTRY_SIZE, out, &size);
    if (z == VPACK_Z_OK && size < PACK_ENTRY_SIZE) return size;
    std::memcpy(out, &entry, PACK_ENTRY_SIZE);
    return PACK_ENTRY_SIZE;
}

// Writes the length twice under different masks, then the bytes, and returns the total, so out
// needs room for the head plus L. With the built-in constants, L = 100 is stored as 0xD707B543 and
// 0xCFFAC6F6.
uint32_t VPackPutRecord(const uint8_t* stored, uint32_t L, uint8_t* out) {
    const PACKRECORDHEAD head = {L ^ g_constants.maskOffset,
                                 L ^ g_constants.maskOffset ^ g_constants.maskCheck};
    std::memcpy(out, &head, sizeof(head));
    std::memcpy(out + sizeof(head), stored, L);
    return uint32_t(sizeof(head)) + L;
}

// The size header has to be read first, since it decides whether a part file is opened and where
// the package ends; the trailer is then found by counting back from that end. After a failure the
// layout may be partly filled.
bool VPackReadLayout(VPackStorage* storage, const char* cls, const char* packPath, bool scrambled,
                     PACKLAYOUT* layout, VFileError* error) {
    std::memset(layout, 0, sizeof(*layout));
    SIZEHEADER sizeHeader = {};
    storage->Seek(0, 0);
    // A short read here is not an error; it just means there is no size header.
    const bool gotHeader = storage->Read(&sizeHeader, 1, sizeof(sizeHeader)) == sizeof(sizeHeader);
    layout->hasSizeHeader =
        gotHeader && sizeHeader.tagLead == SIZE_TAG_LEAD && sizeHeader.tagTail == SIZE_TAG_TAIL;
    if (layout->hasSizeHeader) {
        layout->sizeHeader = sizeHeader;
        if (!storage->OpenPartFile(sizeHeader.size)) {
            LogFormat(g_pErrLog, "%s::Open(), Can not open part file [%s]", cls,
                      storage->GetPartPath());
            SetReadError(error, storage->LastError());
            return false;
        }
    }
    const int64_t length = storage->GetLength();
    // The smallest valid package is an empty one: a trailer, plus the size header if there is one.
    const uint32_t minimum =
        PACK_TRAILER_SIZE + (layout->hasSizeHeader ? PACK_SIZEHEADER_SIZE : 0u);
    const int64_t end = layout->hasSizeHeader ? int64_t(sizeHeader.size) : length;
    // A size header may leave stray bytes after the end, but never claim more than is there.
    if (end < minimum || end > length || end > int64_t(UINT32_MAX)) {
        LogFormat(g_pErrLog, "%s::Open(), Incorrect package size [%s]!", cls, packPath);
        SetError(error, VFileFailure::Damaged);
        return false;
    }
    // The check above keeps end within 32 bits, so the cast loses nothing.
    layout->end = uint32_t(end);
    layout->dataStart = layout->hasSizeHeader ? PACK_SIZEHEADER_SIZE : 0;

    uint8_t trailer[PACK_TRAILER_SIZE];
    if (!ReadAt(storage, end - PACK_TRAILER_SIZE, trailer, sizeof(trailer), error)) {
        LogFormat(g_pErrLog, "%s::Open(), Can not read package [%s]!", cls, packPath);
        return false;
    }
    // The trailer is the header, then the entry count, then the version 4 bytes later. Both
    // accepted versions are read the same way from here on.
    const uint32_t version = LoadLE(trailer + PACK_HEADER_SIZE + 4);
    if (version != PACK_VERSION && version != PACK_VERSION_OLD) {
        LogFormat(g_pErrLog, "%s::Open(), Incorrect version!", cls);
        SetError(error, VFileFailure::Damaged);
        return false;
    }
    layout->count = int32_t(LoadLE(trailer + PACK_HEADER_SIZE));
    PACKHEADER& header = layout->header;
    std::memcpy(&header, trailer, sizeof(header));
    if (!HasMark(header.description)) {
        SetError(error, VFileFailure::Damaged);
        return false;
    }
    // Once the mark is found, the stored text is dropped and the layout carries the standard
    // description.
    std::memset(header.description, 0, sizeof(header.description));
    std::memcpy(header.description, PACK_DESCRIPTION_TEXT, sizeof(PACK_DESCRIPTION_TEXT));
    // The caller must say whether the package is scrambled. Reading with the wrong choice would
    // yield garbage contents, so a mismatch ends the open.
    if (((header.flags & PACK_FLAG_SCRAMBLED) != 0) != scrambled) {
        LogFormat(g_pErrLog, "VFilePackage::Open(), wrong encrypt flag");
        SetError(error, VFileFailure::Damaged);
        return false;
    }
    header.entryOffset ^= g_constants.maskOffset;
    // The guards are stored unmasked, so a package written with another set of constants is
    // stopped here, before its wrongly unmasked table offset is used.
    if (header.guardLead != g_constants.guardLead || header.guardTail != g_constants.guardTail) {
        LogFormat(g_pErrLog, "%s::Open(), GuardBytes corrupted [%s]", cls, packPath);
        SetError(error, VFileFailure::Damaged);
        return false;
    }
    // The table lies between the data and the trailer, each record taking at least 9 bytes.
    const uint32_t tableEnd = layout->end - PACK_TRAILER_SIZE;
    // Zero for an offset past the table's end, where the subtraction would wrap. With an offset of
    // 1000 and a table end of 1090 the room is 90 bytes, enough for at most 90 / 9 = 10 records.
    const uint64_t room = header.entryOffset <= tableEnd ? tableEnd - header.entryOffset : 0;
    if (header.entryOffset < layout->dataStart || header.entryOffset > tableEnd ||
        (layout->count > 0 && uint64_t(layout->count) > room / (PACK_RECORD_HEAD_SIZE + 1))) {
        LogFormat(g_pErrLog, "%s::Open(), Entry table corrupted [%s]", cls, packPath);
        SetError(error, VFileFailure::Damaged);
        return false;
    }
    return true;
}

// The layout must have passed VPackReadLayout, whose checks keep the subtraction for room from
// wrapping. The stored pointer given to a visitor points into a temporary table and is valid only
// during the call. The walk can fail part way, after the visitor has already received earlier
// entries.
bool VPackReadEntries(VPackStorage* storage, const char* cls, const PACKLAYOUT& layout,
                      VPackEntryVisitor visitor, void* context, VFileError* error,
                      VPackEntryVisitor misplaced) {
    if (layout.count <= 0) return true;
    const uint32_t tableOffset = layout.header.entryOffset;
    const uint64_t room = layout.end - PACK_TRAILER_SIZE - tableOffset;
    // Reads no more than the largest size that many records could take, so a wide gap between the
    // table and the trailer is not loaded.
    const uint32_t span =
        uint32_t(std::min<uint64_t>(room, uint64_t(layout.count) * PACK_RECORD_MAX));
    uint8_t* table = static_cast<uint8_t*>(VMemTempAlloc(span));
    if (!table) {
        LogFormat(g_pErrLog, "%s::Open(), Not enough memory !", cls);
        SetError(error, VFileFailure::OutOfMemory);
        return false;
    }
    if (!ReadAt(storage, tableOffset, table, span, error)) {
        VMemTempFree(table);
        LogFormat(g_pErrLog, "%s::Open(), Can not read entry table!", cls);
        return false;
    }
    const PACKCONSTANTS& k = g_constants;
    bool ok = true;
    // Every way out of the loop but the visitor's is a record that is not what the format says.
    VFileFailure why = VFileFailure::Damaged;
    bool anyMisplaced = false;
    uint32_t pos = 0;
    for (int32_t i = 0; ok && i < layout.count; ++i) {
        // The position never passes span, because each L is checked against the bytes left, so
        // this subtraction cannot wrap.
        if (span - pos < PACK_RECORD_HEAD_SIZE) {
            LogFormat(g_pErrLog, "%s::Open(), Entry table corrupted!", cls);
            ok = false;
            break;
        }
        // Undoes VPackPutRecord: both words must unmask to the same length before that length is
        // used.
        const uint32_t L = LoadLE(table + pos) ^ k.maskOffset;
        const uint32_t check = LoadLE(table + pos + 4) ^ k.maskOffset ^ k.maskCheck;
        pos += PACK_RECORD_HEAD_SIZE;
        if (L != check) {
            LogFormat(g_pErrLog, "%s::Open(), Check Byte Error!", cls);
            ok = false;
            break;
        }
        if (L == 0 || L > PACK_ENTRY_SIZE || L > span - pos) {
            LogFormat(g_pErrLog, "%s::Open(), Entry table corrupted!", cls);
            ok = false;
            break;
        }
        const uint8_t* stored = table + pos;
        pos += L;
        // Zeroed first, so an entry that inflates to fewer bytes than the structure has zeros in
        // the rest.
        PACKFILEENTRY entry = {};
        if (L == PACK_ENTRY_SIZE) {
            std::memcpy(&entry, stored, PACK_ENTRY_SIZE);
        } else {
            uint32_t size = PACK_ENTRY_SIZE;
            if (Uncompress(stored, L, &entry, &size) != VPACK_Z_OK) {
                LogFormat(g_pErrLog, "%s::Open(), decode file entry fail!", cls);
                ok = false;
                break;
            }
        }
        // Terminated before normalizing, which scans the name up to its terminator.
        entry.name[PACK_NAME_SIZE - 1] = 0;
        NormalizeFileName(entry.name);
        // Entries past PACK_MAX_STORED are reported at lookup and read as empty files.
        if (entry.compressedLength <= PACK_MAX_STORED) {
            // A stored length not below the real one marks data kept uncompressed: 100 and 100
            // occupy 100 raw bytes, while a length of 100 with 60 stored occupies 60 deflated
            // bytes.
            const bool raw = entry.compressedLength >= entry.length;
            const uint64_t bytes = raw ? entry.length : entry.compressedLength;
            // Added in 64 bits so a large offset cannot wrap to a small sum. Data must end at or
            // before the start of the table.
            const bool outside = uint64_t(entry.offset) + bytes > tableOffset;
            // For example, 10 stored bytes may claim at most 10320 bytes of contents.
            if (outside || (!raw && entry.length > entry.compressedLength * kMaxInflateRatio)) {
                LogFormat(g_pErrLog, "%s::Open(), file entry [%s] is not correct!", cls,
                          entry.name);
                // Only data outside its area goes to the misplaced visitor, and only if one was
                // given. An impossible ratio ends the walk at once.
                if (!outside || !misplaced) {
                    ok = false;
                    break;
                }
                anyMisplaced = true;
                ok = misplaced(context, i, entry, stored, L);
                if (!ok) why = VFileFailure::OutOfMemory;
                continue;
            }
        }
        ok = visitor(context, i, entry, stored, L);
        // The visitors fail only for want of memory.
        if (!ok) why = VFileFailure::OutOfMemory;
    }
    // With a misplaced visitor the walk carries on to collect the remaining entries, but the
    // result is still false with Damaged as the reason.
    if (ok && anyMisplaced) ok = false;
    if (!ok) SetError(error, why);
    VMemTempFree(table);
    return ok;
}

// On entry *size is the room in buffer, and on success the file's length. Deflated data is
// inflated straight into buffer, so after a failure it may hold part of the contents.
bool VPackReadFileData(VPackStorage* storage, VCriticalSection* lock, bool scrambled,
                       const char* cls, uint32_t offset, uint32_t length, uint32_t compressedLength,
                       void* buffer, uint32_t* size, VFileError* error) {
    if (*size < length) {
        LogFormat(g_pErrLog, "%s::ReadFile(), Buffer is too small!", cls);
        SetError(error, VFileFailure::ReadError);
        return false;
    }
    // An empty file always takes this branch, since no stored length is below 0, and so never
    // reaches the inflater.
    if (compressedLength >= length) {
        if (ReadStored(storage, lock, offset, buffer, length, error) != length) {
            LogFormat(g_pErrLog, "%s::ReadFile(), Can not read %u bytes at offset %u!", cls, length,
                      offset);
            return false;
        }
        if (scrambled) VPackUnscramble(static_cast<uint8_t*>(buffer), length, length);
        *size = length;
        return true;
    }
    uint8_t* stored = static_cast<uint8_t*>(VMemTempAlloc(compressedLength));
    if (!stored) {
        SetError(error, VFileFailure::OutOfMemory);
        return false;
    }
    if (ReadStored(storage, lock, offset, stored, compressedLength, error) != compressedLength) {
        VMemTempFree(stored);
        LogFormat(g_pErrLog, "%s::ReadFile(), Can not read %u bytes at offset %u!", cls,
                  compressedLength, offset);
        return false;
    }
    // Unscrambling comes before inflating because the stored bytes are what was scrambled, so the
    // total given is compressedLength and not length.
    if (scrambled) VPackUnscramble(stored, compressedLength, compressedLength);
    uint32_t produced = length;
    const int z = Uncompress(stored, compressedLength, buffer, &produced);
    // A stream that ends cleanly but yields fewer bytes than the entry claims also counts as
    // damaged.
    const bool ok = z == VPACK_Z_OK && produced == length;
    if (ok) {
        *size = produced;
    } else if (z == VPACK_Z_MEM_ERROR) {
        SetError(error, VFileFailure::OutOfMemory); // the bytes may well be sound
    } else {
        // Written after unscrambling, so the saved file holds the stream just as the inflater
        // received it.
        SaveBadData(stored, compressedLength);
        SetError(error, VFileFailure::Damaged);
    }
    VMemTempFree(stored);
    return ok;
}

// Returns the bytes as stored, unscrambled but not inflated, for callers that want the compressed
// form.
bool VPackReadStoredData(VPackStorage* storage, VCriticalSection* lock, bool scrambled,
                         const char* cls, uint32_t offset, uint32_t compressedLength, void* buffer,
                         uint32_t* size, VFileError* error) {
    if (*size < compressedLength) {
        LogFormat(g_pErrLog, "%s::ReadCompressedFile(), Buffer is too small!", cls);
        SetError(error, VFileFailure::ReadError);
        return false;
    }
    const uint32_t got = ReadStored(storage, lock, offset, buffer, compressedLength, error);
    *size = got;
    // By now *size holds the count that arrived, so after a short read the caller can still see
    // how much there was.
    if (got != compressedLength) {
        LogFormat(g_pErrLog, "%s::ReadCompressedFile(), Can not read %u bytes at offset %u!", cls,
                  compressedLength, offset);
        return false;
    }
    if (scrambled) VPackUnscramble(static_cast<uint8_t*>(buffer), got, got);
    return true;
}

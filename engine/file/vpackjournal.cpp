/*
 * Lets an edit of a package be undone if it was cut short. Before the edit, VPackWriteJournal
 * copies the package's bytes from the first one to change up to the end into a side file;
 * VPackRollBack writes them back and restores the old length. A journal left on disk is the sign
 * of an unfinished edit, so it is removed last, once the package is synced. VPackRecoverStorage
 * acts on the state that VPackReadJournal finds, and VPackRecover does so for a path, under the
 * edit lock.
 */
#include "include/vpackjournal.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "include/vpackstorage.h"
#include "include/vwchar.h"
#include "platform/vfilesys.h"

namespace {

constexpr char kMagic[8] = {'V', 'P', 'A', 'C', 'K', 'J', 'N', 'L'};
constexpr uint32_t kFormat = 1;
// Eight bytes of magic, then four little-endian words: format, old package length, offset and
// count. The saved bytes follow, then a CRC of head and bytes together, so a journal for 1000
// bytes takes 24 + 1000 + 4 = 1028.
constexpr uint32_t kHeadSize = 24;
constexpr uint32_t kSuffixSize = 8; // "-journal"

void PutLE(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t GetLE(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Starts from 0 and goes on from the previous result, so a CRC taken piece by piece equals that of
// the joined bytes.
uint32_t Crc(uint32_t crc, const uint8_t* bytes, uint32_t size) {
    return uint32_t(crc32(crc, bytes, size));
}

// Copies `count` bytes of `storage` from `offset` to `journal`, adding them to *crc.
bool CopyBytes(VPackStorage* storage, uint32_t offset, uint32_t count, std::FILE* journal,
               uint32_t* crc) {
    if (count == 0) return true;
    // Copying in chunks keeps the memory needed small, however much of the package is saved.
    const uint32_t chunk = std::min<uint32_t>(count, VPACK_CHUNK_SIZE);
    uint8_t* buffer = static_cast<uint8_t*>(VMemTempAlloc(chunk));
    if (!buffer) return false;
    bool ok = true;
    storage->Seek(offset, 0);
    for (uint32_t done = 0; ok && done < count;) {
        const uint32_t len = std::min(chunk, count - done);
        ok = storage->Read(buffer, 1, len) == len && std::fwrite(buffer, 1, len, journal) == len;
        *crc = Crc(*crc, buffer, len);
        done += len;
    }
    VMemTempFree(buffer);
    return ok;
}

} // namespace

bool VPackJournalPath(const char* packPath, char* out) {
    const size_t length = std::strlen(packPath);
    // Equality is refused too, to leave room for the terminator, which the second copy brings
    // along.
    if (length + kSuffixSize >= size_t(MAX_PATH_LEN)) return false;
    std::memcpy(out, packPath, length);
    std::memcpy(out + length, "-journal", kSuffixSize + 1);
    return true;
}

// The package may be changed only after this returned true. An offset equal to the length is
// valid: nothing is saved, and rolling back just cuts off what was appended.
bool VPackWriteJournal(VPackStorage* storage, uint32_t offset, const char* journalPath) {
    const int64_t length = storage->GetLength();
    // The journal's fields have 32 bits, so a longer package is refused.
    bool ok = length >= offset && length <= int64_t(UINT32_MAX);
    std::FILE* journal = ok ? VSysOpenFile(journalPath, "wb") : nullptr;
    if (journal) {
        const uint32_t count = uint32_t(length - offset);
        uint8_t head[kHeadSize];
        std::memcpy(head, kMagic, sizeof(kMagic));
        PutLE(head + 8, kFormat);
        PutLE(head + 12, uint32_t(length));
        PutLE(head + 16, offset);
        PutLE(head + 20, count);
        uint32_t crc = Crc(0, head, kHeadSize);
        ok = std::fwrite(head, 1, kHeadSize, journal) == kHeadSize &&
             CopyBytes(storage, offset, count, journal, &crc);
        uint8_t tail[4];
        PutLE(tail, crc);
        ok = ok && std::fwrite(tail, 1, 4, journal) == 4 && VSysSyncStream(journal);
        // The close stands first so that it also happens after a failed write, and its own failure
        // counts, since buffered bytes may be written only then.
        ok = std::fclose(journal) == 0 && ok;
        // The journal's name must be as durable as its bytes before the package is touched.
        ok = ok && VSysSyncFolderOf(journalPath);
        if (!ok) VSysRemoveFile(journalPath);
    }
    if (!journal || !ok) {
        LogFormat(g_pErrLog, "VPackWriteJournal(), Can not write journal [%s]", journalPath);
        return false;
    }
    return true;
}

VPackJournalState VPackReadJournal(const char* journalPath, PACKJOURNAL* journal) {
    std::memset(journal, 0, sizeof(*journal));
    VSysFileInfo info;
    if (!VSysPathInfo(journalPath, &info)) return VPackJournalState::None;
    std::FILE* file = VSysOpenFile(journalPath, "rb");
    if (!file) {
        LogFormat(g_pErrLog, "VPackReadJournal(), Can not open journal [%s]", journalPath);
        return VPackJournalState::Error;
    }
    uint8_t head[kHeadSize];
    // The state until proven otherwise: a short file, a wrong magic or format, sizes that disagree
    // and a bad CRC all end as Torn. Failing to open the file or to get memory says nothing about
    // the contents and gives Error, so recovery does not delete a journal that may be good.
    VPackJournalState state = VPackJournalState::Torn;
    const bool gotHead = std::fread(head, 1, kHeadSize, file) == kHeadSize;
    const uint32_t length = gotHead ? GetLE(head + 12) : 0;
    const uint32_t offset = gotHead ? GetLE(head + 16) : 0;
    const uint32_t count = gotHead ? GetLE(head + 20) : 0;
    // Sizes are checked against the file before anything is allocated for them.
    if (gotHead && std::memcmp(head, kMagic, sizeof(kMagic)) == 0 && GetLE(head + 8) == kFormat &&
        uint64_t(offset) + count == length &&
        uint64_t(info.size) == uint64_t(kHeadSize) + count + 4) {
        // At least one byte is requested, so that a null result means a lack of memory even when
        // count is 0.
        uint8_t* bytes = static_cast<uint8_t*>(VMemAlloc(std::max<uint32_t>(count, 1)));
        uint8_t tail[4];
        if (!bytes) {
            LogFormat(g_pErrLog, "VPackReadJournal(), Not enough memory!");
            state = VPackJournalState::Error;
        } else if (std::fread(bytes, 1, count, file) == count &&
                   std::fread(tail, 1, 4, file) == 4 &&
                   Crc(Crc(0, head, kHeadSize), bytes, count) == GetLE(tail)) {
            *journal = {length, offset, count, bytes};
            // The bytes now belong to *journal, to be released with VPackFreeJournal, so the free
            // below must not get them.
            bytes = nullptr;
            state = VPackJournalState::Valid;
        }
        VMemFree(bytes);
    }
    std::fclose(file);
    return state;
}

void VPackFreeJournal(PACKJOURNAL* journal) {
    VMemFree(journal->bytes);
    journal->bytes = nullptr;
}

bool VPackRemoveJournal(const char* journalPath) {
    if (!VSysRemoveFile(journalPath)) return false;
    VSysSyncFolderOf(journalPath);
    return true;
}

// Can be repeated: if it is interrupted, the journal is still there and the next run writes the
// same bytes again. For an old length of 1000 and an offset of 600, it puts 400 bytes back at 600
// and sets the length to 1000, whatever the edit had added.
bool VPackRollBack(VPackStorage* storage, const PACKJOURNAL& journal, const char* journalPath) {
    storage->Seek(journal.offset, 0);
    bool ok = storage->Write(journal.bytes, 1, journal.count) == journal.count &&
              storage->SetLength(journal.length);
    // A package without a size header has no part file; one made by the unfinished edit
    // goes (SetLength removes it when it is open).
    if (ok && !storage->HasPartFile() && journal.length <= MAX_MAIN_FILE_SIZE &&
        VSysPathExists(storage->GetPartPath()))
        ok = VSysRemoveFile(storage->GetPartPath());
    // The package is synced before the journal goes; in the other order a crash between the two
    // could leave neither the old contents nor the means to restore them.
    ok = ok && storage->Sync() && VPackRemoveJournal(journalPath);
    if (!ok)
        LogFormat(g_pErrLog, "VPackRollBack(), Can not roll back [%s] from its journal [%s]",
                  storage->GetPath(), journalPath);
    return ok;
}

bool VPackRecoverStorage(VPackStorage* storage, const char* who) {
    char journalPath[MAX_PATH_LEN];
    // No journal can have been written for a path too long to name one.
    if (!VPackJournalPath(storage->GetPath(), journalPath)) return true;
    PACKJOURNAL journal;
    switch (VPackReadJournal(journalPath, &journal)) {
    case VPackJournalState::None:
        return true;
    case VPackJournalState::Error:
        return false;
    // A torn journal was never completed, and edits wait for a complete one, so dropping it is
    // enough.
    case VPackJournalState::Torn:
        if (!VPackRemoveJournal(journalPath)) {
            LogFormat(g_pErrLog, "%s, Can not remove the torn journal [%s]", who, journalPath);
            return false;
        }
        LogFormat(g_pErrLog, "%s, Removed the torn journal [%s]; the package was not changed", who,
                  journalPath);
        return true;
    case VPackJournalState::Valid:
        break;
    }
    const bool ok = VPackRollBack(storage, journal, journalPath);
    // Released whether or not the rollback worked; after a failure the journal file is what a
    // later attempt reads.
    VPackFreeJournal(&journal);
    if (ok)
        LogFormat(g_pErrLog, "%s, Rolled back an unfinished edit of [%s] from its journal", who,
                  storage->GetPath());
    return ok;
}

bool VPackRecover(const char* path, bool* recovered) {
    *recovered = false;
    char fullPath[MAX_PATH_LEN];
    VMakeFullPath(fullPath, path);
    char journalPath[MAX_PATH_LEN];
    // Without a journal there is nothing to do, and no need to wait for an editor.
    if (!VPackJournalPath(fullPath, journalPath) || !VSysPathExists(journalPath)) return true;
    VPackStorage storage;
    // The check above ran without the lock, so an editor may have finished since;
    // VPackRecoverStorage looks again under the lock and then finds no journal.
    const VPackLockResult locked = storage.OpenLocked(fullPath, false);
    if (locked != VPackLockResult::Taken) {
        if (locked == VPackLockResult::Busy)
            LogFormat(g_pErrLog, "VPackRecover(), [%s] is being changed by another program!",
                      fullPath);
        else
            LogFormat(g_pErrLog, "VPackRecover(), Can not open file [%s] for editing", fullPath);
        return false;
    }
    *recovered = true;
    const bool ok = VPackRecoverStorage(&storage, "VPackRecover()");
    // Close comes first so that it runs even when recovery failed.
    return storage.Close() && ok;
}

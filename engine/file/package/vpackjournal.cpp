#include "include/vpackjournal.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "include/vpackformat.h"
#include "include/vpackstorage.h"
#include "include/vwchar.h"
#include "platform/vfilesys.h"

namespace {

constexpr char kMagic[8] = {'V', 'P', 'A', 'C', 'K', 'J', 'N', 'L'};
constexpr uint32_t kFormat = 2;
constexpr uint32_t kHeadSize = 36;
constexpr uint32_t kTailSize = 4;
constexpr uint32_t kSuffixSize = 8; // "-journal"

void PutLE(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t GetLE(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint32_t Crc(uint32_t crc, const uint8_t* bytes, uint32_t size) {
    return uint32_t(crc32(crc, bytes, size));
}

// Reads `count` bytes of `storage` from `offset` in chunks, adding them to *crc and, when
// given, writing them to `copy`. False when a read or write came up short.
bool WalkBytes(VPackStorage* storage, uint32_t offset, uint32_t count, std::FILE* copy,
               uint32_t* crc) {
    if (count == 0) return true;
    const uint32_t chunk = std::min<uint32_t>(count, VPACK_CHUNK_SIZE);
    uint8_t* buffer = static_cast<uint8_t*>(VMemTempAlloc(chunk));
    if (!buffer) return false;
    bool ok = true;
    for (uint32_t done = 0; ok && done < count;) {
        const uint32_t len = std::min(chunk, count - done);
        ok = storage->ReadAt(int64_t(offset) + done, buffer, len) == len &&
             (!copy || std::fwrite(buffer, 1, len, copy) == len);
        *crc = Crc(*crc, buffer, len);
        done += len;
    }
    VMemTempFree(buffer);
    return ok;
}

// The journal of the package in a storage, in the engine's form (for messages) and the
// system's (for the calls), both made from the storage's paths without a conversion.
struct JournalName {
    char path[MAX_PATH_LEN];
    VSysPath sys;
};

bool NameJournal(const char* packPath, const VSysPath& sysPackPath, JournalName* name) {
    const size_t length = std::strlen(packPath);
    const size_t sysLength = std::strlen(sysPackPath.text);
    if (length + kSuffixSize >= size_t(MAX_PATH_LEN) ||
        sysLength + kSuffixSize >= sizeof(name->sys.text))
        return false;
    std::memcpy(name->path, packPath, length);
    std::memcpy(name->path + length, "-journal", kSuffixSize + 1);
    std::memcpy(name->sys.text, sysPackPath.text, sysLength);
    std::memcpy(name->sys.text + sysLength, "-journal", kSuffixSize + 1);
    return true;
}

bool NameJournal(const VPackStorage* storage, JournalName* name) {
    return NameJournal(storage->GetPath(), storage->GetSysPath(), name);
}

// The length of the part file beside `storage`'s package, or PACK_JOURNAL_NO_PART.
uint32_t PartLength(const VPackStorage* storage) {
    VSysFileInfo info;
    if (!VSysPathInfo(storage->GetSysPartPath(), &info)) return PACK_JOURNAL_NO_PART;
    return uint32_t(std::min<int64_t>(info.size, PACK_JOURNAL_NO_PART - 1));
}

// Whether the journal `name` may be ours: no link, and made by the user who owns the package
// at `sysPackPath` or by root. False also when it cannot be told.
bool IsOwnJournal(const JournalName& name, const VSysPath& sysPackPath) {
    uint32_t journalOwner = 0, packOwner = 0;
    bool journalLink = false, packLink = false;
    return VSysPathOwner(name.sys, &journalOwner, &journalLink) && !journalLink &&
           VSysPathOwner(sysPackPath, &packOwner, &packLink) &&
           (journalOwner == packOwner || journalOwner == 0);
}

// Whether the whole journal `journal` fits the package in `storage`: inside the old main
// length, at least one byte before its offset, and those bytes unchanged.
bool NamesPackage(const PACKJOURNAL& journal, VPackStorage* storage) {
    if (journal.offset == 0 || journal.offset > journal.mainLength ||
        journal.mainLength > MAX_MAIN_FILE_SIZE ||
        uint64_t(journal.offset) + journal.count != journal.mainLength || storage->HasPartFile() ||
        storage->GetLength() < int64_t(journal.offset))
        return false;
    uint32_t crc = Crc(0, nullptr, 0);
    return WalkBytes(storage, 0, journal.offset, nullptr, &crc) && crc == journal.prefixCrc;
}

void ReportForeign(const char* who, const VPackStorage* storage) {
    char journalPath[MAX_PATH_LEN];
    if (VPackJournalPath(storage, journalPath))
        LogFormat(g_pErrLog, "%s, %s belongs to another package; not applied", who, journalPath);
}

} // namespace

bool VPackJournalPath(const VPackStorage* storage, char* out) {
    JournalName name;
    if (!NameJournal(storage, &name)) return false;
    std::memcpy(out, name.path, sizeof(name.path));
    return true;
}

bool VPackWriteJournal(VPackStorage* storage, uint32_t offset) {
    JournalName name;
    const int64_t length = storage->GetLength();
    bool ok = NameJournal(storage, &name) && offset >= 1 && length >= offset &&
              length <= MAX_MAIN_FILE_SIZE && !storage->HasPartFile();
    std::FILE* journal = ok ? VSysCreateNew(name.sys) : nullptr;
    if (journal) {
        const uint32_t count = uint32_t(length - offset);
        uint8_t head[kHeadSize];
        std::memcpy(head, kMagic, sizeof(kMagic));
        PutLE(head + 8, kFormat);
        PutLE(head + 12, kHeadSize + count + kTailSize);
        PutLE(head + 16, uint32_t(length));
        PutLE(head + 20, PartLength(storage));
        PutLE(head + 24, offset);
        uint32_t prefixCrc = Crc(0, nullptr, 0);
        ok = WalkBytes(storage, 0, offset, nullptr, &prefixCrc);
        PutLE(head + 28, prefixCrc);
        PutLE(head + 32, count);
        uint32_t crc = Crc(0, head, kHeadSize);
        ok = ok && std::fwrite(head, 1, kHeadSize, journal) == kHeadSize &&
             WalkBytes(storage, offset, count, journal, &crc);
        uint8_t tail[kTailSize];
        PutLE(tail, crc);
        ok = ok && std::fwrite(tail, 1, kTailSize, journal) == kTailSize && VSysSyncStream(journal);
        ok = std::fclose(journal) == 0 && ok;
        // The journal's name must be as durable as its bytes before the package is touched.
        ok = ok && VSysSyncFolderOf(name.sys);
        if (!ok) VSysRemoveFile(name.sys);
    }
    if (!journal || !ok) {
        uint32_t owner;
        bool isLink;
        if (!journal && VSysPathOwner(name.sys, &owner, &isLink))
            LogFormat(g_pErrLog,
                      "VPackWriteJournal(), Can not write journal [%s]: a file of that name is "
                      "in the way",
                      name.path);
        else
            LogFormat(g_pErrLog, "VPackWriteJournal(), Can not write journal [%s]", name.path);
        return false;
    }
    return true;
}

VPackJournalState VPackReadJournal(VPackStorage* storage, PACKJOURNAL* journal) {
    std::memset(journal, 0, sizeof(*journal));
    JournalName name;
    uint32_t owner;
    bool isLink;
    // No journal can have been written for a path too long to name one.
    if (!NameJournal(storage, &name) || !VSysPathOwner(name.sys, &owner, &isLink))
        return VPackJournalState::None;
    if (!IsOwnJournal(name, storage->GetSysPath())) return VPackJournalState::Foreign;
    VFileError error;
    std::FILE* file = VSysOpenNoFollow(name.sys, false, &error);
    VSysFileInfo info;
    if (!file || !VSysStreamInfo(file, &info)) {
        if (file) std::fclose(file);
        // A folder, FIFO or device at the name is no journal of ours.
        if (error.failure == VFileFailure::NotRegularFile) return VPackJournalState::Foreign;
        LogFormat(g_pErrLog, "VPackReadJournal(), Can not open journal [%s]", name.path);
        return VPackJournalState::Error;
    }
    uint8_t head[kHeadSize];
    VPackJournalState state = VPackJournalState::Torn;
    const bool gotHead = std::fread(head, 1, kHeadSize, file) == kHeadSize;
    const uint32_t ownLength = gotHead ? GetLE(head + 12) : 0;
    // Torn: cut short, grown, or its checksum fails. The length is checked against the file
    // before anything is allocated for it.
    if (gotHead && std::memcmp(head, kMagic, sizeof(kMagic)) == 0 && GetLE(head + 8) == kFormat &&
        ownLength >= kHeadSize + kTailSize && uint64_t(info.size) == ownLength) {
        const uint32_t saved = ownLength - kHeadSize - kTailSize;
        uint8_t* bytes = static_cast<uint8_t*>(VMemAlloc(std::max<uint32_t>(saved, 1)));
        uint8_t tail[kTailSize];
        if (!bytes) {
            LogFormat(g_pErrLog, "VPackReadJournal(), Not enough memory!");
            state = VPackJournalState::Error;
        } else if (std::fread(bytes, 1, saved, file) == saved &&
                   std::fread(tail, 1, kTailSize, file) == kTailSize &&
                   Crc(Crc(0, head, kHeadSize), bytes, saved) == GetLE(tail)) {
            *journal = {GetLE(head + 16), GetLE(head + 20), GetLE(head + 24),
                        GetLE(head + 28), GetLE(head + 32), bytes};
            bytes = nullptr;
            // Whole and ours, but written for whatever the package was then.
            state = journal->count == saved && NamesPackage(*journal, storage)
                        ? VPackJournalState::Valid
                        : VPackJournalState::Foreign;
            if (state != VPackJournalState::Valid) VPackFreeJournal(journal);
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

bool VPackRemoveJournal(const VPackStorage* storage) {
    JournalName name;
    if (!NameJournal(storage, &name) || !VSysRemoveFile(name.sys)) return false;
    VSysSyncFolderOf(name.sys);
    return true;
}

bool VPackRollBack(VPackStorage* storage, const PACKJOURNAL& journal) {
    // Inside the main file's old length, and without a part file, the storage writes the main
    // file only and never makes a part file; the journal stays until all of it is durable.
    bool ok = !storage->HasPartFile() && journal.mainLength <= MAX_MAIN_FILE_SIZE &&
              uint64_t(journal.offset) + journal.count == journal.mainLength;
    if (ok) {
        storage->Seek(journal.offset, 0);
        ok = storage->Write(journal.bytes, 1, journal.count) == journal.count &&
             storage->SetLength(journal.mainLength) && !storage->HasPartFile() && storage->Sync() &&
             VPackRemoveJournal(storage);
    }
    if (!ok)
        LogFormat(g_pErrLog, "VPackRollBack(), Can not roll back [%s] from its journal",
                  storage->GetPath());
    return ok;
}

VPackJournalState VPackRecoverStorage(VPackStorage* storage, const char* who) {
    PACKJOURNAL journal;
    const VPackJournalState state = VPackReadJournal(storage, &journal);
    if (state == VPackJournalState::Foreign) ReportForeign(who, storage);
    if (state != VPackJournalState::Valid) return state;
    const bool ok = VPackRollBack(storage, journal);
    VPackFreeJournal(&journal);
    if (!ok) return VPackJournalState::Error;
    LogFormat(g_pErrLog, "%s, Rolled back an unfinished edit of [%s] from its journal", who,
              storage->GetPath());
    return state;
}

bool VPackDropTornJournal(VPackStorage* storage, const char* who) {
    char journalPath[MAX_PATH_LEN];
    VPackJournalPath(storage, journalPath); // it fitted when it was read
    if (!VPackRemoveJournal(storage)) {
        LogFormat(g_pErrLog, "%s, Can not remove the torn journal [%s]", who, journalPath);
        return false;
    }
    LogFormat(g_pErrLog, "%s, Removed the torn journal [%s]; the package was not changed", who,
              journalPath);
    return true;
}

bool VPackOpenForReading(VPackStorage* storage, const char* path, const char* who) {
    if (!storage->Open(path, "rb")) return false;
    PACKJOURNAL journal;
    const VPackJournalState state = VPackReadJournal(storage, &journal);
    if (state == VPackJournalState::Foreign) ReportForeign(who, storage);
    // A reader shows an unfinished edit's package as it was before the edit.
    if (state == VPackJournalState::Valid)
        storage->LayOver(journal.bytes, journal.offset, journal.count);
    return true;
}

namespace {

bool CountEntry(void*, int32_t, const PACKFILEENTRY&, const uint8_t*, uint32_t) {
    return true;
}

// Whether the package in `storage` reads soundly as it is: its trailer and every entry.
bool ReadsSoundly(VPackStorage* storage, bool scrambled) {
    PACKLAYOUT layout;
    return VPackReadLayout(storage, "VFilePackage", storage->GetPath(), scrambled, &layout) &&
           VPackReadEntries(storage, "VFilePackage", layout, CountEntry, nullptr);
}

} // namespace

bool VPackRecover(const char* path, bool scrambled, bool discard, VPackRecovery* outcome) {
    *outcome = VPackRecovery::Nothing;
    char fullPath[MAX_PATH_LEN];
    VMakeFullPath(fullPath, path);
    // Without a journal beside the real file there is nothing to do, and no need to wait for
    // an editor.
    VSysPath real;
    JournalName name;
    uint32_t owner;
    bool isLink;
    if (!VSysMakePath(fullPath, &real) || !VSysResolveLinks(&real) ||
        !NameJournal(fullPath, real, &name) || !VSysPathOwner(name.sys, &owner, &isLink))
        return true;
    VSysFileInfo info;
    if (!VSysPathInfo(real, &info) || !info.isRegular) {
        LogFormat(g_pErrLog, "VPackRecover(), [%s] is %s", fullPath,
                  VSysPathInfo(real, &info) ? "not a regular file" : "not there");
        return false;
    }
    VPackStorage storage;
    const VPackLockResult locked = storage.OpenLocked(fullPath, false);
    if (locked != VPackLockResult::Taken) {
        if (locked == VPackLockResult::Busy)
            LogFormat(g_pErrLog, "VPackRecover(), [%s] is being changed by another program!",
                      fullPath);
        else
            LogFormat(g_pErrLog, "VPackRecover(), Can not open file [%s] for editing", fullPath);
        return false;
    }
    char journalPath[MAX_PATH_LEN];
    VPackJournalPath(&storage, journalPath);
    const VPackJournalState state = VPackRecoverStorage(&storage, "VPackRecover()");
    bool ok = state != VPackJournalState::Error;
    if (state == VPackJournalState::Valid) *outcome = VPackRecovery::RolledBack;
    if (state == VPackJournalState::Torn && ReadsSoundly(&storage, scrambled)) {
        ok = VPackDropTornJournal(&storage, "VPackRecover()");
        *outcome = VPackRecovery::DroppedTorn;
    } else if (state == VPackJournalState::Torn || state == VPackJournalState::Foreign) {
        if (state == VPackJournalState::Torn)
            LogFormat(g_pErrLog,
                      "VPackRecover(), Kept the torn journal [%s]: the package does not read "
                      "without it",
                      journalPath);
        *outcome = VPackRecovery::Kept;
        if (discard) {
            ok = VPackRemoveJournal(&storage);
            if (ok) {
                LogFormat(g_pErrLog, "VPackRecover(), Removed the journal [%s] on request",
                          journalPath);
                *outcome = VPackRecovery::Discarded;
            } else {
                LogFormat(g_pErrLog, "VPackRecover(), Can not remove the journal [%s]",
                          journalPath);
            }
        }
    }
    return storage.Close() && ok;
}

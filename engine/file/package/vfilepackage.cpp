/*
 * Keeps many named files in one package file: their data first, then a table with a record for
 * each file, then a trailer. Opening loads the table into packed blocks of slots, names and
 * encoded records, plus an index from name to slot number; a lookup goes from name to slot to a
 * filled FILEENTRY, whose offset and lengths drive the read. Edits write new data at dataEnd_ and
 * otherwise change only memory, so the file's table is out of date until Close() writes a new one.
 * A package with a size header keeps its old table until then; one without overwrites it and takes
 * a journal first. readLock_ covers the last error and the shared entries, and is handed to the
 * storage reads.
 */
#include "include/vfilepackage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "include/vcrc.h"
#include "include/vfileimage.h"
#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "include/vpackcompress.h"
#include "include/vpackjournal.h"
#include "include/vpackstorage.h"
#include "include/vscriptfile.h"
#include "include/vwchar.h"

namespace {

constexpr const char* kClass = "VFilePackage";

void ReportBusy(const char* fullPath) {
    LogFormat(g_pErrLog, "VFilePackage::Open(), [%s] is being changed by another program!",
              fullPath);
}

// The storage refuses a path whose part file's name would not fit before it opens anything.
void ReportOpenFailure(const VFileError& refused, const char* verb, const char* fullPath) {
    if (refused.failure == VFileFailure::NameTooLong)
        LogFormat(g_pErrLog, "VFilePackage::Open(), Package path too long for its part file [%s]",
                  fullPath);
    else
        LogFormat(g_pErrLog, "VFilePackage::Open(), Can not %s file [%s]", verb, fullPath);
}

} // namespace

// The index is given SlotName and this, and works with slot numbers rather than name pointers. The
// name block can therefore move when it grows, but the package object itself must stay at one
// address.
VFilePackage::VFilePackage()
    : modified_(false), readOnly_(false), stripFolder_(false), header_(), dataEnd_(0),
      openMode_(OpenMode::Closed), slots_(nullptr), slotCount_(0), slotCapacity_(0),
      names_(nullptr), namesUsed_(0), namesCapacity_(0), stored_(nullptr), storedUsed_(0),
      storedCapacity_(0), cacheNames_(128), storage_(nullptr), index_(SlotName, this),
      hasSizeHeader_(false), sizeHeader_(), journaled_(false), lastError_() {
    packPath_[0] = folder_[0] = 0;
}

VFilePackage::~VFilePackage() {
    // The owner closes first; this only guards against a package dropped while open.
    if (storage_) {
        // Closes the storage directly, not through Close(), so no table is written and edits made
        // since the open are not recorded. A journal taken for them stays on disk for the next
        // editing open to roll back.
        storage_->Close();
        delete storage_;
        storage_ = nullptr;
    }
    FreeEntries();
    FreeCacheNames();
}

// Returns a copy made under the lock, because const lookups and reads on other threads may be
// setting the error at the same moment.
VFileError VFilePackage::LastError() const {
    VCSLock lock(&readLock_);
    return lastError_;
}

void VFilePackage::SetError(const VFileError& error) const {
    VCSLock lock(&readLock_);
    lastError_ = error;
}

// Takes the storage's own reason when it has one and a plain WriteError otherwise. It has to run
// while storage_ still exists, which is why Close() calls it before deleting the storage.
void VFilePackage::SetWriteError() const {
    const VFileError why = storage_ ? storage_->LastError() : VFileError{};
    SetError(why.failure != VFileFailure::None ? why : VFileError{VFileFailure::WriteError, 0});
}

// ---- open and close ---------------------------------------------------------------------

bool VFilePackage::Open(const char* packPath, int mode, bool scrambled) {
    char path[MAX_PATH_LEN];
    char folder[MAX_PATH_LEN];
    if (!VPackFolderOfPath(kClass, packPath, path, folder)) {
        SetError(VFileFailure::BadName);
        return false;
    }
    // The longer Open() turns folder stripping on, so it is turned off here only after that call
    // has succeeded. Names in a package opened by path alone are looked up with their folder left
    // on.
    if (!Open(path, folder, mode, scrambled)) return false;
    stripFolder_ = false;
    return true;
}

bool VFilePackage::Open(const char* packPath, const char* folder, int mode, bool scrambled) {
    // Opening over a package that is still open closes that one first, which writes its pending
    // edits.
    if (storage_) Close();
    SetError(VFileFailure::None);
    if (!packPath || !packPath[0]) {
        LogFormat(g_pErrLog, "VFilePackage::Open(), can not open a null or empty file name!");
        SetError(VFileFailure::BadName);
        return false;
    }
    if (mode != PACK_OPEN_EXISTING && mode != PACK_CREATE_NEW && mode != PACK_OPEN_READ_ONLY) {
        LogFormat(g_pErrLog, "VFilePackage::Open(), Unknown open mode [%d]!", mode);
        SetError(VFileFailure::BadName);
        return false;
    }
    stripFolder_ = true;
    char fullPath[MAX_PATH_LEN];
    // fullPath is what gets opened; packPath_ below serves the messages and the layout reader. An
    // empty fullPath is not tested here: both openers turn it into NotFound before the storage is
    // asked for anything.
    VMakeFullPath(fullPath, packPath);

    VPackFolderName(folder_, folder);

    VStrCopyCut(packPath_, sizeof(packPath_), packPath);
    if (mode == PACK_CREATE_NEW) return CreatePackage(fullPath, scrambled);
    return OpenExisting(fullPath, mode == PACK_OPEN_EXISTING, scrambled);
}

// Takes the lock and prepares the headers in memory, but writes nothing itself. The mode Created
// makes Close() write the table and trailer even if no file was ever added, so an empty package is
// still complete.
bool VFilePackage::CreatePackage(const char* fullPath, bool scrambled) {
    VPackStorage* storage = new (std::nothrow) VPackStorage;
    if (!storage) {
        LogFormat(g_pErrLog, "VFilePackage::Open(), Not enough memory!");
        SetError(VFileFailure::OutOfMemory);
        return false;
    }
    // Read access too, so that files appended before Close can be read back.
    const VPackLockResult opened =
        fullPath[0] ? storage->OpenLocked(fullPath, true) : VPackLockResult::Failed;
    if (opened != VPackLockResult::Taken) {
        // Copied before the storage is deleted, since the saved error and the message below both
        // need it.
        const VFileError refused =
            fullPath[0] ? storage->LastError() : VFileError{VFileFailure::NotFound, 0};
        SetError(refused);
        delete storage;
        if (opened == VPackLockResult::Busy)
            ReportBusy(fullPath);
        else
            ReportOpenFailure(refused, "create", fullPath);
        return false;
    }
    storage_ = storage;
    readOnly_ = false;
    hasSizeHeader_ = true;
    // The size stays 0 until WritePackage() knows the new end and writes this header at offset 0.
    // Its room is kept free by starting dataEnd_ right behind it.
    sizeHeader_ = {SIZE_TAG_LEAD, 0, SIZE_TAG_TAIL};
    const PACKCONSTANTS& k = VGetPackageConstants();
    std::memset(&header_, 0, sizeof(header_));
    header_.guardLead = k.guardLead;
    header_.version = PACK_VERSION;
    // header_ holds the offset in plain form. WritePackage() puts the real table offset, masked,
    // into a copy, so this value only stands in until then.
    header_.entryOffset = PACK_SIZEHEADER_SIZE;
    header_.flags = scrambled ? PACK_FLAG_SCRAMBLED : 0;
    std::memcpy(header_.description, PACK_DESCRIPTION_TEXT, sizeof(PACK_DESCRIPTION_TEXT));
    header_.guardTail = k.guardTail;
    dataEnd_ = PACK_SIZEHEADER_SIZE;
    FreeEntries();
    openMode_ = OpenMode::Created;
    modified_ = false;
    journaled_ = false;
    return true;
}

// Opens for editing under the lock when asked, and falls back to plain reading if the file can not
// be opened that way. A caller that asked for editing can thus get true and still have a read-only
// package, whose append, replace and remove calls then fail with NoPermission.
bool VFilePackage::OpenExisting(const char* fullPath, bool forEditing, bool scrambled) {
    VPackStorage* storage = new (std::nothrow) VPackStorage;
    if (!storage) {
        LogFormat(g_pErrLog, "VFilePackage::Open(), Not enough memory!");
        SetError(VFileFailure::OutOfMemory);
        return false;
    }
    readOnly_ = false;
    VPackLockResult locked = VPackLockResult::Failed;
    if (fullPath[0] && forEditing) locked = storage->OpenLocked(fullPath, false);
    // Busy ends the open instead of falling back to reading: another program is changing the file,
    // so its table could be half written.
    if (locked == VPackLockResult::Busy) {
        delete storage;
        ReportBusy(fullPath);
        SetError(VFileFailure::Locked);
        return false;
    }
    // An edit that did not finish is rolled back before anything is read.
    const VPackJournalState journal = locked == VPackLockResult::Taken
                                          ? VPackRecoverStorage(storage, "VFilePackage::Open()")
                                          : VPackJournalState::None;
    if (journal == VPackJournalState::Error) {
        SetError(VFileFailure::Damaged);
        storage->Close();
        delete storage;
        return false;
    }
    bool opened = locked == VPackLockResult::Taken;
    // What the editing open met counts only when reading is refused too: a folder or a
    // missing file is refused the same way both times, a read-only file only for editing.
    VFileError refused = fullPath[0] ? storage->LastError() : VFileError{VFileFailure::NotFound, 0};
    // A file we may not write is still read, without the lock: nobody can change it here.
    if (!opened && fullPath[0]) {
        opened = VPackOpenForReading(storage, fullPath, "VFilePackage::Open()");
        readOnly_ = opened;
        refused = storage->LastError();
    }
    if (!opened) {
        delete storage;
        ReportOpenFailure(refused, "open", fullPath);
        SetError(refused);
        return false;
    }
    // Set before the package is read, because ReadPackage() works through the member. From here on
    // a failure has to clear it again.
    storage_ = storage;
    const bool sound = ReadPackage(scrambled);
    // A torn journal was never relied on, but it goes only once the package reads without it.
    if (journal == VPackJournalState::Torn && sound)
        VPackDropTornJournal(storage_, "VFilePackage::Open()");
    else if (journal == VPackJournalState::Torn)
        LogFormat(g_pErrLog,
                  "VFilePackage::Open(), Kept the torn journal of [%s]: the package does not "
                  "read without it",
                  storage_->GetPath());
    if (!sound) {
        storage_->Close();
        delete storage_;
        storage_ = nullptr;
        // The read may have stopped halfway, with some slots already added. ReadPackage() has set
        // the error, so only the memory is left to undo.
        FreeEntries();
        readOnly_ = false;
        return false;
    }
    // A read-only package gets this mode too. Close() still writes nothing for it, because the
    // editing methods refuse to set modified_ or take a journal while readOnly_ is true.
    openMode_ = OpenMode::Existing;
    modified_ = false;
    journaled_ = false;
    return true;
}

// Called for each table entry while the package is read. The encoded record is kept beside the
// slot, so Close() can copy records of unchanged files back out without encoding them again.
bool VFilePackage::VisitEntry(void* context, int32_t, const FILEENTRY& entry, const uint8_t* stored,
                              uint32_t storedLength) {
    VFilePackage* self = static_cast<VFilePackage*>(context);
    uint8_t encoded[PACK_ENTRY_SIZE];
    // Stored raw: compressed once more so that the next Close writes the shorter form.
    if (storedLength == PACK_ENTRY_SIZE) {
        storedLength = VPackEncodeEntry(entry, encoded, &self->entryDeflater_);
        stored = encoded;
    }
    if (self->AddSlot(entry, stored, storedLength)) return true;
    LogFormat(g_pErrLog, "VFilePackage::Open(), Not enough memory!");
    return false;
}

// Fills the slots and the index from the table; on false the error is set and the caller frees
// whatever was added. The header members are taken over only after all entries were read.
bool VFilePackage::ReadPackage(bool scrambled) {
    PACKLAYOUT layout;
    VFileError error;
    if (!VPackReadLayout(storage_, kClass, packPath_, scrambled, &layout, &error)) {
        SetError(error);
        return false;
    }
    // A negative count is treated as a package without files.
    const int32_t count = std::max(layout.count, 0);
    // The table's bytes bound its stored forms; names are reserved as much, and grow when
    // longer. Only what is written is resident.
    const uint64_t table = layout.end - PACK_TRAILER_SIZE - layout.header.entryOffset;
    // The product is 64-bit so that a large count can not wrap, and the smaller bound wins: a
    // count far beyond what the table could hold does not inflate the name and record blocks.
    const uint64_t bound = std::min<uint64_t>(table, uint64_t(count) * PACK_RECORD_MAX);
    if (!ReserveSlots(uint32_t(count), bound, bound)) {
        LogFormat(g_pErrLog, "VFilePackage::Open(), Not enough memory!");
        SetError(VFileFailure::OutOfMemory);
        return false;
    }
    if (!VPackReadEntries(storage_, kClass, layout, VisitEntry, this, &error)) {
        SetError(error);
        return false;
    }
    header_ = layout.header;
    hasSizeHeader_ = layout.hasSizeHeader;
    sizeHeader_ = layout.sizeHeader;
    // With a size header the old table stays intact until the next Close has finished.
    // Without one the new bytes go over the old table, whose journal is told the package by
    // the bytes before it; a package of no files has none, so its trailer is kept before them.
    dataEnd_ =
        hasSizeHeader_ || layout.header.entryOffset == 0 ? layout.end : layout.header.entryOffset;
    // A file the index cannot name could never be read: refuse rather than hide it.
    if (!BuildIndex()) {
        LogFormat(g_pErrLog, "VFilePackage::Open(), Not enough memory!");
        SetError(VFileFailure::OutOfMemory);
        return false;
    }
    return true;
}

// Must be called before anything is written at dataEnd_, both by an edit and by Close(). It does
// nothing for a package with a size header or a newly created one, since no table that is still
// needed gets overwritten there.
bool VFilePackage::BeginOverwrite(const char* operation) {
    // One journal serves all edits up to Close(). It has to be taken while dataEnd_ still marks
    // the old table: after the first write those bytes are gone and dataEnd_ has moved on, so a
    // second journal would save the wrong content.
    if (hasSizeHeader_ || openMode_ != OpenMode::Existing || journaled_) return true;
    char journalPath[MAX_PATH_LEN];
    if (!VPackJournalPath(storage_, journalPath)) {
        LogFormat(g_pErrLog, "VFilePackage::%s(), Package path too long for its journal [%s]",
                  operation, storage_->GetPath());
        SetError(VFileFailure::NameTooLong);
        return false;
    }
    // The table and trailer as the last Close left them, from where they start to the end.
    if (!VPackWriteJournal(storage_, dataEnd_)) {
        SetError(VFileFailure::WriteError);
        return false;
    }
    journaled_ = true;
    return true;
}

// Ends a journaled edit; `written` is the result of WritePackage(). It returns true only when the
// package is on disk and the journal is gone, and otherwise tries to restore the old state, which
// needs the storage still open.
bool VFilePackage::EndJournal(bool written) {
    journaled_ = false;
    // The order matters: the package is synced before the journal is removed. The other way round,
    // a power loss in between could leave a half-written package with nothing to restore it from.
    if (written && storage_->Sync() && VPackRemoveJournal(storage_)) return true;
    if (written) {
        LogFormat(g_pErrLog, "VFilePackage::Close(), Failed to write package [%s]!", packPath_);
        SetWriteError();
    }
    // Back to the last complete Close now; if that fails too, the next editor does it.
    PACKJOURNAL journal;
    if (VPackReadJournal(storage_, &journal) == VPackJournalState::Valid) {
        VPackRollBack(storage_, journal);
        VPackFreeJournal(&journal);
    }
    return false;
}

// Writes the table at dataEnd_, then the trailer, then the size header if there is one. The buffer
// must hold PACK_TABLE_BUFFER bytes; records are gathered in it so that the storage sees few large
// writes.
bool VFilePackage::WritePackage(uint8_t* buffer) {
    if (!BeginOverwrite("Close")) return false; // it said why

    // Drop the slots of removed files; the others keep their order.
    int32_t kept = 0;
    // Moving slots down changes their numbers: with stored lengths 40, 0 and 38, slot 2 becomes
    // slot 1. The index and the shared entries still use the old numbers, which does no harm only
    // because Close() frees both right after. The records in stored_ stay put, as each slot
    // carries its own storedAt.
    for (int32_t i = 0; i < slotCount_; ++i)
        if (slots_[i].storedLength) slots_[kept++] = slots_[i];
    slotCount_ = kept;

    const uint32_t tableOffset = dataEnd_;
    bool ok = true;
    uint32_t used = 0;
    uint32_t total = 0;
    storage_->Seek(tableOffset, 0);
    for (int32_t i = 0; i < kept; ++i) {
        // Written out as soon as a record of the largest size might not fit, so VPackPutRecord()
        // can write without knowing where the buffer ends. A failed write only clears `ok`; the
        // result is judged once, after the last step.
        if (used + PACK_RECORD_MAX > PACK_TABLE_BUFFER) {
            ok &= storage_->Write(buffer, 1, used) == used;
            used = 0;
        }
        const SLOT& slot = slots_[i];
        const uint32_t size =
            VPackPutRecord(stored_ + slot.storedAt, slot.storedLength, buffer + used);
        used += size;
        total += size;
    }
    if (used) ok &= storage_->Write(buffer, 1, used) == used;

    // The mask goes into a copy, so header_ keeps its plain values. The offset is masked with XOR,
    // and the same XOR gives it back.
    PACKHEADER header = header_;
    header.entryOffset = tableOffset ^ VGetPackageConstants().maskOffset;
    const int32_t count = kept;
    ok &= storage_->Write(&header, 1, sizeof(header)) == sizeof(header);
    ok &= storage_->Write(&count, 1, sizeof(count)) == sizeof(count);
    ok &= storage_->Write(&header.version, 1, sizeof(header.version)) == sizeof(header.version);
    // Worked out from the sizes, not from the file position, so PACK_TRAILER_SIZE has to agree
    // with the header, count and version written just above.
    const uint32_t end = tableOffset + total + PACK_TRAILER_SIZE;
    // The existing file may reach past the new end, for example when files were removed and a
    // shorter table went over the old one. Cutting it makes the trailer the last thing in the
    // file.
    if (openMode_ == OpenMode::Existing) ok &= storage_->SetLength(end);
    // The new end becomes valid only once everything before it has been written; after a
    // failed write the size header keeps the end of the last complete Close.
    ok = ok && !storage_->HadWriteError() && storage_->Flush();
    if (hasSizeHeader_ && ok) {
        sizeHeader_.size = end;
        storage_->Seek(0, 0);
        ok &= storage_->Write(&sizeHeader_, 1, sizeof(sizeHeader_)) == sizeof(sizeHeader_);
    }
    ok &= storage_->Flush() && !storage_->HadWriteError();
    if (!ok) {
        LogFormat(g_pErrLog, "VFilePackage::Close(), Failed to write package [%s]!", packPath_);
        SetWriteError();
    }
    return ok;
}

// Closing a package that is not open succeeds. Otherwise the table is written if needed, the
// journal ended, and the storage and all memory released; a failed write still closes the package
// and is told by the return value.
bool VFilePackage::Close() {
    if (!storage_) return true;
    bool ok = true;
    // An edit that failed after the journal was written may have overwritten the table, so
    // the table is written again even when nothing changed.
    if (openMode_ == OpenMode::Created ||
        (openMode_ == OpenMode::Existing && (modified_ || journaled_))) {
        uint8_t* buffer = static_cast<uint8_t*>(VMemTempAlloc(PACK_TABLE_BUFFER));
        if (!buffer) {
            LogFormat(g_pErrLog, "VFilePackage::Close(), Not enough memory!");
            SetError(VFileFailure::OutOfMemory);
            // The package stays open with its edits in memory, so Close() can be called again once
            // memory is available.
            return false;
        }
        ok = WritePackage(buffer);
        VMemTempFree(buffer);
        modified_ = false;
        // Tested after the write, because WritePackage() may itself have taken the journal, as it
        // does when files were only removed. After a failed write this is the step that rolls the
        // package back.
        if (journaled_) ok = EndJournal(ok);
    }
    // Closing can still fail after all writes went well. It is reported only if nothing failed
    // before, so the first reason is the one that stays.
    if (!storage_->Close()) {
        if (ok) {
            LogFormat(g_pErrLog, "VFilePackage::Close(), Failed to write package [%s]!", packPath_);
            SetWriteError();
        }
        ok = false;
    }
    delete storage_;
    storage_ = nullptr;
    FreeEntries();
    FreeCacheNames();
    openMode_ = OpenMode::Closed;
    readOnly_ = false;
    journaled_ = false;
    return ok;
}

// The index goes first, since it finds its names through the slots and names freed below.
// sharedEntries_ owns its FILEENTRY objects, so a pointer from SharedEntry() is good only until
// this call.
void VFilePackage::FreeEntries() {
    index_.Clear();
    for (VHashTable::Iterator it = sharedEntries_.Begin(); it != sharedEntries_.End(); ++it)
        delete static_cast<FILEENTRY*>(it.Value());
    sharedEntries_.Clear();
    VMemFree(slots_);
    VMemFree(names_);
    VMemFree(stored_);
    slots_ = nullptr;
    names_ = nullptr;
    stored_ = nullptr;
    slotCount_ = 0;
    // A slot capacity of 0 also tells the next ReserveSlots() that it is the first one and should
    // allocate exactly what is asked.
    slotCapacity_ = namesUsed_ = namesCapacity_ = storedUsed_ = storedCapacity_ = 0;
    entryDeflater_.Release();
}

namespace {

// Makes room for `needed` units in *block (capacity *capacity units of `unit` bytes): to
// `needed` at least, and by half as much again when it grows after that. False, the block
// unchanged, when memory is short or it would pass 4 GiB.
bool GrowBlock(void** block, uint32_t* capacity, uint64_t needed, uint32_t unit, bool exact) {
    if (needed <= *capacity) return true;
    // With a capacity of 100 and 101 needed, the block grows to 100 * 3 / 2 + 16 = 166 units, so
    // adding files one by one does not reallocate each time.
    uint64_t want = exact ? needed : std::max<uint64_t>(needed, uint64_t(*capacity) * 3 / 2 + 16);
    // Near the limit the extra room is given up before the request is. For one-byte units, a
    // capacity of 3000000000 with one more needed would want 4500000016, which is past 32 bits, so
    // just 3000000001 are asked for.
    if (want * unit > UINT32_MAX) want = needed;
    if (needed * unit > UINT32_MAX) return false;
    void* grown = VMemRealloc(*block, uint32_t(want * unit));
    if (!grown) return false;
    *block = grown;
    *capacity = uint32_t(want);
    return true;
}

} // namespace

// Makes room for this much beyond what is already used. Each block may move, so references into
// slots_ and pointers into the names or records must be taken after the call.
bool VFilePackage::ReserveSlots(uint32_t count, uint64_t names, uint64_t stored) {
    const bool first = slotCapacity_ == 0; // an open's own reservation: exactly as asked
    void* slots = slots_;
    void* nameBytes = names_;
    void* storedBytes = stored_;
    const bool ok =
        GrowBlock(&slots, &slotCapacity_, uint64_t(slotCount_) + count, sizeof(SLOT), first) &&
        GrowBlock(&nameBytes, &namesCapacity_, namesUsed_ + names, 1, first) &&
        GrowBlock(&storedBytes, &storedCapacity_, storedUsed_ + stored, 1, first);
    // Stored back even when a later block could not grow: an earlier one may already have moved,
    // and its old address is no longer valid.
    slots_ = static_cast<SLOT*>(slots);
    names_ = static_cast<char*>(nameBytes);
    stored_ = static_cast<uint8_t*>(storedBytes);
    return ok;
}

// Appends a slot with its name and encoded record but does not index it; that is left to the
// caller. `stored` must not point into stored_, which may move before the copy is made. Names are
// cut to PACK_NAME_SIZE - 1 characters and always end in a zero.
bool VFilePackage::AddSlot(const FILEENTRY& entry, const uint8_t* stored, uint32_t storedLength) {
    const uint32_t nameLength = uint32_t(strnlen(entry.name, PACK_NAME_SIZE - 1));
    if (!ReserveSlots(1, nameLength + 1, storedLength)) return false;
    SLOT& slot = slots_[slotCount_++];
    slot = {entry.offset, entry.length, entry.compressedLength, entry.reserved,
            namesUsed_,   storedUsed_,  uint16_t(nameLength),   uint16_t(storedLength)};
    std::memcpy(names_ + namesUsed_, entry.name, nameLength);
    names_[namesUsed_ + nameLength] = 0;
    namesUsed_ += nameLength + 1;
    std::memcpy(stored_ + storedUsed_, stored, storedLength);
    storedUsed_ += storedLength;
    return true;
}

// Undoes the latest AddSlot() by rewinding to where its name and record began: if a name of 9
// letters took namesUsed_ from 120 to 130, it goes back to 120. It is right only for the last
// slot, and only before that slot is indexed.
void VFilePackage::DropLastSlot() {
    const SLOT& slot = slots_[--slotCount_];
    namesUsed_ = slot.nameAt;
    storedUsed_ = slot.storedAt;
}

// The index calls this for the name behind a slot number. The pointer leads into the name block
// and is good only until that block grows.
const char* VFilePackage::SlotName(const void* context, int32_t index) {
    const VFilePackage* self = static_cast<const VFilePackage*>(context);
    return self->names_ + self->slots_[index].nameAt;
}

// Fills the rest of the name field with zeros, so the name is terminated and no stale bytes of the
// caller's struct get into a record encoded from it.
void VFilePackage::FillEntry(const SLOT& slot, FILEENTRY* out) const {
    std::memcpy(out->name, names_ + slot.nameAt, slot.nameLength);
    std::memset(out->name + slot.nameLength, 0, PACK_NAME_SIZE - slot.nameLength);
    out->offset = slot.offset;
    out->length = slot.length;
    out->compressedLength = slot.compressedLength;
    out->reserved = slot.reserved;
}

// Makes one lasting FILEENTRY per slot on first use, since slots_ itself moves when it grows. The
// caller holds readLock_. The map owns the entry, so a failed insert deletes it and returns null,
// as does a lack of memory.
const VFilePackage::FILEENTRY* VFilePackage::SharedEntry(int32_t index) const {
    const std::pair<void**, bool> found = sharedEntries_.Find(uint32_t(index));
    if (found.second) return static_cast<const FILEENTRY*>(*found.first);
    FILEENTRY* entry = new (std::nothrow) FILEENTRY;
    if (!entry) return nullptr;
    FillEntry(slots_[index], entry);
    if (!sharedEntries_.Insert(uint32_t(index), entry)) {
        delete entry;
        return nullptr;
    }
    return entry;
}

void VFilePackage::FreeCacheNames() {
    for (VHashTable::Iterator it = cacheNames_.Begin(); it != cacheNames_.End(); ++it)
        delete static_cast<CACHENAME*>(it.Value());
    cacheNames_.Clear();
}

// ---- lookup and reading -----------------------------------------------------------------

void VFilePackage::PrepareFileName(char* text, bool stripFolder) const {
    // Changes the text in place. Adding, finding and removing must all prepare names in this same
    // way, or a file stored under one form would not be found under another.
    NormalizeFileName(text);
    if (stripFolder) VPackStripFolder(text, folder_);
}

// Removed slots are left out. Only a lack of memory makes this fail; a name the index refuses for
// another reason keeps its slot, and so its place in the table.
bool VFilePackage::BuildIndex() {
    index_.Clear();
    if (!index_.Reserve(uint32_t(slotCount_))) return false;
    for (int32_t i = 0; i < slotCount_; ++i) {
        bool noMemory = false;
        if (slots_[i].storedLength) index_.Insert(i, &noMemory);
        if (noMemory) return false;
    }
    return true;
}

bool VFilePackage::IsFileExist(const char* name) const {
    FILEENTRY entry;
    return GetFileEntry(name, &entry);
}

// Fills *out with a copy and, if asked, gives the slot number; both are left alone when the name
// is not found. The other methods that take a name come through here.
bool VFilePackage::GetFileEntry(const char* name, FILEENTRY* out, int32_t* index) const {
    if (!name || !storage_) return false;
    // Preparing a name in normal form and not cut (most are) changes nothing unless a folder
    // comes off it: such a name is looked up as it stands.
    char prepared[MAX_PATH_LEN];
    const char* key = name;
    if ((stripFolder_ && (folder_[0] || name[0] == '\\')) ||
        VPackNormalLength(name) >= sizeof(prepared)) {
        VStrCopyCut(prepared, sizeof(prepared), name);
        PrepareFileName(prepared, stripFolder_);
        key = prepared;
    }
    const int32_t i = index_.Find(key);
    // A stored length of 0 marks a removed file, whose slot stays until Close().
    if (i < 0 || i >= slotCount_ || !slots_[i].storedLength) return false;
    FillEntry(slots_[i], out);
    // An entry with an impossible stored length still counts as found, but its lengths are set to
    // 0, so the bad value never reaches a read.
    if (!CheckFileEntryValid(*out)) out->length = out->compressedLength = 0;
    if (index) *index = i;
    return true;
}

// Goes by slot number, not name. Removed files leave gaps, so a false result in the middle of a
// walk does not mean that the end has been reached.
bool VFilePackage::GetEntry(int32_t index, FILEENTRY* out) const {
    if (index < 0 || index >= slotCount_ || !slots_[index].storedLength) return false;
    FillEntry(slots_[index], out);
    return true;
}

bool VFilePackage::CheckFileEntryValid(const FILEENTRY& entry) const {
    if (entry.compressedLength <= PACK_MAX_STORED) return true;
    LogFormat(g_pErrLog, "CheckFileEntryValid, file entry [%s]'s length is not correct!",
              entry.name);
    return false;
}

// The reason starts as NotFound, which is what a package that is not open reports. `error` gives
// the caller its own copy, as lastError_ may be overwritten by a read on another thread.
bool VFilePackage::ReadFile(const FILEENTRY& entry, void* buffer, uint32_t* length,
                            VFileError* error) {
    VFileError why{VFileFailure::NotFound, 0};
    if (storage_ && VPackReadFileData(storage_, &readLock_, IsScrambled(), kClass, entry.offset,
                                      entry.length, entry.compressedLength, buffer, length, &why))
        return true;
    SetError(why);
    if (error) *error = why;
    return false;
}

bool VFilePackage::ReadFile(const char* name, void* buffer, uint32_t* length) {
    FILEENTRY entry;
    if (!GetFileEntry(name, &entry)) {
        LogFormat(g_pErrLog, "VFilePackage::ReadFile(), Can not find file entry [%s]!", name);
        SetError(VFileFailure::NotFound);
        return false;
    }
    return ReadFile(entry, buffer, length);
}

// Delivers the bytes as stored, without unpacking them. A file that was stored raw comes out the
// same way, which shows in its compressedLength being equal to its length.
bool VFilePackage::ReadCompressedFile(const FILEENTRY& entry, void* buffer, uint32_t* length) {
    if (!storage_) {
        SetError(VFileFailure::NotFound);
        return false;
    }
    VFileError error;
    if (VPackReadStoredData(storage_, &readLock_, IsScrambled(), kClass, entry.offset,
                            entry.compressedLength, buffer, length, &error))
        return true;
    SetError(error);
    return false;
}

bool VFilePackage::ReadCompressedFile(const char* name, void* buffer, uint32_t* length) {
    FILEENTRY entry;
    if (!GetFileEntry(name, &entry)) {
        LogFormat(g_pErrLog, "VFilePackage::ReadCompressedFile(), Can not find file entry [%s]!",
                  name);
        SetError(VFileFailure::NotFound);
        return false;
    }
    return ReadCompressedFile(entry, buffer, length);
}

// Looks the file up, gets its lasting FILEENTRY and lets ReadSharedFile() fetch the data through
// the callback below. *data and *length are set only on success, and the result is given back with
// CloseSharedFile().
SHAREDFILE* VFilePackage::OpenSharedFile(const char* name, uint8_t** data, uint32_t* length,
                                         bool tempMem) {
    FILEENTRY entry;
    int32_t index = -1;
    if (!GetFileEntry(name, &entry, &index)) {
        // A missing texture is not logged, but the caller still gets null and NotFound.
        if (name && !VIsTextureName(name))
            LogFormat(g_pErrLog,
                      "VFilePackage::OpenSharedFile, Failed to find file [%s] in package !", name);
        SetError(VFileFailure::NotFound);
        return nullptr;
    }
    const FILEENTRY* own;
    {
        // The lock is held just for the map. The read that follows is given the same lock to use
        // itself, and SetError() takes it too.
        VCSLock lock(&readLock_);
        own = SharedEntry(index);
    }
    if (!own) {
        LogFormat(g_pErrLog, "VFilePackage::OpenSharedFile, Not enough memory!");
        SetError(VFileFailure::OutOfMemory);
        return nullptr;
    }
    // Carries what the callback needs, and brings back whether the read itself failed. It lives in
    // this stack frame, so it may be used only while ReadSharedFile() runs.
    struct READ {
        VFilePackage* package;
        const FILEENTRY& entry;
        bool failed;
    } read{this, entry, false};
    SHAREDFILE* file = ReadSharedFile(
        kClass, name, entry.length, tempMem, own,
        [](void* context, uint8_t* buffer, uint32_t* delivered) {
            READ* r = static_cast<READ*>(context);
            r->failed = !r->package->ReadFile(r->entry, buffer, delivered);
            return !r->failed;
        },
        &read);
    if (!file) {
        // A read keeps its own reason; everything else that fails there is memory.
        if (!read.failed) SetError(VFileFailure::OutOfMemory);
        return nullptr;
    }
    *data = file->data;
    *length = file->length;
    return file;
}

void VFilePackage::CloseSharedFile(SHAREDFILE* file) {
    FreeSharedFile(file);
}

bool VFilePackage::ReadCacheFileNameList(const char* path) {
    // Opened as VScriptFile::Open(path) does, through an image that tells why it failed.
    VFileImage image;
    VScriptFile script;
    const bool loaded = image.Open("", path, VF_READ | VF_BINARY | VF_TEMP_BUFFER);
    if (!loaded || !script.Open(&image)) {
        LogFormat(g_pErrLog, "VFilePackage::ReadCacheFileNameList, Failed to open file %s !", path);
        SetError(loaded ? VFileError{VFileFailure::OutOfMemory, 0} : image.LastError());
        return false;
    }
    image.Close();
    while (script.GetNextToken(true)) {
        const char* token = script.GetToken();
        CACHENAME* record = new (std::nothrow) CACHENAME{VString(token), VStrCRCNoCase(token)};
        // The length check catches a string that could not get its memory and came out shorter
        // than the token. Only that name is skipped; the rest of the list is still read, and the
        // call still returns true.
        if (!record || record->name.GetLength() != int(std::strlen(token))) {
            delete record;
            LogFormat(g_pErrLog, "VFilePackage::ReadCacheFileNameList, Not enough memory !");
            continue;
        }
        // A name that differs from an earlier one only in case has the same key. When the table
        // does not take the record it still belongs to this loop, so it is deleted here.
        if (!cacheNames_.Insert(record->key, record)) delete record;
    }
    script.Close();
    return true;
}

// The key must come from the same case-blind CRC that ReadCacheFileNameList() used, so the case of
// the name does not matter.
const VFilePackage::CACHENAME* VFilePackage::IsCachedFileName(const char* name) const {
    const std::pair<void**, bool> found = cacheNames_.Find(VStrCRCNoCase(name));
    return found.second ? static_cast<const CACHENAME*>(*found.first) : nullptr;
}

// ---- editing ----------------------------------------------------------------------------

bool VFilePackage::PrepareStored(const void* data, uint32_t length, bool compress, uint8_t** buffer,
                                 const void** stored, uint32_t* storedLength) {
    *buffer = nullptr;
    *stored = data;
    *storedLength = length;
    // Without compression the caller's own bytes are stored and *buffer stays null. Otherwise the
    // caller must free *buffer, and only after *stored has been written, because it may point into
    // it.
    if (!compress) return true;
    *buffer = static_cast<uint8_t*>(VMemTempAlloc(std::max<uint32_t>(length, 1)));
    if (!*buffer) return false;
    uint32_t size = length;
    // The packed form is used only when it is shorter: 1000 bytes that pack to 400 are stored as
    // 400, while 1000 that do not shrink, or do not fit the buffer, are stored raw with both
    // lengths at 1000.
    if (Compress(data, length, *buffer, &size) == VPACK_Z_OK && size < length) {
        *stored = *buffer;
        *storedLength = size;
    }
    return true;
}

// Writes the data at dataEnd_ and moves dataEnd_ past it, scrambling it on the way if the package
// asks for that. The slots are the caller's business.
bool VFilePackage::WriteStored(const char* operation, const void* stored,
                               uint32_t compressedLength) {
    uint8_t* stage = nullptr;
    const uint32_t chunk = std::min<uint32_t>(compressedLength, VPACK_CHUNK_SIZE);
    // Data of fewer than four bytes is written as it is, even in a scrambled package. The buffer
    // is allocated before the journal is taken, so a lack of memory leaves the disk untouched.
    if (IsScrambled() && compressedLength >= 4) {
        stage = static_cast<uint8_t*>(VMemTempAlloc(chunk));
        if (!stage) {
            LogFormat(g_pErrLog, "VFilePackage::%s(), Not enough memory!", operation);
            SetError(VFileFailure::OutOfMemory);
            return false;
        }
    }
    if (!BeginOverwrite(operation)) {
        VMemTempFree(stage);
        return false;
    }
    storage_->Seek(dataEnd_, 0);
    bool written = true;
    if (!stage) {
        written = storage_->Write(stored, 1, compressedLength) == compressedLength;
    } else {
        // Scramble a copy, chunk by chunk, so the caller's bytes are never touched.
        const uint8_t* bytes = static_cast<const uint8_t*>(stored);
        // Data of two and a half chunks goes out as two full chunks and a half one.
        // VPackScramble() is told the total length and the position, since each chunk is only a
        // part of the whole.
        for (uint32_t done = 0; written && done < compressedLength;) {
            const uint32_t len = std::min(chunk, compressedLength - done);
            std::memcpy(stage, bytes + done, len);
            VPackScramble(stage, len, compressedLength, done);
            written = storage_->Write(stage, 1, len) == len;
            done += len;
        }
        VMemTempFree(stage);
    }
    // dataEnd_ has not moved yet, so bytes of a broken write belong to no file, and the next write
    // goes over them.
    if (!written) {
        LogFormat(g_pErrLog, "VFilePackage::%s(), Can not write package [%s]!", operation,
                  packPath_);
        SetWriteError();
        return false;
    }
    dataEnd_ += compressedLength;
    return true;
}

// Refuses a package that is not open or is read-only, a null name, and a name already present.
// Replacing is a separate call, so an append never hides an existing file.
bool VFilePackage::CanAppend(const char* name) const {
    if (!storage_ || readOnly_) {
        LogFormat(g_pErrLog, "VFilePackage::AppendFile(), Read only package, can not append!");
        SetError(VFileFailure::NoPermission);
        return false;
    }
    FILEENTRY existing;
    if (!name || GetFileEntry(name, &existing)) {
        LogFormat(g_pErrLog, "VFilePackage::AppendFile(), file entry [%s] already exist!",
                  name ? name : "");
        SetError(name ? VFileFailure::Exists : VFileFailure::BadName);
        return false;
    }
    return true;
}

// Counts every slot, removed ones included, plus one more, each at the largest record size. The
// estimate can only be too high, so the table that Close() writes later is sure to fit.
bool VFilePackage::FitsInPackage(uint32_t compressedLength) const {
    // Offsets are 32-bit: the data, the grown table and the trailer must all stay below 4 GiB.
    const uint64_t end = uint64_t(dataEnd_) + compressedLength +
                         uint64_t(slotCount_ + 1) * PACK_RECORD_MAX + PACK_TRAILER_SIZE;
    // Without a size header nothing tells a reader of a part file: the package stays in its
    // main file (and its journal protects that file alone).
    return end <= (hasSizeHeader_ ? UINT32_MAX : uint64_t(MAX_MAIN_FILE_SIZE));
}

bool VFilePackage::AppendFile(const char* name, const void* data, uint32_t length, bool compress) {
    return CanAppend(name) && StoreData(name, -1, data, length, compress);
}

// Packs the data if wanted, then appends it when `replace` is negative or puts it in that slot
// otherwise. The buffer is freed last because `stored` may point into it.
bool VFilePackage::StoreData(const char* name, int32_t replace, const void* data, uint32_t length,
                             bool compress) {
    uint8_t* buffer;
    const void* stored;
    uint32_t storedLength;
    if (!PrepareStored(data, length, compress, &buffer, &stored, &storedLength)) {
        SetError(VFileFailure::OutOfMemory);
        return false;
    }
    const bool ok = replace < 0 ? AppendStored(name, stored, length, storedLength)
                                : ReplaceStored(replace, stored, length, storedLength);
    VMemTempFree(buffer);
    return ok;
}

bool VFilePackage::AppendFileCompressed(const char* name, const void* stored, uint32_t length,
                                        uint32_t compressedLength) {
    return CanAppend(name) && AppendStored(name, stored, length, compressedLength);
}

// Does everything that can run out of memory before it writes, and indexes the file only after the
// data is in place. A failed write then has just the new slot to take back.
bool VFilePackage::AppendStored(const char* name, const void* stored, uint32_t length,
                                uint32_t compressedLength) {
    FILEENTRY entry;
    std::memset(&entry, 0, sizeof(entry));
    VStrCopyCut(entry.name, sizeof(entry.name), name);
    PrepareFileName(entry.name, stripFolder_);
    // WriteStored() writes at this same dataEnd_, so nothing between here and that call may move
    // it.
    entry.offset = dataEnd_;
    entry.length = length;
    entry.compressedLength = compressedLength;
    if (!CheckFileEntryValid(entry) || !FitsInPackage(compressedLength)) {
        LogFormat(g_pErrLog, "VFilePackage::AppendFile(), Invalid File Entry!");
        SetError(VFileFailure::DiskFull); // beyond what a package can hold
        return false;
    }
    uint8_t form[PACK_ENTRY_SIZE];
    const uint32_t formLength = VPackEncodeEntry(entry, form, &entryDeflater_);
    // The index has room for the name before anything is written, so that only a directory
    // conflict can refuse it afterwards, and that keeps the entry.
    uint32_t components = 1;
    // Each separator adds one part: a\b\c.txt has two, so room is reserved for three parts, the
    // two folders and the file.
    for (const char* c = entry.name; *c; ++c)
        components += *c == '\\' || *c == '/';
    if (!index_.Reserve(components) || !AddSlot(entry, form, formLength)) {
        LogFormat(g_pErrLog, "VFilePackage::AppendFile(), Not enough memory!");
        SetError(VFileFailure::OutOfMemory);
        return false;
    }
    const int32_t index = slotCount_ - 1;
    if (!WriteStored("AppendFile", stored, compressedLength)) {
        DropLastSlot();
        return false;
    }
    index_.Insert(index);
    modified_ = true;
    return true;
}

// Sets *index only when it returns true. Callers chain it with &&, so the slot number is never
// read after a refusal.
bool VFilePackage::CanReplace(const char* operation, const char* name, int32_t* index) const {
    if (!storage_ || readOnly_) {
        LogFormat(g_pErrLog, "VFilePackage::%s(), Read only package, can not replace!", operation);
        SetError(VFileFailure::NoPermission);
        return false;
    }
    FILEENTRY existing;
    if (!name || !GetFileEntry(name, &existing, index)) {
        LogFormat(g_pErrLog, "VFilePackage::%s(), Can not find file %s", operation,
                  name ? name : "");
        SetError(name ? VFileFailure::NotFound : VFileFailure::BadName);
        return false;
    }
    return true;
}

bool VFilePackage::ReplaceFile(const char* name, const void* data, uint32_t length, bool compress) {
    int32_t index;
    return CanReplace("ReplaceFile", name, &index) &&
           StoreData(name, index, data, length, compress);
}

bool VFilePackage::ReplaceFileCompressed(const char* name, const void* stored, uint32_t length,
                                         uint32_t compressedLength) {
    int32_t index;
    return CanReplace("ReplaceFileCompressed", name, &index) &&
           ReplaceStored(index, stored, length, compressedLength);
}

// Writes the new data at dataEnd_ and points the slot there; the old data stays in the file with
// nothing referring to it. The name and slot number do not change, so the index needs no update.
bool VFilePackage::ReplaceStored(int32_t index, const void* stored, uint32_t length,
                                 uint32_t compressedLength) {
    FILEENTRY copy;
    FillEntry(slots_[index], &copy);
    copy.offset = dataEnd_;
    copy.length = length;
    copy.compressedLength = compressedLength;
    if (!CheckFileEntryValid(copy) || !FitsInPackage(compressedLength)) {
        LogFormat(g_pErrLog, "VFilePackage::ReplaceFile(), Invalid File Entry");
        SetError(VFileFailure::DiskFull); // beyond what a package can hold
        return false;
    }
    uint8_t form[PACK_ENTRY_SIZE];
    const uint32_t formLength = VPackEncodeEntry(copy, form, &entryDeflater_);
    // Reserved before the write, so that once the data is in the file nothing is left that could
    // fail. The slot keeps its old values until then, and a failed write leaves it as it was.
    if (!ReserveSlots(0, 0, formLength)) {
        LogFormat(g_pErrLog, "VFilePackage::ReplaceFile(), Not enough memory!");
        SetError(VFileFailure::OutOfMemory);
        return false;
    }
    if (!WriteStored("ReplaceFile", stored, compressedLength)) return false;
    // The new stored form goes after the others; the old one's bytes stay unused until Close.
    SLOT& slot = slots_[index];
    std::memcpy(stored_ + storedUsed_, form, formLength);
    slot.storedAt = storedUsed_;
    slot.storedLength = uint16_t(formLength);
    storedUsed_ += formLength;
    slot.offset = copy.offset;
    slot.length = copy.length;
    slot.compressedLength = copy.compressedLength;
    {
        // The shared entry is changed in place, so pointers already handed out stay good and show
        // the new offset and lengths.
        VCSLock lock(&readLock_);
        const std::pair<void**, bool> shared = sharedEntries_.Find(uint32_t(index));
        if (shared.second) *static_cast<FILEENTRY*>(*shared.first) = copy;
    }
    modified_ = true;
    return true;
}

// Takes the name out of the index and marks the slot as removed. The data stays in the file, and
// the record disappears when Close() writes the table without it.
bool VFilePackage::RemoveFile(const char* name) {
    if (!storage_ || readOnly_) {
        LogFormat(g_pErrLog, "VFilePackage::RemoveFile(), Read only package, can not remove file!");
        SetError(VFileFailure::NoPermission);
        return false;
    }
    FILEENTRY existing;
    int32_t index;
    if (!name || !GetFileEntry(name, &existing, &index)) {
        LogFormat(g_pErrLog, "VFilePackage::RemoveFile(), Can not find file %s", name ? name : "");
        SetError(name ? VFileFailure::NotFound : VFileFailure::BadName);
        return false;
    }
    // The index is asked to remove a name directly here, so it needs the same prepared form under
    // which the file was added.
    char prepared[MAX_PATH_LEN];
    VStrCopyCut(prepared, sizeof(prepared), name);
    PrepareFileName(prepared, stripFolder_);
    index_.Remove(prepared);
    // The slot is marked, not taken out, because the index and the shared entries refer to the
    // others by number. WritePackage() closes the gap.
    slots_[index].storedLength = 0;
    modified_ = true;
    return true;
}

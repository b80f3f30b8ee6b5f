// Rollback journal of a package edited in place. A package without a size header keeps its
// entry table and trailer at its end, where the next stored bytes go; before the first write
// over them the editor saves them, with their offset and the package's length, in the journal
// "<package>-journal" beside it and makes that durable. Close removes the journal once the
// package is complete and durable. A journal found later means an edit did not finish: an
// editor (or VPackRecover) puts the saved bytes back and cuts the package to its old length;
// a reader shows the package as the journal describes it. A journal that was itself cut short
// (its checksum fails) was never relied on, since nothing was overwritten before it was
// complete, and is removed. The functions run on the thread that owns the package.
//
// Layout (integers 32-bit little-endian):
//   0      8  "VPACKJNL"
//   8      4  journal format, 1
//   12     4  the package's length before the edit
//   16     4  offset of the saved bytes
//   20     4  n, their count (the length less the offset)
//   24     n  the saved bytes
//   24+n   4  CRC-32 (zlib) of everything before it
#pragma once

#include <cstdint>

class VPackStorage;

// A journal read back whole.
struct PACKJOURNAL {
    uint32_t length; // the package's length before the edit
    uint32_t offset; // where the saved bytes go back
    uint32_t count;  // saved bytes: length - offset
    uint8_t* bytes;  // owned (VMemAlloc); VPackFreeJournal releases them
};

enum class VPackJournalState {
    None,  // no journal
    Torn,  // a journal that cannot be trusted (cut short, or not ours)
    Valid, // *journal holds it
    Error, // it exists but could not be read (or memory ran out); reported
};

// The journal path of the package `packPath` in `out` (260 bytes); false when it would not
// fit in 259 characters.
bool VPackJournalPath(const char* packPath, char* out);

// Saves the bytes of `storage` from `offset` to its end, with the offset and the length, in
// `journalPath`, durably (the file and its folder are synced). False, reported, when it
// cannot be written; a partial journal is then removed.
bool VPackWriteJournal(VPackStorage* storage, uint32_t offset, const char* journalPath);
// Reads and checks the journal at `journalPath`.
VPackJournalState VPackReadJournal(const char* journalPath, PACKJOURNAL* journal);
void VPackFreeJournal(PACKJOURNAL* journal);
// Puts the journal's bytes back into `storage` (open for editing), cuts it to the old length
// and makes it durable, then removes the journal. False, reported, when a step failed; the
// journal then stays for the next try.
bool VPackRollBack(VPackStorage* storage, const PACKJOURNAL& journal, const char* journalPath);
// Removes the journal and syncs its folder; false when it could not be removed.
bool VPackRemoveJournal(const char* journalPath);

// What an editor does at open before reading the package in `storage` (open for editing):
// with a valid journal it rolls the unfinished edit back, with a torn one it removes it, and
// says so in the error log under `who` (such as "VFilePackage::Open()"). False, reported,
// when the journal is there but could not be read or rolled back.
bool VPackRecoverStorage(VPackStorage* storage, const char* who);

// Recovers the package at `path` (joined to the base directory) as an editor would at open,
// under the editing lock; for vpack recover and check. True at once when it has no journal.
// Sets *recovered when a journal was found (rolled back or removed). False, reported, when
// the package cannot be opened for editing (another program is changing it, it is missing or
// read only) or recovery failed.
bool VPackRecover(const char* path, bool* recovered);

// Rollback journal of a package edited in place. A package without a size header keeps its
// entry table and trailer at its end, where the next stored bytes go; before the first write
// over them the editor saves them in "<package>-journal" beside the package's real file (its
// links resolved), together with what identifies the package and the edit, and makes that
// durable. Close removes the journal once the package is complete and durable. A journal
// found later means an edit did not finish: an editor (or VPackRecover) puts the saved bytes
// back and cuts the package to its old length; a reader shows the package as the journal
// describes it. Only a journal that names this package is applied; any other is kept and
// reported. The functions run on the thread that owns the package.
//
// Layout (integers 32-bit little-endian):
//   0      8  "VPACKJNL"
//   8      4  journal format, 2
//   12     4  the journal's own length, 40 + n
//   16     4  L, the main file's length before the edit (at most MAX_MAIN_FILE_SIZE)
//   20     4  the part file's length before the edit, PACK_JOURNAL_NO_PART when there was none
//   24     4  offset of the saved bytes: the first byte the edit may change, 1 to L
//   28     4  CRC-32 (zlib) of the main file's bytes before that offset, which no edit changes
//   32     4  n, the saved bytes' count, L less the offset
//   36     n  the saved bytes
//   36+n   4  CRC-32 (zlib) of everything before it
// The package's own format is not changed: a package copied together with its journal
// still recovers, a package put in its place (a backup, a new package) does not match.
#pragma once

#include <cstdint>

class VPackStorage;

constexpr uint32_t PACK_JOURNAL_NO_PART = 0xFFFFFFFF;

// A journal read back whole.
struct PACKJOURNAL {
    uint32_t mainLength; // the main file's length before the edit
    uint32_t partLength; // the part file's, or PACK_JOURNAL_NO_PART
    uint32_t offset;     // where the saved bytes go back
    uint32_t prefixCrc;  // CRC-32 of the main file's bytes before offset
    uint32_t count;      // saved bytes: mainLength - offset
    uint8_t* bytes;      // owned (VMemAlloc); VPackFreeJournal releases them
};

enum class VPackJournalState {
    None,    // no journal
    Torn,    // a regular file of ours cut short or damaged (its checksum fails): never relied on
    Foreign, // not this package's: another package's, a link, another user's, or out of bounds
    Valid,   // names this package: *journal holds it
    Error,   // it exists but could not be read (or memory ran out); reported
};

// Every function below finds the journal beside the real file of the package open in
// `storage`, by the storage's paths (no conversion of its own).

// The journal path of that package in `out` (260 bytes); false when it would not fit in 259
// characters (no journal is ever written for such a package).
bool VPackJournalPath(const VPackStorage* storage, char* out);

// Saves the bytes of `storage` (a package without part file) from `offset` (at least 1) to
// its end, with what identifies them, in its journal, created new (never through a link,
// never over a file that is there) and durably (the file and its folder are synced). False,
// reported, when it cannot be written; a partial journal is then removed.
bool VPackWriteJournal(VPackStorage* storage, uint32_t offset);
// Reads the journal and checks it against the package in `storage` (open, no journal laid
// over it, no part file open). Valid only when the journal is whole, owned by the package's
// owner (or root), lies inside the package's old length and its CRC of the unchanged bytes
// matches the package.
VPackJournalState VPackReadJournal(VPackStorage* storage, PACKJOURNAL* journal);
void VPackFreeJournal(PACKJOURNAL* journal);
// Puts the journal's bytes back into `storage` (open for editing, no part file), cuts it to
// the old length and makes it durable, then removes the journal. Writes nothing beyond the
// main file's old length and never touches a part file. A kill at any point leaves the
// journal, which still matches: the next open rolls back again. False, reported, when a
// step failed; the journal then stays for the next try.
bool VPackRollBack(VPackStorage* storage, const PACKJOURNAL& journal);
// Removes the journal and syncs its folder; false when it could not be removed.
bool VPackRemoveJournal(const VPackStorage* storage);

// What an editor does at open before reading the package in `storage` (open for editing):
// a journal that names the package rolls the unfinished edit back; one that does not is
// reported ("<journal> belongs to another package; not applied") and kept. Says so in the
// error log under `who` (such as "VFilePackage::Open()"). Returns the state found: Torn
// leaves the journal for the caller, who removes it (VPackDropTornJournal) only once the
// package has read soundly without it; Error when the journal could not be read or rolled
// back (reported).
VPackJournalState VPackRecoverStorage(VPackStorage* storage, const char* who);
// Removes the torn journal of the package in `storage`, which has read soundly without it,
// and says so under `who`. False, reported, when it could not be removed.
bool VPackDropTornJournal(VPackStorage* storage, const char* who);

// Opens the package `path` for reading in `storage` and lays its journal over it when the
// journal names it: the stream then reads as the package was before the unfinished edit.
// A journal that does not name it is reported under `who` and left alone. False when the
// file cannot be opened (nothing is reported then).
bool VPackOpenForReading(VPackStorage* storage, const char* path, const char* who);

// What VPackRecover found and did.
enum class VPackRecovery {
    Nothing,     // no journal
    RolledBack,  // the journal named the package: the unfinished edit was undone
    DroppedTorn, // a torn journal was removed: the package reads soundly without it
    Kept,        // a journal that does not name the package, or a torn one of a package that
                 // does not read without it: left in place (reported)
    Discarded,   // such a journal, removed on request
};

// Recovers the package at `path` (joined to the base directory, links resolved) as an
// editor would at open, under the editing lock; for vpack recover and check. With
// `discard`, a journal that is not applied is removed instead of kept. True with Nothing at
// once when no journal is there. False, reported, when the package beside a journal is
// missing or no regular file, cannot be opened for editing (another program is changing it,
// it is read only), or the journal could not be dealt with.
bool VPackRecover(const char* path, bool scrambled, bool discard, VPackRecovery* outcome);

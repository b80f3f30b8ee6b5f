// A file written whole, then put in place in one step: a temporary of a unique name beside
// the target (created new, never through a link) is synced, given the replaced file's mode and
// owner, renamed over it, and the folder synced. Readers see the old file or the new, never a
// torn one; a failed write leaves the target as it was. Devices and FIFOs are written in place;
// other hard links of a replaced file keep the old content (counted, not followed). Results
// only, the reason in LastError; nothing is logged. One thread per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "include/vfilefailure.h"

enum : uint32_t {
    VATOMIC_FORCE = 0x01, // allow replacing a file without write permission
    // One writer of the target at a time: Begin is refused (Locked) while a live process holds
    // another temporary of the same name pattern for the target, and a target that did not
    // exist at Begin is not replaced when it appears meanwhile (Commit fails with Exists).
    VATOMIC_EXCLUSIVE = 0x02,
};

class VAtomicFile {
public:
    VAtomicFile() = default;
    ~VAtomicFile(); // removes an uncommitted temporary
    VAtomicFile(const VAtomicFile&) = delete;
    VAtomicFile& operator=(const VAtomicFile&) = delete;

    // Starts writing `path` (engine path: narrow, code page 936, '\' or '/'). A symbolic link
    // is resolved once: its file is replaced and the link stays a link. Creates the temporary
    // ".NAME.tmp-PID-RANDOM" in the target's folder, or for a target that is not a regular file
    // opens the target itself. False with LastError: NoPermission for a target without a write
    // bit for this user (by its mode bits, also for root) unless VATOMIC_FORCE, or when the
    // folder refuses; NotRegularFile for a folder or a socket; NotFound for a missing folder;
    // Locked under VATOMIC_EXCLUSIVE; NameTooLong, BadName (not convertible), or the system's
    // reason for the create. Temporaries of the same target left by processes that ended
    // (a kill before the rename) are removed first.
    bool Begin(const char* path, uint32_t flags = 0);
    // Begin with the temporary named ".NAME" + mark + "PID-RANDOM" + suffix, for callers whose
    // temporaries must be told apart by name (TempOwner) or carry an extension.
    bool Begin(const char* path, uint32_t flags, const char* mark, const char* suffix);
    // Writes in place into an open stream that stays the caller's (standard output): Commit
    // flushes it, Discard leaves it. InPlace() is then true.
    bool BeginStream(std::FILE* stream);

    bool Write(const void* data, size_t size); // false with LastError once a write failed
    std::FILE* Stream(); // for writers that print; their errors are seen at Commit; null if idle
    // Flushes and syncs the file, copies the mode and owner (and group) of the file it
    // replaces, renames it into place and syncs the folder. False with LastError (DiskFull,
    // WriteError, ...) when the bytes could not be written whole or the rename failed: the
    // target is then as it was (in place: it holds what was written) and the temporary is
    // gone. A failed sync of the folder after the rename is also false, the new file in place.
    bool Commit();
    void Discard(); // removes the temporary (an in-place write cannot be taken back)

    const VFileError& LastError() const { return error_; }
    // The target is not a regular file (device, FIFO, a caller's stream): written in place,
    // never replaced.
    bool InPlace() const { return inPlace_; }
    // Hard links of the replaced file that keep the old content (0 normally): a link is a
    // name of the old file, and the rename gives only this name the new one.
    uint32_t OtherLinks() const { return otherLinks_; }
    // Begin refused the target for its mode bits alone (VATOMIC_FORCE would replace it).
    bool ReadOnly() const { return readOnly_; }
    // The engine paths of the file that is replaced (the file a link names) and of the
    // temporary (the target itself when in place); "" when idle. A caller may write the
    // temporary by its path before Commit (Commit syncs the file, whoever wrote it).
    const char* TargetPath() const { return target_; }
    const char* TempPath() const { return temp_; }

    // The process id in a temporary's file name made by Begin for a target named `targetName`
    // (the last component) with `mark` and `suffix`; -1 when the name is not such a temporary.
    static int64_t TempOwner(const char* fileName, const char* targetName, const char* mark,
                             const char* suffix);

private:
    bool Fail(VFileFailure failure, int err);
    bool OpenTarget(uint32_t flags, const char* folder, const char* mark, const char* suffix);
    bool CreateTemp(const char* folder, const char* mark, const char* suffix, bool newFile);
    bool CreateTempFile(const char* folder, const char* mark, const char* suffix, bool newFile);
    // Whether another live process holds a temporary of the target (VATOMIC_EXCLUSIVE); with
    // removeStale, those of processes that ended are removed on the way.
    bool ScanTemps(const char* mark, const char* suffix, bool removeStale) const;
    bool CopyOwnerAndMode();

    std::FILE* stream_ = nullptr;
    int folder_ = -1;       // the target's folder, for the create, rename and sync
    bool active_ = false;   // begun and neither committed nor discarded
    bool ownStream_ = true; // false for BeginStream
    bool inPlace_ = false;
    bool replaces_ = false;  // an old file is replaced (mode and owner copied from it)
    bool noReplace_ = false; // exclusive, and the target was missing at Begin
    bool readOnly_ = false;
    uint32_t flags_ = 0;
    uint32_t otherLinks_ = 0;
    uint32_t mode_ = 0; // of the replaced file
    uint32_t uid_ = 0;
    uint32_t gid_ = 0;
    VFileError error_;
    std::unique_ptr<char[]> buffer_; // the temporary's stream buffer, freed once it is closed
    char target_[1024] = {};         // engine paths, for the caller
    char temp_[1024] = {};
    char targetName_[256] = {}; // system names (UTF-8) inside the folder
    char tempName_[256] = {};
};

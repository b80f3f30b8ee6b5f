// Split package storage: one logical byte stream kept in the package file (the main file, up
// to MAX_MAIN_FILE_SIZE bytes) and, beyond that, in a part file with the extension ".pkx".
// Invariant: whenever the part file exists, a package written here has a main file of exactly
// MAX_MAIN_FILE_SIZE bytes. The storage owns both streams and takes no thread lock: its
// package serializes every seek-and-read pair, and positional reads (ReadAt) need none once
// the writes are flushed. Opened for editing it holds the editing lock
// (an exclusive advisory lock, without waiting) on both files until Close, so that one
// program at a time changes a package; opens for reading take no lock and create nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "include/vfilefailure.h"
#include "include/vfilemodule.h"
#include "include/vfilesys.h"

constexpr int64_t MAX_MAIN_FILE_SIZE = 0x7FFFFF00; // 2 GiB less 256 bytes
constexpr uint32_t VPACK_CHUNK_SIZE = 1048576;     // largest single transfer
constexpr uint32_t VPACK_STALL_TIMEOUT = 120000;   // ms without progress before giving up

// Result of taking the editing lock.
enum class VPackLockResult {
    Taken,  // the file is ours to change until it is closed or released
    Busy,   // another program (or another open in this process) is changing it
    Failed, // the file cannot be opened (or locked) at all
};

class VPackStorage {
public:
    VPackStorage();
    ~VPackStorage() = default; // the owner calls Close first
    VPackStorage(const VPackStorage&) = delete;
    VPackStorage& operator=(const VPackStorage&) = delete;

    // Closes what is open, then opens `path` with a C-library mode ("wb"/"w+b" create,
    // "r+b" edit, "rb" read only). The links `path` ends in are resolved first: GetPath and
    // the part file name the real file. False when the file cannot be opened (a folder, FIFO,
    // device or socket is refused at once in the reading modes) or when its ".pkx" form would
    // not fit in 259 characters (then the storage is closed); LastError tells why.
    bool Open(const char* path, const char* mode);
    // Lays `count` saved bytes (VMemAlloc, now owned) over the stream from `offset`, which
    // then ends after them: a reader sees the package as it was before an unfinished edit
    // (vpackjournal.h, VPackOpenForReading). Until Close; for a storage open for reading.
    void LayOver(uint8_t* bytes, uint32_t offset, uint32_t count);
    // Closes what is open, then opens `path` for editing ("r+b") under the editing lock; with
    // `create` the file is made when missing and emptied once the lock is taken ("w+b").
    // Links are resolved as in Open, once, before the lock; the existing file is then opened
    // without following a link. Busy when another open holds the lock (nothing is changed),
    // Failed when the file cannot be opened or its ".pkx" form would not fit.
    VPackLockResult OpenLocked(const char* path, bool create);
    // Opens the existing part file when `size` reaches MAX_MAIN_FILE_SIZE (true and nothing
    // else below it), under the editing lock when the main file holds it. False when it is
    // missing, cannot be opened or is locked by another program; nothing is created. A write
    // that crosses the boundary creates the part file (in the editing modes only).
    bool OpenPartFile(int64_t size);
    // Closes both files. False when buffered data could not be written (the files are
    // closed all the same).
    bool Close();

    // Transfer elemSize * count bytes at the logical position; return the bytes moved.
    uint32_t Read(void* buffer, uint32_t elemSize, uint32_t count);
    uint32_t Write(const void* buffer, uint32_t elemSize, uint32_t count);
    // origin 0 start, 1 position, 2 end. With a part file the target is clamped to the
    // stream; without one the main file's own rules apply.
    void Seek(int64_t offset, int origin);
    // Reads n bytes at `offset` of the stream without moving its position (fewer past the
    // end; returns the bytes read, the reason of a refused read in *error when asked). The read of
    // the packages' readers: calls may overlap one another, though not a Write, Seek or Read. The
    // first after a Write flushes it, which its callers keep to one thread at a time
    // (HasUnflushedWrites).
    uint32_t ReadAt(int64_t offset, void* buffer, uint32_t n, VFileError* error = nullptr);
    // True from a Write until the Flush after it (which ReadAt does when needed).
    bool HasUnflushedWrites() const { return unflushed_.load(std::memory_order_acquire); }
    uint32_t Tell() const { return static_cast<uint32_t>(position_); }
    // Sets the logical length; at or below MAX_MAIN_FILE_SIZE the part file is deleted.
    // False when the length could not be set.
    bool SetLength(uint32_t length);
    // Writes buffered data through to the files; false when that failed.
    bool Flush();
    // Flush, then makes the files' contents durable on the device; false when that failed.
    bool Sync();

    bool IsOpen() const { return mainFile_ != nullptr; }
    bool IsLocked() const { return locked_; }
    bool HasPartFile() const { return partFile_ != nullptr; }
    int64_t GetLength() const {
        return overlay_ ? int64_t(overlayOffset_) + overlayCount_ : mainSize_ + partSize_;
    }
    int64_t GetMainSize() const { return mainSize_; }
    int64_t GetPartSize() const { return partSize_; }
    const char* GetPath() const { return path_; } // the real file's, links resolved
    const char* GetPartPath() const { return partPath_; }
    // The same in the system's form, converted once at Open.
    const VSysPath& GetSysPath() const { return sysPath_; }
    const VSysPath& GetSysPartPath() const { return sysPartPath_; }
    // True once a write came up short or the length could not be set since Open; the
    // package's Close reports it.
    bool HadWriteError() const { return writeError_; }
    // Why the last open, transfer, length change, flush or close that failed did (None after
    // an Open that succeeded and nothing since); ReadAt reports to its caller instead.
    VFileError LastError() const { return lastError_; }

    // The part-file path of `path` (extension replaced by ".pkx", or ".pkx" appended) in
    // `out` (260 bytes). False when it would not fit in 259 characters.
    static bool MakePartPath(const char* path, char* out);

private:
    // Sets the four paths from `path`: its links resolved, the part's by MakePartPath, each
    // converted to the system's form once. False, with lastError_, when one does not fit.
    bool SetPaths(const char* path);
    // Takes `file` (null: false) as the main file opened with `mode`.
    bool Adopt(std::FILE* file, const char* mode);
    bool CreatePartFile();
    bool AdoptPartFile(std::FILE* file);
    // Read with a journal laid over the main file.
    uint32_t ReadOverlaid(uint8_t* buffer, uint32_t n);

    char path_[MAX_PATH_LEN];
    char partPath_[MAX_PATH_LEN];
    VSysPath sysPath_;
    VSysPath sysPartPath_;
    char mode_[32];
    std::FILE* mainFile_;
    std::FILE* partFile_;
    int64_t mainSize_;
    int64_t partSize_;
    int64_t position_;
    // The stream stands at position_ just after a complete write: a seek to position_ is
    // left out, so that appends one after another reach the file in the stream's buffer.
    bool afterWrite_;
    std::atomic<bool> unflushed_; // written since the last Flush: ReadAt flushes first
    bool writeError_;
    bool locked_;
    VFileError lastError_;
    uint8_t* overlay_; // the journal's saved bytes, owned (VMemAlloc); null without one
    uint32_t overlayOffset_;
    uint32_t overlayCount_;
};

// The editing lock on a package file held apart from any open package. vpack compact holds
// it on the package it made while renaming it into place, so that no editor opens the new
// file before it is complete. Released by Release or the destructor.
class VPackLock {
public:
    VPackLock();
    ~VPackLock();
    VPackLock(const VPackLock&) = delete;
    VPackLock& operator=(const VPackLock&) = delete;

    // Takes the editing lock on `path` (released first if held). Busy when another open
    // holds it, Failed when the file cannot be opened or locked; both are reported.
    VPackLockResult Acquire(const char* path);
    void Release();

private:
    std::FILE* file_;
};

// Move `size` bytes between `buffer` and `file` at its position in chunks of at most 1 MiB.
// A short chunk is retried in halves from where it started; ReadChunked stops at once at the
// end of the file. A device that makes no progress for the stall timeout is given up on with
// the "Read ERROR"/"Write ERROR" message; a refusal that will not pass (a folder, a full
// disk) at once. Return the bytes moved (0 for a null file or buffer, or when the position
// cannot be had), the reason of a short transfer in *error when asked.
uint32_t ReadChunked(void* buffer, uint32_t size, std::FILE* file, VFileError* error = nullptr);
uint32_t WriteChunked(const void* buffer, uint32_t size, std::FILE* file,
                      VFileError* error = nullptr);

// The stall timeout of the chunked transfers in ms (VPACK_STALL_TIMEOUT by default).
void VPackSetStallTimeout(uint32_t ms);
uint32_t VPackGetStallTimeout();

// Test hook of the chunked writes, process-wide, for tests on one thread. A full disk: only
// `spareBytes` more bytes may extend files, a write past the end then comes up short (bytes
// within a file are still overwritten); negative: no limit. A failing device: after `writes`
// more write calls every one moves nothing; negative: never. (-1, -1) switches both off.
void VPackSetWriteFaults(int64_t spareBytes, int64_t writes);

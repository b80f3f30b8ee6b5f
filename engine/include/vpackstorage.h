// Split package storage: one logical byte stream kept in the package file (the main file, up
// to MAX_MAIN_FILE_SIZE bytes) and, beyond that, in a part file with the extension ".pkx".
// Invariant: whenever the part file exists, a package written here has a main file of exactly
// MAX_MAIN_FILE_SIZE bytes. The storage owns both streams and takes no lock: its package
// serializes every seek-and-read pair.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int64_t MAX_MAIN_FILE_SIZE = 0x7FFFFF00; // 2 GiB less 256 bytes
constexpr uint32_t VPACK_CHUNK_SIZE = 1048576;     // largest single transfer
constexpr uint32_t VPACK_STALL_TIMEOUT = 120000;   // ms without progress before giving up

class VPackStorage {
public:
    VPackStorage();
    ~VPackStorage() = default; // the owner calls Close first
    VPackStorage(const VPackStorage&) = delete;
    VPackStorage& operator=(const VPackStorage&) = delete;

    // Closes what is open, then opens `path` with a C-library mode ("wb"/"w+b" create,
    // "r+b" edit, "rb" read only). False when the file cannot be opened or when its ".pkx"
    // form would not fit in 259 characters (then the storage is closed).
    bool Open(const char* path, const char* mode);
    // Opens the part file when `size` reaches MAX_MAIN_FILE_SIZE (true and nothing else
    // below it). In "r+b" mode a missing part file is created. False when it cannot be had.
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
    uint32_t Tell() const { return static_cast<uint32_t>(position_); }
    // Sets the logical length; at or below MAX_MAIN_FILE_SIZE the part file is deleted.
    // False when the length could not be set.
    bool SetLength(uint32_t length);
    // Writes buffered data through to the files; false when that failed.
    bool Flush();

    bool IsOpen() const { return mainFile_ != nullptr; }
    bool HasPartFile() const { return partFile_ != nullptr; }
    int64_t GetLength() const { return mainSize_ + partSize_; }
    int64_t GetMainSize() const { return mainSize_; }
    int64_t GetPartSize() const { return partSize_; }
    const char* GetPath() const { return path_; }
    const char* GetPartPath() const { return partPath_; }
    // True once a write came up short or the length could not be set since Open; the
    // package's Close reports it.
    bool HadWriteError() const { return writeError_; }

    // The part-file path of `path` (extension replaced by ".pkx", or ".pkx" appended) in
    // `out` (260 bytes). False when it would not fit in 259 characters.
    static bool MakePartPath(const char* path, char* out);

private:
    char path_[260];
    char partPath_[260];
    char mode_[32];
    std::FILE* mainFile_;
    std::FILE* partFile_;
    int64_t mainSize_;
    int64_t partSize_;
    int64_t position_;
    bool writeError_;
};

// Move `size` bytes between `buffer` and `file` at its position in chunks of at most 1 MiB.
// A short chunk is retried in halves from where it started; ReadChunked stops at once at the
// end of the file. A device that makes no progress for the stall timeout is given up on with
// the "Read ERROR"/"Write ERROR" message. Return the bytes moved (0 for a null file or
// buffer, or when the position cannot be had).
uint32_t ReadChunked(void* buffer, uint32_t size, std::FILE* file);
uint32_t WriteChunked(const void* buffer, uint32_t size, std::FILE* file);

// The stall timeout of the chunked transfers in ms (VPACK_STALL_TIMEOUT by default).
void VPackSetStallTimeout(uint32_t ms);
uint32_t VPackGetStallTimeout();

// Test hook of the chunked writes, process-wide, for tests on one thread. A full disk: only
// `spareBytes` more bytes may extend files, a write past the end then comes up short (bytes
// within a file are still overwritten); negative: no limit. A failing device: after `writes`
// more write calls every one moves nothing; negative: never. (-1, -1) switches both off.
void VPackSetWriteFaults(int64_t spareBytes, int64_t writes);

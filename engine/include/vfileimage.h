// VFileImage: a read-only file held whole in memory, from the package that serves its name or
// else from the disk, read through the VFile interface. It owns the bytes of a disk file and
// borrows a package's SHAREDFILE record until Close (close it before that package).
// 0 <= position <= length always. One thread at a time.
#pragma once

#include <cstdint>

#include "include/vfile.h"

struct SHAREDFILE;

class VFileImage : public VFile {
public:
    VFileImage();
    ~VFileImage() override; // runs Close

    using VFile::Open; // the folder-and-path form
    // Loads the file (Init) and positions after its header. False when it cannot be loaded,
    // flags lack VF_READ (NoPermission; the bytes stay until Close) or the file is empty.
    bool Open(const char* path, int32_t flags) override;
    bool Close() override; // Release, position 0, file name emptied; true
    // Copies min(count, bytes left); false when nothing is left and count was not 0.
    bool Read(void* buffer, int32_t count, int32_t& bytesRead) override;
    bool Write(const void* buffer, int32_t count, int32_t& bytesWritten) override; // false
    // A line up to CR, LF, CR LF or the end of the data; line end removed, length =
    // characters + 1. False at the end. A line longer than size - 1 comes in pieces.
    bool ReadLine(char* buffer, int32_t size, int32_t& length) override;
    using VFile::ReadString;                            // the zero-terminated form, over Read
    bool ReadString(VString& str) override;             // counted; false when the data ends early
    bool WriteLine(const char* text) override;          // false
    bool WriteString(const VString& str) override;      // false
    int32_t Tell() override;                            // position
    bool Seek(int32_t offset, int32_t origin) override; // clamped to [0, length]; false for
                                                        // an origin other than 0, 1, 2
    bool Rewind() override;                             // true
    int32_t GetLength() override;                       // length, the header included

    // Loads the bytes of path: from the package serving its base-relative name, else from the
    // disk (tempBuffer: into the temporary-memory arena). False, with a message except for
    // names holding "Textures" or "Tex_", when the file cannot be opened (a folder, FIFO,
    // device or socket is refused at once: NotRegularFile); false for an empty file (Empty),
    // a file too large for memory (OutOfMemory) or a path longer than 259 characters
    // (NameTooLong). LastError tells why.
    bool Init(const char* path, bool tempBuffer);
    void Release(); // gives the bytes back to their owner

    const uint8_t* GetData() const { return data_; } // null while nothing is loaded
    // Hands the bytes of a file read from the disk into the general allocator to the caller,
    // who frees them with VMemFree, and leaves the image empty as Release does; null, the
    // image unchanged, for a package's bytes, bytes in the temporary-memory arena or none.
    uint8_t* TakeData();

private:
    VFilePackBase* package_; // the package the bytes came from, null for the disk
    uint8_t* data_;
    int32_t position_;
    int32_t length_;
    SHAREDFILE* sharedFile_; // the package's record of the bytes
    bool tempBuffer_;        // disk bytes from the arena rather than the general allocator
};

// VFile: a disk file over a C stream with a base-relative name, an optional four-byte type
// header ("MOXT" text, "MOXB" binary) and line and string reading. Its virtual operations are
// the one file interface of the engine; VFileImage implements them over memory. The object
// owns its stream and closes it when destroyed. The object keeps the reason of its last
// failure (LastError) until the next Open. One thread at a time; nothing is locked.
#pragma once

#include <cstdint>
#include <cstdio>

#include "include/vfilefailure.h"
#include "include/vfilemodule.h"

enum : int32_t {
    VF_READ = 0x01,        // mode letter r
    VF_WRITE = 0x02,       // mode letter w: create or truncate
    VF_APPEND = 0x04,      // mode letter a
    VF_TEXT = 0x08,        // mode letter t (else b); after a read open: no binary header
    VF_BINARY = 0x10,      // after a read open: the file starts with "MOXB"
    VF_NO_HEADER = 0x20,   // writing: no type header
    VF_TEMP_BUFFER = 0x40, // file image: bytes from the temporary-memory arena
};

class VFile {
public:
    VFile();
    virtual ~VFile(); // runs Close

    // Full path by VMakeFullPathIn, then the two-argument Open of the actual class.
    bool Open(const char* folder, const char* path, int32_t flags);
    // Opens path as given (relative to the current directory). Writing puts the header
    // first unless VF_NO_HEADER; appending writes none; reading probes it and sets VF_BINARY
    // or VF_TEXT. False when the stream cannot be opened or the path exceeds 259 characters;
    // nothing is reported, LastError tells why. Reading opens only a regular file: a folder,
    // FIFO, device or socket is refused at once (NotRegularFile).
    virtual bool Open(const char* path, int32_t flags);
    virtual bool Close(); // true; a write the system failed then is kept in LastError
    // Reads up to count bytes; bytesRead gets the number. True, also at the end (0 bytes);
    // false only while closed. Write likewise. A transfer the system failed keeps its reason
    // in LastError; callers compare the counts.
    virtual bool Read(void* buffer, int32_t count, int32_t& bytesRead);
    virtual bool Write(const void* buffer, int32_t count, int32_t& bytesWritten); // true
    // Reads a line of at most size - 1 characters (longer lines come in pieces) up to and
    // without its line feed (at most two of CR/LF removed); length = characters + 1. False
    // at the end and for a size below 2.
    virtual bool ReadLine(char* buffer, int32_t size, int32_t& length);
    // A counted string: 32-bit little-endian length, then the bytes. False when the data
    // ends early (str unchanged) or no buffer can be had.
    virtual bool ReadString(VString& str);
    // A zero-terminated string; length = characters + 1. False when it does not fit in size
    // bytes or the data ends before the zero byte (buffer then terminated, length unset).
    virtual bool ReadString(char* buffer, int32_t size, int32_t& length);
    virtual bool WriteLine(const char* text);          // text and "\n"; false on a write error
    virtual bool WriteString(const VString& str);      // length word, then characters; true
    virtual int32_t Tell();                            // current position, -1 when closed
    virtual bool Seek(int32_t offset, int32_t origin); // 0/1/2 from start/current/end
    virtual bool Rewind();                             // to position 0; true
    virtual int32_t GetLength();                       // bytes with the header; 0 closed
    bool Flush(); // true; a failed write of the buffer is kept in LastError

    const char* GetFileName() const { return fileName_; }
    const char* GetRelativeName() const { return relativeName_; }
    int32_t GetFlags() const { return flags_; }
    uint32_t GetTimeStamp() const { return timeStamp_; } // modification time, low 32 bits
    bool IsOpen() const { return isOpen_; }
    // Why the last operation that failed did (None since Open when nothing failed), with the
    // system's errno where there was one.
    VFileError LastError() const { return lastError_; }

    VFile(const VFile&) = delete;
    VFile& operator=(const VFile&) = delete;

protected:
    // Takes path as fileName and its base-relative form as relativeName. False (both emptied,
    // LastError BadName or NameTooLong) for a null path or one longer than 259 characters: a
    // cut name would open another file.
    bool SetNames(const char* path);
    void SetError(VFileFailure failure, int sysErrno = 0) { lastError_ = {failure, sysErrno}; }
    // Reads the type header through Read and sets flags to openFlags with VF_BINARY after
    // "MOXB", else VF_TEXT; goes back to the start unless a header was read.
    void ReadTypeHeader(int32_t openFlags);

    std::FILE* stream_;
    char fileName_[MAX_PATH_LEN];     // the path as given to Open
    char relativeName_[MAX_PATH_LEN]; // the same, relative to the base directory
    int32_t flags_;
    uint32_t timeStamp_;
    bool isOpen_;
    VFileError lastError_;
};

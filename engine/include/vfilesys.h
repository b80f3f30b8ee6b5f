// Files of the operating system, for callers above the engine that write or measure a
// file themselves. Paths are narrow text in the engine's code page with '\' or '/' as
// separator; every call turns them into '/'-separated UTF-8 for the system. A path that cannot
// be converted (a character the code page lacks, or too long) fails as a missing file does.
// Nothing is reported; results only, and the reason in *error where a call takes one (null:
// not wanted). Every call may run on any thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include "include/vfilefailure.h"

struct VSysFileInfo {
    int64_t size;       // bytes
    int64_t modTime;    // last modification, seconds since 1970-01-01 UTC
    int64_t changeTime; // last change of contents or status, ns since 1970-01-01 UTC
    uint64_t device;    // device and inode together name one file, whatever its path
    uint64_t inode;
    bool isDirectory; // a directory rather than a file
    bool isRegular;   // a regular file (not a directory, FIFO, device or socket)
};

// A path in the system's form ('/'-separated UTF-8), converted once for the many calls made on
// one file (a package's main and part files and its journal); the calls below that take one
// do no conversion of their own.
struct VSysPath {
    char text[1024]; // 259 code-page bytes take at most 3 UTF-8 bytes per 2
};
// The system form of `path` in *out; false (out empty) when it cannot be converted.
bool VSysMakePath(const char* path, VSysPath* out);

// Opens a stream with a C mode text ("rb", "wt", "a+b", ...); null when it cannot be opened.
// A mode that reads an existing file ("r", "rb", "r+b", ...) opens only a regular file: a
// folder, FIFO, device or socket is refused at once with NotRegularFile (errno EISDIR for a
// folder, 0 otherwise), and a FIFO never waits for a writer. Writing modes take any file.
std::FILE* VSysOpenFile(const char* path, const char* mode, VFileError* error = nullptr);
std::FILE* VSysOpenFile(const VSysPath& path, const char* mode, VFileError* error = nullptr);
// Status of a path (a directory included); false when it does not exist.
bool VSysPathInfo(const char* path, VSysFileInfo* info);
bool VSysPathInfo(const VSysPath& path, VSysFileInfo* info);
// Status of an open stream (any stream, however it was opened); false when the system
// cannot tell.
bool VSysStreamInfo(std::FILE* stream, VSysFileInfo* info);
bool VSysRemoveFile(const char* path); // false when nothing was removed
bool VSysRemoveFile(const VSysPath& path);
bool VSysRenameFile(const char* from, const char* to); // replaces to; false on failure
// Writes a file's bytes through to the device (the file at path, however it was written);
// false when it cannot be opened or synced.
bool VSysSyncFile(const char* path);
bool VSysSyncFolderOf(const char* path); // writes the folder holding path through
bool VSysSyncFolderOf(const VSysPath& path);

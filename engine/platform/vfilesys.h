// Files and directories of the operating system. Paths are narrow text in the engine's code
// page with '\' or '/' as separator; every call turns them into '/'-separated UTF-8 for the
// system, and the current directory comes back in the code page. A path that cannot be
// converted (a character the code page lacks, or too long) fails as a missing file does.
// Nothing is reported; results only. Every call may run on any thread.
#pragma once

#include <cstdint>
#include <cstdio>

struct VSysFileInfo {
    int64_t size;     // bytes
    int64_t modTime;  // last modification, seconds since 1970-01-01 UTC
    bool isDirectory; // a directory rather than a file
};

// Opens a stream with a C mode text ("rb", "wt", "a+b", ...); null when it cannot be opened.
std::FILE* VSysOpenFile(const char* path, const char* mode);
// Status of an open stream; false when the system cannot tell.
bool VSysStreamInfo(std::FILE* stream, VSysFileInfo* info);
// Status of a path (a directory included); false when it does not exist.
bool VSysPathInfo(const char* path, VSysFileInfo* info);
bool VSysPathExists(const char* path);  // true for a file or a directory
bool VSysIsDirectory(const char* path); // true only for an existing directory
// Creates one directory; true when it was created, false when it exists already, its parent
// is missing or the system refuses.
bool VSysMakeDir(const char* path);
// The process's current directory in the code page, in out (size bytes, terminated); false
// when it cannot be read, converted or does not fit (out is then empty).
bool VSysCurrentDir(char* out, uint32_t size);
bool VSysRemoveFile(const char* path);                        // false when nothing was removed
bool VSysRenameFile(const char* from, const char* to);        // replaces to; false on failure
bool VSysTruncateFile(std::FILE* stream, int64_t length);     // flushes first; false on failure
bool VSysSeek(std::FILE* stream, int64_t offset, int origin); // origin 0/1/2: set/cur/end
int64_t VSysTell(std::FILE* stream);                          // -1 on failure
int VSysFileNumber(std::FILE* stream);                        // the descriptor, -1 for none

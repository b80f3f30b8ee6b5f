// Files and directories of the operating system, the engine's side: the calls of
// include/vfilesys.h and those only the engine uses (streams, directories, the current
// directory). Paths as there: narrow text in the engine's code page, turned into
// '/'-separated UTF-8 for the system, and the current directory comes back in the code page.
// Nothing is reported; results only, and the reason in *error where a call takes one (null:
// not wanted). Every call may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "include/vfilesys.h"

// A code-page path of 259 bytes needs at most 3 UTF-8 bytes per 2 of its own; the system's
// own limit is larger, so this size never cuts a path the engine can hold.
constexpr size_t kVSysPathSize = 1024;
// The system form of an engine path, in out: UTF-8 with '/' separators. False when it cannot
// be converted or does not fit.
bool VSysToSystemPath(const char* path, char* out, size_t size);
static_assert(sizeof(VSysPath::text) == kVSysPathSize);
// Follows the symbolic links that `path` (system form, `size` bytes) ends in, so that it names
// the file they lead to, which need not exist. Links in the folders before it stay. False
// with *err (ELOOP, ENAMETOOLONG, or readlink's errno) when that cannot be done.
bool VSysResolveLinks(char* path, size_t size, int* err);
bool VSysResolveLinks(VSysPath* path); // the same in place; false when it cannot be done

bool VSysPathExists(const char* path);  // true for a file or a directory
bool VSysIsDirectory(const char* path); // true only for an existing directory
// Creates one directory; true when it was created, false when it exists already, its parent
// is missing or the system refuses.
bool VSysMakeDir(const char* path);
// The process's current directory in the code page, in out (size bytes, terminated); false
// when it cannot be read, converted or does not fit (out is then empty).
bool VSysCurrentDir(char* out, uint32_t size);
// Flushes first; false on failure.
bool VSysTruncateFile(std::FILE* stream, int64_t length, VFileError* error = nullptr);
bool VSysSeek(std::FILE* stream, int64_t offset, int origin); // origin 0/1/2: set/cur/end
int64_t VSysTell(std::FILE* stream);                          // -1 on failure
int VSysFileNumber(std::FILE* stream);                        // the descriptor, -1 for none
// Reads up to `size` bytes at `offset` of the stream's file with a positional read, leaving
// the stream's position and buffer as they are, so that several threads may read one stream
// at once. Bytes still in the stream's output buffer are not seen. Returns the bytes read
// (fewer at the end of the file), or -1 when the system refused the read.
int64_t VSysReadAt(std::FILE* stream, int64_t offset, void* buffer, uint32_t size,
                   VFileError* error = nullptr);
// fread and fwrite of `size` bytes at the stream's position; the bytes moved. When fewer
// moved because the system failed the transfer (not at the end of a file), *error gets why.
size_t VSysReadStream(std::FILE* stream, void* buffer, size_t size, VFileError* error = nullptr);
size_t VSysWriteStream(std::FILE* stream, const void* buffer, size_t size,
                       VFileError* error = nullptr);
// fflush and fclose, with the reason of a failed write of the buffer in *error (the stream
// is closed all the same).
bool VSysFlushStream(std::FILE* stream, VFileError* error = nullptr);
bool VSysCloseStream(std::FILE* stream, VFileError* error = nullptr);
// Whether a transfer the system refused with sysErrno may succeed when tried again (an
// interrupted or busy device, a short-lived lack of memory, an I/O error that may pass; 0,
// no errno at all, counts as such). A folder, a bad descriptor or a full disk stay as they
// are: their transfers are given up at once.
bool VSysErrorIsTransient(int sysErrno);

// Files edited in place. A lock is an exclusive advisory lock (flock) on the stream's open
// file, taken without waiting and held until the stream is closed; it belongs to that open,
// so a second open of the same file conflicts also within one process, and it goes with a
// process that dies.
enum VSysLockResult { VSYS_LOCK_TAKEN, VSYS_LOCK_BUSY, VSYS_LOCK_FAILED };
// Opens a file for reading and writing, creating it when missing and never truncating it;
// null when it cannot be opened.
std::FILE* VSysOpenOrCreateFile(const VSysPath& path, VFileError* error = nullptr);
// BUSY: another open holds it; FAILED with the reason in *error.
VSysLockResult VSysLockStream(std::FILE* stream, VFileError* error = nullptr);
bool VSysIsSameFile(std::FILE* stream, const VSysPath& path); // path names its file now
// Files that must never be reached through a link (the rollback journal, a package being
// rolled back). VSysOpenNoFollow opens an existing regular file ("rb" or, with `write`,
// "r+b"); null for a link, a missing file, or anything but a regular file (the reason in
// *error as for VSysOpenFile; a link gives ELOOP). VSysCreateNew
// creates a file that did not exist ("wb"); null when anything has the name, a link (even
// a dangling one) included.
std::FILE* VSysOpenNoFollow(const VSysPath& path, bool write, VFileError* error = nullptr);
std::FILE* VSysCreateNew(const VSysPath& path);
// The user who owns what `path` names, a link itself rather than what it leads to, in
// *owner, and whether it is a link in *isLink; false when there is nothing of that name.
bool VSysPathOwner(const VSysPath& path, uint32_t* owner, bool* isLink);
// Flushes and writes through to the device.
bool VSysSyncStream(std::FILE* stream, VFileError* error = nullptr);

// Files made beside others, by folder descriptor. Creates a new file in `folder` named
// "." + name + mark + "PID-RANDOM" + suffix (name cut at a character's end when the whole would
// not fit one component), never through an existing name (O_CREAT|O_EXCL|O_NOFOLLOW), drawing
// a fresh name while one exists. The descriptor (O_WRONLY, close-on-exec), its name in
// tempName (size bytes), or -1 with errno set.
int VSysCreateUniqueAt(int folder, const char* name, const char* mark, const char* suffix,
                       unsigned mode, char* tempName, size_t size);
// Renames `from` to `to` in `folder` only when `to` does not exist (EEXIST otherwise, also on
// file systems without RENAME_NOREPLACE); 0 or -1 with errno set.
int VSysRenameNewAt(int folder, const char* from, const char* to);

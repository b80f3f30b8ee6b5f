// Why a file or package operation failed: a closed list of reasons, kept beside a false or
// null result by the classes that open, read and write files (VFile, VFileImage,
// VFilePackage, VAtomicFile) as their last failure, together with the system's errno where
// the system gave one (0 otherwise). The error log keeps its own wording; this is what
// callers test and what the tools show. Every function may run on any thread.
#pragma once

#include <cstdint>

enum class VFileFailure : uint8_t {
    None,           // no failure
    NotFound,       // the file or a folder on its path does not exist
    NotRegularFile, // a folder, FIFO, device or socket where a file's bytes were wanted
    NoPermission,   // the system refused access (or the file system is read-only)
    Empty,          // the file holds no bytes where some are needed
    ReadError,      // the system failed a read, or the file ended early
    WriteError,     // the system failed a write, a flush or a rename
    DiskFull,       // no space left on the device (or over a quota or size limit)
    Locked,         // another program is changing the file
    Damaged,        // the bytes are not what the format says
    OutOfMemory,    // an allocation failed
    NameTooLong,    // the path does not fit a path buffer or the system's limit
    Exists,         // a file is in the way where a new one was to be created
    BadName,        // the name cannot be converted to the system's form or is not allowed
};

struct VFileError {
    VFileFailure failure = VFileFailure::None;
    int sysErrno = 0; // the system's errno behind the failure, 0 when there was none
};

// The reason an errno stands for (a value it does not name gives `fallback`).
VFileFailure VFileFailureFromErrno(int err, VFileFailure fallback);
// A short English description of the reason ("not found", "is not a regular file", ...),
// never null, for messages where the system gave no errno.
const char* VFileFailureName(VFileFailure failure);
// The text a message shows for error: the system's own wording of sysErrno when there is
// one ("No such file or directory"), else VFileFailureName. Never null; the text is static
// or thread-local and stays valid until the next call on the same thread.
const char* VFileErrorText(const VFileError& error);

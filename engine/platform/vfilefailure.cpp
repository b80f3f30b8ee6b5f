/*
 * Sorts a system errno into a small set of failure reasons and turns a reason or a whole error
 * into text for a message. The mapping takes a fallback from the caller, because many errno values
 * do not tell whether a read or a write was refused. The text for an error uses the system's own
 * words when an errno was kept, and the fixed name of the reason when it is zero.
 */
#include "include/vfilefailure.h"

#include <cerrno>
#include <cstring>

VFileFailure VFileFailureFromErrno(int err, VFileFailure fallback) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return VFileFailure::NotFound;
    case EISDIR:
    case ENXIO:
    case ESPIPE:
        return VFileFailure::NotRegularFile;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP: // a link where O_NOFOLLOW forbids one
        return VFileFailure::NoPermission;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return VFileFailure::DiskFull;
    case ENOMEM:
        return VFileFailure::OutOfMemory;
    case ENAMETOOLONG:
        return VFileFailure::NameTooLong;
    case EEXIST:
        return VFileFailure::Exists;
    case EWOULDBLOCK:
        return VFileFailure::Locked;
    case EIO:
        // EIO fits both directions, so the caller's fallback decides: WriteError stays as it is,
        // and with another fallback the result is ReadError.
        return fallback == VFileFailure::WriteError ? fallback : VFileFailure::ReadError;
    default:
        return fallback;
    }
}

const char* VFileFailureName(VFileFailure failure) {
    switch (failure) {
    case VFileFailure::None:
        return "no failure";
    case VFileFailure::NotFound:
        return "not found";
    case VFileFailure::NotRegularFile:
        return "not a regular file";
    case VFileFailure::NoPermission:
        return "permission denied";
    case VFileFailure::Empty:
        return "the file is empty";
    case VFileFailure::ReadError:
        return "read error";
    case VFileFailure::WriteError:
        return "write error";
    case VFileFailure::DiskFull:
        return "no space left on the device";
    case VFileFailure::Locked:
        return "another program is changing it";
    case VFileFailure::Damaged:
        return "damaged";
    case VFileFailure::OutOfMemory:
        return "out of memory";
    case VFileFailure::NameTooLong:
        return "the name is too long";
    case VFileFailure::Exists:
        return "a file is in the way";
    case VFileFailure::BadName:
        return "the name cannot be used";
    }
    return "unknown failure";
}

const char* VFileErrorText(const VFileError& error) {
    if (error.sysErrno == 0) return VFileFailureName(error.failure);
    // One buffer for each thread, so threads can format errors at the same time; the same thread's
    // next call may overwrite the text returned here.
    thread_local char text[256];
    // The GNU strerror_r returns its text, which need not be the buffer.
    return strerror_r(error.sysErrno, text, sizeof text);
}

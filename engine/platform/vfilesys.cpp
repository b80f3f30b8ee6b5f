/*
 * Wraps the POSIX file calls for callers that hold paths in the engine's code page. A narrow path
 * is first converted to UTF-8 with '/' separators; the overloads that take a VSysPath start from
 * that form, in which an empty text marks a path that could not be converted. Opening with an 'r'
 * mode goes through one helper that accepts regular files only, while locks, syncs and positional
 * reads work on the descriptor beneath the stream. Where a caller passes an error pointer, errno
 * is translated into a reason right after the failed call, before another call can change it.
 */
#include "platform/vfilesys.h"

#include "include/vprocess.h"
#include "platform/vcodepage.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Keeps the reason of the errno just set by a failed call, when one is wanted.
void SetError(VFileError* error, int err, VFileFailure fallback) {
    if (error) *error = {VFileFailureFromErrno(err, fallback), err};
}

// A directory keeps EISDIR, so its message is the system's own; anything else has errno 0 and gets
// the fixed text of the reason.
void SetNotRegular(VFileError* error, bool directory) {
    if (error) *error = {VFileFailure::NotRegularFile, directory ? EISDIR : 0};
}

// Whether a C mode text writes (w, a, or the + of r+); "r+" still needs an existing file.
bool ModeWrites(const char* mode) {
    return mode[0] != 'r' || std::strchr(mode, '+') != nullptr;
}

// A mode that opens an existing file to read its bytes: only a regular file holds them. The
// descriptor is opened without blocking, so that a FIFO does not wait for a writer, and set
// to blocking again once it is known to be a file. `flags` adds open flags (O_NOFOLLOW).
std::FILE* OpenRegular(const char* sys, const char* mode, int flags, VFileError* error) {
    const bool plus = std::strchr(mode, '+') != nullptr;
    const int fd = open(sys, (plus ? O_RDWR : O_RDONLY) | flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A socket cannot be opened at all; it is still "not a regular file" to the user.
        if (errno == ENXIO || errno == EISDIR)
            SetNotRegular(error, errno == EISDIR);
        else
            SetError(error, errno, plus ? VFileFailure::WriteError : VFileFailure::ReadError);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // The error is recorded before close, which may set errno itself.
        SetError(error, errno, VFileFailure::ReadError);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        SetNotRegular(error, S_ISDIR(st.st_mode));
        close(fd);
        return nullptr;
    }
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and only
    // O_NONBLOCK is taken out. Once fdopen succeeds the stream owns the descriptor; if one of the
    // three calls fails, it is still ours to close.
    const int status = fcntl(fd, F_GETFL);
    std::FILE* stream = nullptr;
    if (status >= 0 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0) stream = fdopen(fd, mode);
    if (!stream) {
        SetError(error, errno, VFileFailure::ReadError);
        close(fd);
    }
    return stream;
}

constexpr int kMaxLinks = 40; // as the system's own limit on links in one path

void FillInfo(const struct stat& st, VSysFileInfo* info) {
    info->size = static_cast<int64_t>(st.st_size);
    info->modTime = static_cast<int64_t>(st.st_mtime);
    // Nanoseconds in one number: 2 s and 5 ns give 2000000005. The seconds are widened first so
    // that the product is formed in 64 bits. modTime above stays in whole seconds.
    info->changeTime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    info->device = static_cast<uint64_t>(st.st_dev);
    info->inode = static_cast<uint64_t>(st.st_ino);
    info->isDirectory = S_ISDIR(st.st_mode);
    info->isRegular = S_ISREG(st.st_mode);
}

uint32_t RandomWord() {
    uint32_t word = 0;
    // GRND_NONBLOCK makes the call fail instead of waiting when the system has no randomness ready
    // yet; a failed or short read goes on to the clock.
    if (getrandom(&word, sizeof word, GRND_NONBLOCK) == ssize_t(sizeof word)) return word;
    // Without the system's randomness, the clock still gives each attempt a new name.
    static std::atomic<uint32_t> counter{0};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The multiplier is odd, so different counts give different products in 32 bits, and two calls
    // that read the same clock value still get different words.
    return uint32_t(now.tv_nsec) ^ (uint32_t(now.tv_sec) << 7) ^ (++counter * 2654435761u);
}

// The length of name's first `limit` bytes or less, ending at the end of a UTF-8 character.
size_t CutAtCharacter(const char* name, size_t limit) {
    size_t length = std::strlen(name);
    if (length <= limit) return length;
    length = limit;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back until the first byte
    // left out starts one. For "a" followed by C3 A9 and limit 2, name[2] is A9, the length drops
    // to 1, name[1] is C3, and only "a" is kept.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

} // namespace

bool VSysToSystemPath(const char* path, char* out, size_t size) {
    // The separators change only after the conversion: in a double-byte code page a trail
    // byte can be '\\'.
    if (!path || !VNarrowToUtf8(path, out, size)) return false;
    // In UTF-8 the bytes of a multi-byte character are all 0x80 or above, so a '\\' found here is
    // a real separator.
    for (char* p = out; *p; ++p)
        if (*p == '\\') *p = '/';
    return true;
}

bool VSysMakePath(const char* path, VSysPath* out) {
    if (VSysToSystemPath(path, out->text, sizeof(out->text))) return true;
    // Whatever the conversion left behind is dropped; the empty text is what the VSysPath
    // overloads test for before they touch the system.
    out->text[0] = '\0';
    return false;
}

std::FILE* VSysOpenFile(const char* path, const char* mode, VFileError* error) {
    VSysPath sys;
    if (!VSysMakePath(path, &sys)) {
        if (error) *error = {VFileFailure::BadName, 0};
        return nullptr;
    }
    return VSysOpenFile(sys, mode, error);
}

std::FILE* VSysOpenFile(const VSysPath& path, const char* mode, VFileError* error) {
    if (!mode || !path.text[0]) {
        if (error) *error = {VFileFailure::BadName, 0};
        return nullptr;
    }
    // An 'r' mode needs an existing regular file. The other modes may create the file, and they
    // may also open a device for writing, so they go to fopen without the check on the type.
    if (mode[0] == 'r') return OpenRegular(path.text, mode, 0, error);
    std::FILE* stream = std::fopen(path.text, mode);
    if (!stream)
        SetError(error, errno,
                 ModeWrites(mode) ? VFileFailure::WriteError : VFileFailure::ReadError);
    return stream;
}

bool VSysStreamInfo(std::FILE* stream, VSysFileInfo* info) {
    struct stat st;
    // Asks by descriptor, so the answer is about the opened file even if its name now leads
    // elsewhere. Bytes still in the stream's buffer are not in the size.
    if (!stream || !info || fstat(fileno(stream), &st) != 0) return false;
    FillInfo(st, info);
    return true;
}

bool VSysPathInfo(const char* path, VSysFileInfo* info) {
    VSysPath sys;
    return VSysMakePath(path, &sys) && VSysPathInfo(sys, info);
}

bool VSysPathInfo(const VSysPath& path, VSysFileInfo* info) {
    struct stat st;
    // stat follows links: the data is that of the target, and a dangling link gives false.
    if (!info || !path.text[0] || stat(path.text, &st) != 0) return false;
    FillInfo(st, info);
    return true;
}

bool VSysPathExists(const char* path) {
    char sys[kVSysPathSize];
    // access follows links too, so a dangling link counts as missing.
    return VSysToSystemPath(path, sys, sizeof(sys)) && access(sys, F_OK) == 0;
}

bool VSysIsDirectory(const char* path) {
    VSysFileInfo info;
    return VSysPathInfo(path, &info) && info.isDirectory;
}

bool VSysMakeDir(const char* path) {
    char sys[kVSysPathSize];
    return VSysToSystemPath(path, sys, sizeof(sys)) && mkdir(sys, 0777) == 0;
}

bool VSysCurrentDir(char* out, uint32_t size) {
    if (!out || size == 0) return false;
    // Emptied first, so that out is a terminated string even when getcwd fails.
    out[0] = '\0';
    char sys[4096];
    return getcwd(sys, sizeof(sys)) != nullptr && VUtf8ToNarrow(sys, out, size);
}

bool VSysRemoveFile(const char* path) {
    VSysPath sys;
    return VSysMakePath(path, &sys) && VSysRemoveFile(sys);
}

bool VSysRemoveFile(const VSysPath& path) {
    // On POSIX remove also takes an empty directory, and given a link it deletes the link and
    // leaves its target.
    return path.text[0] && std::remove(path.text) == 0;
}

bool VSysRenameFile(const char* from, const char* to) {
    char sysFrom[kVSysPathSize];
    char sysTo[kVSysPathSize];
    // Both paths must convert before anything is renamed. A file already at `to` is replaced in
    // one step; a move to another file system fails.
    return VSysToSystemPath(from, sysFrom, sizeof(sysFrom)) &&
           VSysToSystemPath(to, sysTo, sizeof(sysTo)) && std::rename(sysFrom, sysTo) == 0;
}

bool VSysTruncateFile(std::FILE* stream, int64_t length, VFileError* error) {
    if (!stream || length < 0) {
        if (error) *error = {VFileFailure::WriteError, 0};
        return false;
    }
    // The flush comes first: bytes left in the buffer could otherwise be written after the cut and
    // make the file longer again. The stream's position does not move, so it may end up beyond the
    // new end.
    if (std::fflush(stream) == 0 && ftruncate(fileno(stream), static_cast<off_t>(length)) == 0)
        return true;
    SetError(error, errno, VFileFailure::WriteError);
    return false;
}

bool VSysSeek(std::FILE* stream, int64_t offset, int origin) {
    static const int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!stream || origin < 0 || origin > 2) return false;
    return fseeko(stream, static_cast<off_t>(offset), kOrigins[origin]) == 0;
}

int64_t VSysTell(std::FILE* stream) {
    return stream ? static_cast<int64_t>(ftello(stream)) : -1;
}

int VSysFileNumber(std::FILE* stream) {
    return stream ? fileno(stream) : -1;
}

int64_t VSysReadAt(std::FILE* stream, int64_t offset, void* buffer, uint32_t size,
                   VFileError* error) {
    const int fd = VSysFileNumber(stream);
    if (fd < 0 || offset < 0 || !buffer) {
        if (error) *error = {VFileFailure::ReadError, 0};
        return -1;
    }
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        // pread may deliver less than asked, so each pass continues behind what is there: with
        // size 10 and 4 bytes read, the next pass asks for 6 at offset + 4.
        const ssize_t got = pread(fd, bytes + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SetError(error, errno, VFileFailure::ReadError);
            // A failure in a later pass also gives -1, so the caller must not count on the bytes
            // earlier passes put in the buffer.
            return -1;
        }
        // The end of the file is no error: the caller sees a count below size, and *error is left
        // alone.
        if (got == 0) break;
        done += uint32_t(got);
    }
    return done;
}

size_t VSysReadStream(std::FILE* stream, void* buffer, size_t size, VFileError* error) {
    // A stream call that fails need not set errno. Cleared here, a value left by some earlier call
    // cannot be taken for the reason; with 0 the fallback is reported.
    errno = 0;
    const size_t got = std::fread(buffer, 1, size, stream);
    // A short count alone may just be the end of the file; ferror tells a failed read from it.
    if (got < size && std::ferror(stream)) SetError(error, errno, VFileFailure::ReadError);
    return got;
}

size_t VSysWriteStream(std::FILE* stream, const void* buffer, size_t size, VFileError* error) {
    errno = 0;
    const size_t put = std::fwrite(buffer, 1, size, stream);
    // Writing has no end of file, so a short count is a failure without asking ferror.
    if (put < size) SetError(error, errno, VFileFailure::WriteError);
    return put;
}

bool VSysFlushStream(std::FILE* stream, VFileError* error) {
    errno = 0;
    // A null stream falls through with errno still 0 and is reported as WriteError.
    if (stream && std::fflush(stream) == 0) return true;
    SetError(error, errno, VFileFailure::WriteError);
    return false;
}

bool VSysCloseStream(std::FILE* stream, VFileError* error) {
    errno = 0;
    // fclose gives up the stream even when it fails, so the caller must not use or close it again
    // after a false result.
    if (stream && std::fclose(stream) == 0) return true;
    SetError(error, errno, VFileFailure::WriteError);
    return false;
}

bool VSysErrorIsTransient(int sysErrno) {
    switch (sysErrno) {
    // The stream calls above clear errno before they start, so a failure that sets none arrives
    // here as 0.
    case 0:
    case EINTR:
    case EAGAIN:
    case EIO:
    case ENOMEM:
    case ENOBUFS:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

std::FILE* VSysOpenOrCreateFile(const VSysPath& path, VFileError* error) {
    if (!path.text[0]) {
        if (error) *error = {VFileFailure::BadName, 0};
        return nullptr;
    }
    // No fopen mode does this: "w+" empties an existing file and "r+" needs one. Hence open
    // without O_TRUNC, then fdopen. The umask takes its bits from 0666.
    const int fd = open(path.text, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, errno, VFileFailure::WriteError);
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "r+b");
    if (!stream) {
        SetError(error, errno, VFileFailure::WriteError);
        close(fd);
    }
    return stream;
}

VSysLockResult VSysLockStream(std::FILE* stream, VFileError* error) {
    if (!stream) {
        if (error) *error = {VFileFailure::WriteError, 0};
        return VSYS_LOCK_FAILED;
    }
    // Only files hold data to protect; a device such as /dev/full is shared by everyone.
    struct stat st;
    if (fstat(fileno(stream), &st) != 0) {
        SetError(error, errno, VFileFailure::WriteError);
        return VSYS_LOCK_FAILED;
    }
    if (!S_ISREG(st.st_mode)) return VSYS_LOCK_TAKEN;
    int result;
    do {
        result = flock(fileno(stream), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return VSYS_LOCK_TAKEN;
    // Busy is an expected answer, not an error, so *error stays untouched and the caller has to
    // look at the result.
    if (errno == EWOULDBLOCK) return VSYS_LOCK_BUSY;
    SetError(error, errno, VFileFailure::WriteError);
    return VSYS_LOCK_FAILED;
}

// An inode number is unique only within its file system, so the device is compared as well. The
// two differ when, for example, another file was renamed over the name after the open; a lock on
// the stream would then guard a file the name no longer reaches.
bool VSysIsSameFile(std::FILE* stream, const VSysPath& path) {
    struct stat opened;
    struct stat named;
    return stream && fstat(fileno(stream), &opened) == 0 && stat(path.text, &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool VSysSyncStream(std::FILE* stream, VFileError* error) {
    // The order matters: fflush hands the stream's buffer to the system, and fsync writes what the
    // system holds to the device.
    if (stream && std::fflush(stream) == 0 && fsync(fileno(stream)) == 0) return true;
    // With a null stream no system call was made, so errno would be a leftover; 0 is stored
    // instead.
    SetError(error, stream ? errno : 0, VFileFailure::WriteError);
    return false;
}

bool VSysSyncFile(const char* path) {
    char sys[kVSysPathSize];
    if (!VSysToSystemPath(path, sys, sizeof(sys))) return false;
    // fsync covers the file's data whichever descriptor wrote it, so opening for reading is
    // enough. Bytes still in some stream's buffer are not included. O_NOCTTY keeps a terminal from
    // becoming the process's controlling one.
    const int fd = open(sys, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool VSysSyncFolderOf(const char* path) {
    VSysPath sys;
    return VSysMakePath(path, &sys) && VSysSyncFolderOf(sys);
}

// Syncing a file does not make its name durable. After a create or a rename, the folder that holds
// the entry has to be synced as well, or a power loss may undo the change of name.
bool VSysSyncFolderOf(const VSysPath& path) {
    if (!path.text[0]) return false;
    char sys[kVSysPathSize];
    std::memcpy(sys, path.text, sizeof(sys));
    // The folder: what comes before the last '/', the root for "/x", "." for a bare name.
    char* slash = std::strrchr(sys, '/');
    if (slash == sys) {
        sys[1] = '\0';
    } else if (slash) {
        *slash = '\0';
    } else {
        sys[0] = '.';
        sys[1] = '\0';
    }
    const int fd = open(sys, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool VSysResolveLinks(char* path, size_t size, int* err) {
    // Each pass replaces path by the target of the link it names. A chain that goes in a circle
    // uses up the passes and ends with ELOOP.
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st;
        // A failed lstat counts as success too: the last link may lead to a name that does not
        // exist yet, and that name is the answer.
        if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char link[kVSysPathSize];
        // readlink does not terminate its text, so one byte is kept free for the zero.
        const ssize_t length = readlink(path, link, sizeof link - 1);
        if (length < 0) {
            *err = errno;
            return false;
        }
        link[length] = '\0';
        char next[kVSysPathSize];
        const char* slash = std::strrchr(path, '/');
        int written;
        // A relative target is meant from the link's own folder: path "a/b" with target "c"
        // becomes "a/c". An absolute target, or a link named without a folder, replaces the whole
        // path.
        if (link[0] == '/' || !slash)
            written = std::snprintf(next, sizeof next, "%s", link);
        else
            written = std::snprintf(next, sizeof next, "%.*s/%s", int(slash - path), path, link);
        // snprintf returns the full length even when it had to cut, so a result that would not fit
        // next or the caller's buffer is refused before path is changed.
        if (written < 0 || size_t(written) >= sizeof next || size_t(written) >= size) {
            *err = ENAMETOOLONG;
            return false;
        }
        std::memcpy(path, next, size_t(written) + 1);
    }
    *err = ELOOP;
    return false;
}

bool VSysResolveLinks(VSysPath* path) {
    int err = 0;
    return path->text[0] && VSysResolveLinks(path->text, sizeof(path->text), &err);
}

std::FILE* VSysOpenNoFollow(const VSysPath& path, bool write, VFileError* error) {
    if (!path.text[0]) {
        if (error) *error = {VFileFailure::BadName, 0};
        return nullptr;
    }
    // A link at the end of the path fails with ELOOP, which the errno mapping reports as
    // NoPermission.
    return OpenRegular(path.text, write ? "r+b" : "rb", O_NOFOLLOW, error);
}

std::FILE* VSysCreateNew(const VSysPath& path) {
    if (!path.text[0]) return nullptr;
    // O_EXCL makes the test for the name and the creation one step, so two processes cannot both
    // create it.
    const int fd = open(path.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) close(fd);
    return stream;
}

bool VSysPathOwner(const VSysPath& path, uint32_t* owner, bool* isLink) {
    struct stat st;
    // *owner and *isLink are written only on success.
    if (!path.text[0] || lstat(path.text, &st) != 0) return false;
    *owner = uint32_t(st.st_uid);
    *isLink = S_ISLNK(st.st_mode);
    return true;
}

int VSysCreateUniqueAt(int folder, const char* name, const char* mark, const char* suffix,
                       unsigned mode, char* tempName, size_t size) {
    constexpr size_t kMaxName = 255; // the system's limit on one component
    constexpr int kAttempts = 100;
    if (!name || !mark || !suffix || !tempName || size == 0) {
        errno = EINVAL;
        return -1;
    }
    const long long pid = static_cast<long long>(VSysProcessId());
    // ".", "PID-", eight hex digits: the pid takes at most 20.
    const size_t fixed = 1 + std::strlen(mark) + 21 + 8 + std::strlen(suffix);
    // Refusing equality as well leaves room for at least one byte of the name.
    if (fixed >= kMaxName) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // With mark ".tmp-" and an empty suffix, fixed is 1 + 5 + 21 + 8 = 35, so up to 220 bytes of
    // the name are kept.
    const int kept = int(CutAtCharacter(name, kMaxName - fixed));
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int length = std::snprintf(tempName, size, ".%.*s%s%lld-%08" PRIx32 "%s", kept, name,
                                         mark, pid, RandomWord(), suffix);
        // Checked before the open, since a cut text would create a file under a name that was
        // never meant.
        if (length < 0 || size_t(length) >= size) {
            tempName[0] = '\0';
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = openat(folder, tempName,
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
        // The caller owns the descriptor and the new file; tempName is relative to `folder`.
        if (fd >= 0) return fd;
        // A name in use (a file of the user's, a planted link) is left alone for another.
        if (errno != EEXIST) break;
    }
    // The errno of the last openat, which is EEXIST when all hundred names were in use.
    const int err = errno;
    tempName[0] = '\0';
    errno = err;
    return -1;
}

int VSysRenameNewAt(int folder, const char* from, const char* to) {
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL is the answer of a file system that does not know the flag; other errors, EEXIST
    // among them, are final.
    if (errno != EINVAL) return -1;
    // Without the flag: a new link is refused where the name exists as well.
    if (linkat(folder, from, folder, to, 0) != 0) return -1;
    // Both names lead to the same file now. It has its new name already, so the call reports
    // success whatever this removal returns.
    unlinkat(folder, from, 0);
    return 0;
}

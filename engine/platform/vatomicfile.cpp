#include "include/vatomicfile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "include/vcodepage.h"
#include "include/vprocess.h"
#include "platform/vfilesys.h"

namespace {

constexpr const char* kTempMark = ".tmp-";
constexpr size_t kMaxName = 255; // the system's limit on one component
constexpr size_t kTempBufferBytes = size_t(1) << 20;

bool InGroup(gid_t gid) {
    if (getegid() == gid) return true;
    gid_t groups[1024];
    const int count = getgroups(1024, groups);
    for (int i = 0; i < count; ++i)
        if (groups[i] == gid) return true;
    return false;
}

// Whether the mode bits let this process write the file. Root passes every access check, so
// it is held to the bits as well (any write bit will do), and a file that nobody may write is
// not replaced behind its owner's back.
bool ModeAllowsWrite(const struct stat& st) {
    const uid_t uid = geteuid();
    if (uid == 0) return (st.st_mode & 0222) != 0;
    if (uid == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
    if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

// Splits a system path into its folder ("." for a bare name, "/" for the root's files) and
// its last component.
void SplitPath(const char* path, char* folder, size_t folderSize, const char** name) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::snprintf(folder, folderSize, ".");
        *name = path;
    } else if (slash == path) {
        std::snprintf(folder, folderSize, "/");
        *name = slash + 1;
    } else {
        std::snprintf(folder, folderSize, "%.*s", int(slash - path), path);
        *name = slash + 1;
    }
}

} // namespace

VAtomicFile::~VAtomicFile() {
    Discard();
}

bool VAtomicFile::Fail(VFileFailure failure, int err) {
    error_.failure = failure;
    error_.sysErrno = err;
    return false;
}

bool VAtomicFile::Begin(const char* path, uint32_t flags) {
    return Begin(path, flags, kTempMark, "");
}

bool VAtomicFile::Begin(const char* path, uint32_t flags, const char* mark, const char* suffix) {
    Discard();
    error_ = {};
    inPlace_ = false;
    replaces_ = false;
    noReplace_ = false;
    readOnly_ = false;
    flags_ = flags;
    ownStream_ = true;
    otherLinks_ = 0;
    target_[0] = temp_[0] = targetName_[0] = tempName_[0] = '\0';
    if (!path || !path[0] || !mark || !suffix) return Fail(VFileFailure::BadName, 0);
    char sys[kVSysPathSize];
    if (!VSysToSystemPath(path, sys, sizeof sys)) return Fail(VFileFailure::BadName, 0);
    int err = 0;
    if (!VSysResolveLinks(sys, sizeof sys, &err))
        return Fail(VFileFailureFromErrno(err, VFileFailure::NotFound), err);
    char folder[kVSysPathSize];
    const char* name = nullptr;
    SplitPath(sys, folder, sizeof folder, &name);
    if (!name[0]) return Fail(VFileFailure::NotRegularFile, EISDIR);
    if (std::strlen(name) > kMaxName) return Fail(VFileFailure::NameTooLong, ENAMETOOLONG);
    std::snprintf(targetName_, sizeof targetName_, "%s", name);
    if (!VUtf8ToNarrow(sys, target_, sizeof target_)) target_[0] = '\0';
    folder_ = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return Fail(VFileFailureFromErrno(errno, VFileFailure::NotFound), errno);
    ScanTemps(mark, suffix, true);
    if (!OpenTarget(flags, folder, mark, suffix)) {
        Discard();
        return false;
    }
    return true;
}

bool VAtomicFile::OpenTarget(uint32_t flags, const char* folder, const char* mark,
                             const char* suffix) {
    // A device or FIFO found at the name can be swapped for a file before it is opened; the
    // second look then decides for the file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st;
        if (fstatat(folder_, targetName_, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return Fail(VFileFailureFromErrno(errno, VFileFailure::WriteError), errno);
            noReplace_ = (flags & VATOMIC_EXCLUSIVE) != 0;
            return CreateTemp(folder, mark, suffix, true);
        }
        // A link that appeared after the links were followed is not written through.
        if (S_ISLNK(st.st_mode)) return Fail(VFileFailure::NoPermission, ELOOP);
        if (S_ISDIR(st.st_mode)) return Fail(VFileFailure::NotRegularFile, EISDIR);
        if (S_ISSOCK(st.st_mode)) return Fail(VFileFailure::NotRegularFile, ENXIO);
        if (!(flags & VATOMIC_FORCE) && !ModeAllowsWrite(st)) {
            readOnly_ = true;
            return Fail(VFileFailure::NoPermission, EACCES);
        }
        if (S_ISREG(st.st_mode)) {
            replaces_ = true;
            mode_ = uint32_t(st.st_mode & 07777);
            uid_ = uint32_t(st.st_uid);
            gid_ = uint32_t(st.st_gid);
            otherLinks_ = st.st_nlink > 1 ? uint32_t(st.st_nlink - 1) : 0;
            return CreateTemp(folder, mark, suffix, false);
        }
        // A device or FIFO: its reader expects the bytes there, and a file in its place
        // would take the name from it for every later writer.
        const int fd = openat(folder_, targetName_, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Fail(VFileFailureFromErrno(errno, VFileFailure::WriteError), errno);
        struct stat opened;
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
            close(fd);
            continue;
        }
        stream_ = fdopen(fd, "wb");
        if (!stream_) {
            const int fdopenError = errno;
            close(fd);
            return Fail(VFileFailure::OutOfMemory, fdopenError);
        }
        inPlace_ = true;
        active_ = true;
        std::snprintf(temp_, sizeof temp_, "%s", target_);
        return true;
    }
    return Fail(VFileFailure::Exists, EEXIST);
}

bool VAtomicFile::CreateTemp(const char* folder, const char* mark, const char* suffix,
                             bool newFile) {
    if (!(flags_ & VATOMIC_EXCLUSIVE)) return CreateTempFile(folder, mark, suffix, newFile);
    // Writers of one folder make their temporaries and look for each other's one at a time,
    // so of two that start together the second always sees the first.
    int locked;
    do {
        locked = flock(folder_, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return Fail(VFileFailureFromErrno(errno, VFileFailure::WriteError), errno);
    bool ok = CreateTempFile(folder, mark, suffix, newFile);
    if (ok && ScanTemps(mark, suffix, false)) {
        unlinkat(folder_, tempName_, 0);
        std::fclose(stream_);
        stream_ = nullptr;
        tempName_[0] = temp_[0] = '\0';
        active_ = false;
        ok = Fail(VFileFailure::Locked, EWOULDBLOCK);
    }
    flock(folder_, LOCK_UN);
    return ok;
}

bool VAtomicFile::ScanTemps(const char* mark, const char* suffix, bool removeStale) const {
    const int scan = dup(folder_);
    DIR* dir = scan >= 0 ? fdopendir(scan) : nullptr;
    if (!dir) {
        if (scan >= 0) close(scan);
        return false;
    }
    rewinddir(dir);
    bool live = false;
    while (const dirent* entry = readdir(dir)) {
        const int64_t owner = TempOwner(entry->d_name, targetName_, mark, suffix);
        if (owner <= 0 || std::strcmp(entry->d_name, tempName_) == 0) continue;
        if (VSysProcessAlive(owner)) {
            live = true;
            if (!removeStale) break;
            continue;
        }
        // Left by a run that ended before its rename; only a plain file of ours goes.
        struct stat st;
        if (removeStale && fstatat(folder_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            unlinkat(folder_, entry->d_name, 0);
    }
    closedir(dir);
    return live;
}

bool VAtomicFile::CreateTempFile(const char* folder, const char* mark, const char* suffix,
                                 bool newFile) {
    // A new file gets the mode the process would give any file it creates; a replacement is
    // private until Commit gives it the old file's mode.
    const int fd = VSysCreateUniqueAt(folder_, targetName_, mark, suffix, newFile ? 0666 : 0600,
                                      tempName_, sizeof tempName_);
    if (fd < 0) return Fail(VFileFailureFromErrno(errno, VFileFailure::WriteError), errno);
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        const int fdopenError = errno;
        close(fd);
        unlinkat(folder_, tempName_, 0);
        tempName_[0] = '\0';
        return Fail(VFileFailure::OutOfMemory, fdopenError);
    }
    // Writers hand over text in pieces of tens of kilobytes: written as they come, the pieces
    // take the file system (and the sync) about half again as long as whole megabytes do.
    // Without the memory the stream's own buffer does.
    buffer_.reset(new (std::nothrow) char[kTempBufferBytes]);
    if (buffer_) setvbuf(stream_, buffer_.get(), _IOFBF, kTempBufferBytes);
    active_ = true;
    char sys[kVSysPathSize];
    const int full = std::snprintf(sys, sizeof sys, "%s/%s", folder, tempName_);
    if (full < 0 || size_t(full) >= sizeof sys || !VUtf8ToNarrow(sys, temp_, sizeof temp_))
        temp_[0] = '\0';
    return true;
}

bool VAtomicFile::BeginStream(std::FILE* stream) {
    Discard();
    error_ = {};
    replaces_ = false;
    readOnly_ = false;
    otherLinks_ = 0;
    target_[0] = temp_[0] = targetName_[0] = tempName_[0] = '\0';
    if (!stream) return Fail(VFileFailure::WriteError, EBADF);
    stream_ = stream;
    ownStream_ = false;
    inPlace_ = true;
    active_ = true;
    return true;
}

bool VAtomicFile::Write(const void* data, size_t size) {
    if (!active_) return Fail(VFileFailure::WriteError, EBADF);
    if (error_.failure != VFileFailure::None) return false;
    if (size && std::fwrite(data, 1, size, stream_) != size)
        return Fail(VFileFailureFromErrno(errno, VFileFailure::WriteError), errno);
    return true;
}

std::FILE* VAtomicFile::Stream() {
    return active_ ? stream_ : nullptr;
}

bool VAtomicFile::CopyOwnerAndMode() {
    const int fd = fileno(stream_);
    // The owner first, as a change of owner clears the set-id bits that the mode restores.
    // Only root may give a file away; anyone may keep the group of one they belong to.
    // Without either, the new file is this user's, in this user's group.
    const bool owned =
        fchown(fd, uid_t(uid_), gid_t(gid_)) == 0 || fchown(fd, uid_t(-1), gid_t(gid_)) == 0;
    static_cast<void>(owned);
    return fchmod(fd, mode_t(mode_)) == 0;
}

bool VAtomicFile::Commit() {
    if (!active_)
        return error_.failure != VFileFailure::None ? false : Fail(VFileFailure::WriteError, 0);
    if (error_.failure != VFileFailure::None) {
        Discard();
        return false;
    }
    // A printing writer's failure shows as the stream's error flag, with its errno the last
    // one set.
    const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
    int err = errno;
    if (!flushed) {
        Discard();
        return Fail(VFileFailureFromErrno(err, VFileFailure::WriteError), err);
    }
    if (!ownStream_) {
        active_ = false;
        stream_ = nullptr;
        return true;
    }
    const int fd = fileno(stream_);
    // Devices and FIFOs need not support a sync.
    bool synced = fsync(fd) == 0;
    err = errno;
    if (!synced && inPlace_ && (err == EINVAL || err == ENOTSUP || err == EROFS)) synced = true;
    if (synced && replaces_ && !CopyOwnerAndMode()) {
        synced = false;
        err = errno;
    }
    if (!synced) {
        Discard();
        return Fail(VFileFailureFromErrno(err, VFileFailure::WriteError), err);
    }
    const bool closed = std::fclose(stream_) == 0;
    err = errno;
    stream_ = nullptr;
    if (!closed) {
        Discard();
        return Fail(VFileFailureFromErrno(err, VFileFailure::WriteError), err);
    }
    if (inPlace_) {
        Discard();
        return true;
    }
    const bool renamed = noReplace_ ? VSysRenameNewAt(folder_, tempName_, targetName_) == 0
                                    : renameat(folder_, tempName_, folder_, targetName_) == 0;
    if (!renamed) {
        err = errno;
        Discard();
        return Fail(VFileFailureFromErrno(err, VFileFailure::WriteError), err);
    }
    tempName_[0] = '\0';
    // The rename lives in the folder: without this sync a crash can bring the old name back.
    const bool folderSynced = fsync(folder_) == 0 || errno == EINVAL || errno == EROFS;
    err = errno;
    Discard();
    return folderSynced || Fail(VFileFailureFromErrno(err, VFileFailure::WriteError), err);
}

void VAtomicFile::Discard() {
    if (stream_ && ownStream_) std::fclose(stream_);
    stream_ = nullptr;
    buffer_.reset();
    if (active_ && !inPlace_ && tempName_[0] && folder_ >= 0) unlinkat(folder_, tempName_, 0);
    tempName_[0] = '\0';
    active_ = false;
    if (folder_ >= 0) close(folder_);
    folder_ = -1;
}

int64_t VAtomicFile::TempOwner(const char* fileName, const char* targetName, const char* mark,
                               const char* suffix) {
    if (!fileName || !targetName || !mark || !suffix) return -1;
    const size_t nameLength = std::strlen(targetName);
    const size_t markLength = std::strlen(mark);
    const size_t suffixLength = std::strlen(suffix);
    const size_t length = std::strlen(fileName);
    const size_t prefix = 1 + nameLength + markLength;
    if (length <= prefix + suffixLength || fileName[0] != '.' ||
        std::strncmp(fileName + 1, targetName, nameLength) != 0 ||
        std::strncmp(fileName + 1 + nameLength, mark, markLength) != 0 ||
        std::strcmp(fileName + length - suffixLength, suffix) != 0)
        return -1;
    // "PID-RANDOM" (or a bare "PID", as older runs named theirs).
    const char* p = fileName + prefix;
    const char* end = fileName + length - suffixLength;
    int64_t pid = 0;
    const char* digits = p;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (pid > (INT64_MAX - 9) / 10) return -1;
        pid = pid * 10 + (*p - '0');
    }
    if (p == digits || pid <= 0) return -1;
    if (p == end) return pid;
    if (*p++ != '-' || p == end) return -1;
    for (; p < end; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return -1;
    return pid;
}

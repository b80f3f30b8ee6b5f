#include "include/vsafedir.h"

#include "platform/vfilesys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsBadComponent(const std::string& c) {
    return c.empty() || c == "." || c == "..";
}

// Opens the directory `name` beneath `parent` without following a link, creating it when
// missing. -1 with *result set when it cannot be had.
int OpenChildDir(int parent, const std::string& name, VSafeDir::Result* result) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno == ELOOP || errno == ENOTDIR) {
            *result = VSafeDir::SAFE_LINK;
            return -1;
        }
        if (errno != ENOENT || attempt > 0 ||
            (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)) {
            *result = VSafeDir::SAFE_FAILED;
            return -1;
        }
    }
    *result = VSafeDir::SAFE_FAILED;
    return -1;
}

} // namespace

VSafeDir::~VSafeDir() {
    Close();
}

bool VSafeDir::Open(const char* path) {
    Close();
    if (!path || !*path) return false;
    // Create the missing levels one by one; the path is the caller's own. The engine throws
    // nothing: no memory for a prefix fails the call.
    try {
        std::string p(path);
        for (size_t i = 1; i <= p.size(); ++i)
            if (i == p.size() || p[i] == '/') {
                const std::string prefix = p.substr(0, i);
                if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
            }
    } catch (const std::bad_alloc&) {
        return false;
    }
    fd_ = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd_ >= 0;
}

void VSafeDir::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

VSafeDir::Pending::~Pending() {
    if (folder < 0) return;
    unlinkat(folder, temp.c_str(), 0);
    close(folder);
}

VSafeDir::Pending::Pending(Pending&& other) noexcept
    : folder(other.folder), temp(std::move(other.temp)), leaf(std::move(other.leaf)),
      replace(other.replace) {
    other.folder = -1;
}

VSafeDir::Pending& VSafeDir::Pending::operator=(Pending&& other) noexcept {
    if (this != &other) {
        this->~Pending();
        folder = other.folder;
        temp = std::move(other.temp);
        leaf = std::move(other.leaf);
        replace = other.replace;
        other.folder = -1;
    }
    return *this;
}

VSafeDir::Result VSafeDir::WriteFile(const char* relative, const void* data, size_t size,
                                     bool replace) {
    Pending pending;
    Result result = WriteTemp(relative, data, size, replace, &pending);
    if (result == SAFE_OK) Finish(&pending, 1, &result);
    return result;
}

VSafeDir::Result VSafeDir::WriteTemp(const char* relative, const void* data, size_t size,
                                     bool replace, Pending* pending) {
    if (fd_ < 0) return SAFE_FAILED;
    if (!relative || relative[0] == '\0' || relative[0] == '/') return SAFE_BAD_NAME;
    std::vector<std::string> parts;
    // No memory for the components fails the call as the system's refusals do.
    try {
        const std::string rest(relative);
        size_t start = 0;
        for (;;) {
            const size_t slash = rest.find('/', start);
            parts.push_back(
                rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (IsBadComponent(parts.back())) return SAFE_BAD_NAME;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    } catch (const std::bad_alloc&) {
        return SAFE_FAILED;
    }

    Result result = SAFE_OK;
    // The folder's own descriptor, so that the pending file keeps it whatever happens to fd_.
    int dir = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return SAFE_FAILED;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int child = OpenChildDir(dir, parts[i], &result);
        close(dir);
        if (child < 0) return result;
        dir = child;
    }
    // A directory of that name stays; anything else stays without `replace`.
    const char* leaf = parts.back().c_str();
    struct stat st;
    if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISDIR(st.st_mode) || !replace)) {
        close(dir);
        return S_ISDIR(st.st_mode) ? SAFE_LINK : SAFE_EXISTS;
    }
    // The bytes go to a temporary beside the name and reach it whole in one rename, so that
    // neither a full disk nor a kill leaves a cut file under the name (or costs the old one).
    char temp[256];
    const int file = VSysCreateUniqueAt(dir, leaf, ".tmp-", "", 0666, temp, sizeof temp);
    if (file < 0) {
        close(dir);
        return SAFE_FAILED;
    }
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool written = true;
    while (left > 0) {
        const ssize_t n = write(file, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // No sync, as archive extractors do: the rename keeps a kill from leaving a cut file under
    // the name, and the system writes the blocks back in its own time.
    written = close(file) == 0 && written;
    if (!written) {
        unlinkat(dir, temp, 0);
        close(dir);
        return SAFE_FAILED;
    }
    *pending = Pending();
    try {
        pending->temp = temp;
        pending->leaf = parts.back();
    } catch (const std::bad_alloc&) {
        unlinkat(dir, temp, 0);
        close(dir);
        return SAFE_FAILED;
    }
    pending->folder = dir;
    pending->replace = replace;
    return SAFE_OK;
}

void VSafeDir::Finish(Pending* pending, size_t count, Result* results) {
    for (size_t i = 0; i < count; ++i)
        results[i] = pending[i].folder < 0 ? SAFE_FAILED : SAFE_OK;
    for (size_t i = 0; i < count; ++i) {
        Pending& p = pending[i];
        if (p.folder < 0 || results[i] != SAFE_OK) continue;
        // A rename replaces whatever has the name (a link, a FIFO) without writing through
        // it; without `replace`, something that appeared there since WriteTemp is kept.
        if ((p.replace ? renameat(p.folder, p.temp.c_str(), p.folder, p.leaf.c_str())
                       : VSysRenameNewAt(p.folder, p.temp.c_str(), p.leaf.c_str())) != 0)
            results[i] = errno == EEXIST ? SAFE_EXISTS : errno == EISDIR ? SAFE_LINK : SAFE_FAILED;
        else
            p.temp.clear(); // in place: nothing to remove
    }
    for (size_t i = 0; i < count; ++i) {
        Pending& p = pending[i];
        if (p.folder < 0) continue;
        if (!p.temp.empty()) unlinkat(p.folder, p.temp.c_str(), 0);
        close(p.folder);
        p.folder = -1;
    }
}

bool VSysIsTerminal(int stream) {
    return isatty(stream) == 1;
}

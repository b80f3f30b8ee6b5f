#include "include/vpackstorage.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "include/vcodepage.h"
#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "include/vwchar.h"
#include "platform/vclock.h"
#include "platform/vfilesys.h"

namespace {

std::atomic<uint32_t> g_stallTimeout{VPACK_STALL_TIMEOUT};
// Test hooks of VPackSetWriteFaults; both negative while switched off.
std::atomic<int64_t> g_spareBytes{-1};
std::atomic<int64_t> g_writesLeft{-1};

bool IsMode(const char* mode, const char* expected) {
    for (; *mode && *expected; ++mode, ++expected) {
        const char c = (*mode >= 'A' && *mode <= 'Z') ? char(*mode + 32) : *mode;
        if (c != *expected) return false;
    }
    return *mode == 0 && *expected == 0;
}

VPackLockResult ToLockResult(VSysLockResult result) {
    if (result == VSYS_LOCK_TAKEN) return VPackLockResult::Taken;
    return result == VSYS_LOCK_BUSY ? VPackLockResult::Busy : VPackLockResult::Failed;
}

// Opens `path` for reading and writing under the editing lock, created when missing if
// `create`. An editor that waited for the lock may find the path replaced meanwhile (a
// compacted package renamed into place): it then opens what the path names now.
VPackLockResult OpenLockedFile(const VSysPath& path, bool create, std::FILE** out,
                               VFileError* error) {
    *out = nullptr;
    for (int tries = 0; tries < 3; ++tries) {
        // An existing file is opened only as itself: its links were resolved (SetPaths).
        std::FILE* file =
            create ? VSysOpenOrCreateFile(path, error) : VSysOpenNoFollow(path, true, error);
        if (!file) return VPackLockResult::Failed;
        const VPackLockResult result = ToLockResult(VSysLockStream(file, error));
        if (result == VPackLockResult::Taken && VSysIsSameFile(file, path)) {
            *out = file;
            return result;
        }
        std::fclose(file);
        if (result != VPackLockResult::Taken) {
            if (result == VPackLockResult::Busy) *error = {VFileFailure::Locked, 0};
            return result;
        }
    }
    *error = {VFileFailure::Locked, 0};
    return VPackLockResult::Busy;
}

int64_t StreamLength(std::FILE* file) {
    VSysFileInfo info;
    if (std::fflush(file) != 0 || !VSysStreamInfo(file, &info)) return -1;
    return info.size;
}

// fwrite under the faults of VPackSetWriteFaults.
size_t FaultyWrite(const uint8_t* bytes, size_t len, std::FILE* file, VFileError* error) {
    int64_t writes = g_writesLeft.load();
    if (writes == 0) return 0;
    if (writes > 0) g_writesLeft.store(writes - 1);
    const int64_t spare = g_spareBytes.load();
    if (spare < 0) return VSysWriteStream(file, bytes, len, error);
    // Only bytes past the end of the file take space.
    const int64_t at = VSysTell(file);
    const int64_t length = StreamLength(file);
    if (at < 0 || length < 0) return 0;
    const int64_t inside = std::clamp<int64_t>(length - at, 0, int64_t(len));
    const int64_t grow = std::min<int64_t>(int64_t(len) - inside, spare);
    g_spareBytes.store(spare - grow);
    return VSysWriteStream(file, bytes, size_t(inside + grow), error);
}

// One chunked transfer loop for both directions; `read` picks fread or fwrite. A refusal the
// system will repeat (a folder, a full disk) ends it at once, with its reason in *error.
uint32_t TransferChunked(void* buffer, uint32_t size, std::FILE* file, bool read,
                         VFileError* error) {
    VFileError failed;
    if (!error) error = &failed;
    if (!file || !buffer) return 0;
    const int64_t start = VSysTell(file);
    if (start < 0) {
        LogFormat(g_pErrLog, "ftell ERROR, check whether devices support file seeking!!\n\n");
        return 0;
    }
    uint32_t chunk = VPACK_CHUNK_SIZE;
    uint32_t lastProgress = VClockMilliseconds32();
    uint32_t done = 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    while (done < size) {
        const uint32_t len = std::min(size - done, chunk);
        VFileError why;
        const size_t moved = read ? VSysReadStream(file, bytes + done, len, &why)
                                  : FaultyWrite(bytes + done, len, file, &why);
        if (moved == len) {
            done += len;
            lastProgress = VClockMilliseconds32();
            continue;
        }
        // The end of the file will not move however often we try again.
        if (read && std::feof(file)) {
            done += uint32_t(moved);
            break;
        }
        std::clearerr(file);
        *error = why.failure != VFileFailure::None
                     ? why
                     : VFileError{read ? VFileFailure::ReadError : VFileFailure::WriteError, 0};
        if (!VSysErrorIsTransient(why.sysErrno)) break;
        if (VClockMilliseconds32() - lastProgress > g_stallTimeout.load()) {
            if (read)
                LogFormat(g_pErrLog, "Read ERROR: SIZE:%d, OFFSET:%d, TRY_READ:%d\n\n", int(size),
                          int(done), int(len));
            else
                LogFormat(g_pErrLog, "Write ERROR: SIZE:%d, OFFSET:%d, TRY_WRITE:%d\n\n", int(size),
                          int(done), int(len));
            break;
        }
        if (chunk >= 2) chunk /= 2;
        if (!VSysSeek(file, start + done, 0)) {
            LogFormat(g_pErrLog, "fseek ERROR, check whether devices support file seeking!!\n\n");
            break;
        }
    }
    return done;
}

// TransferChunked's loop for a positional read: a chunk the system refuses for a while is
// tried again in halves until the stall timeout; the end of the file and a refusal that
// will not pass end it at once.
uint32_t ReadAtChunked(std::FILE* file, int64_t offset, uint8_t* buffer, uint32_t size,
                       VFileError* error) {
    uint32_t chunk = VPACK_CHUNK_SIZE;
    uint32_t lastProgress = VClockMilliseconds32();
    uint32_t done = 0;
    while (done < size) {
        const uint32_t len = std::min(size - done, chunk);
        VFileError why;
        const int64_t got = VSysReadAt(file, offset + done, buffer + done, len, &why);
        if (got >= 0) {
            done += uint32_t(got);
            if (got < len) break;
            lastProgress = VClockMilliseconds32();
            continue;
        }
        if (error) *error = why;
        if (!VSysErrorIsTransient(why.sysErrno)) break;
        if (VClockMilliseconds32() - lastProgress > g_stallTimeout.load()) {
            LogFormat(g_pErrLog, "Read ERROR: SIZE:%d, OFFSET:%d, TRY_READ:%d\n\n", int(size),
                      int(done), int(len));
            break;
        }
        if (chunk >= 2) chunk /= 2;
    }
    return done;
}

} // namespace

uint32_t ReadChunked(void* buffer, uint32_t size, std::FILE* file, VFileError* error) {
    return TransferChunked(buffer, size, file, true, error);
}

uint32_t WriteChunked(const void* buffer, uint32_t size, std::FILE* file, VFileError* error) {
    // fwrite does not change the bytes; the shared loop only needs one pointer type.
    return TransferChunked(const_cast<void*>(buffer), size, file, false, error);
}

void VPackSetStallTimeout(uint32_t ms) {
    g_stallTimeout.store(ms);
}

uint32_t VPackGetStallTimeout() {
    return g_stallTimeout.load();
}

void VPackSetWriteFaults(int64_t spareBytes, int64_t writes) {
    g_spareBytes.store(spareBytes);
    g_writesLeft.store(writes);
}

VPackStorage::VPackStorage()
    : mainFile_(nullptr), partFile_(nullptr), mainSize_(0), partSize_(0), position_(0),
      afterWrite_(false), unflushed_(false), writeError_(false), locked_(false), lastError_(),
      overlay_(nullptr), overlayOffset_(0), overlayCount_(0) {
    path_[0] = partPath_[0] = mode_[0] = 0;
}

bool VPackStorage::MakePartPath(const char* path, char* out) {
    VStrCopyCut(out, MAX_PATH_LEN, path);
    if (std::strlen(path) >= size_t(MAX_PATH_LEN)) return false;
    return VReplaceExtension(out, MAX_PATH_LEN, ".pkx");
}

bool VPackStorage::SetPaths(const char* path) {
    path_[0] = partPath_[0] = 0;
    sysPartPath_.text[0] = 0;
    if (!VSysMakePath(path, &sysPath_)) {
        lastError_ = {VFileFailure::BadName, 0};
        return false;
    }
    // Links are resolved once, before any lock: the lock, the part file and the journal then
    // all belong to the real file. The engine's form is the caller's path, or for a link the
    // real file's, taken back from the system's form.
    const VSysPath given = sysPath_;
    const bool resolved = VSysResolveLinks(&sysPath_);
    const bool isLink = resolved && std::strcmp(given.text, sysPath_.text) != 0;
    if (!resolved || (isLink ? !VUtf8ToNarrow(sysPath_.text, path_, sizeof(path_))
                             : VStrCopyCut(path_, sizeof(path_), path) < std::strlen(path))) {
        lastError_ = {VFileFailure::NameTooLong, 0};
        return false;
    }
    // Without a part path of its own the storage would write the part over the main file.
    if (!MakePartPath(path_, partPath_)) {
        lastError_ = {VFileFailure::NameTooLong, 0};
        return false;
    }
    // The part's system form by the same rule: '.' is one byte in both forms and in no
    // character of the code page, so this is what a conversion of partPath_ would give.
    std::memcpy(sysPartPath_.text, sysPath_.text, sizeof(sysPartPath_.text));
    char* dot = std::strrchr(sysPartPath_.text, '.');
    if (!dot) dot = sysPartPath_.text + std::strlen(sysPartPath_.text);
    if (size_t(dot - sysPartPath_.text) + 5 > sizeof(sysPartPath_.text)) {
        lastError_ = {VFileFailure::NameTooLong, 0};
        return false;
    }
    std::memcpy(dot, ".pkx", 5);
    return true;
}

bool VPackStorage::Open(const char* path, const char* mode) {
    Close();
    lastError_ = {};
    return SetPaths(path) && Adopt(VSysOpenFile(sysPath_, mode, &lastError_), mode);
}

void VPackStorage::LayOver(uint8_t* bytes, uint32_t offset, uint32_t count) {
    VMemFree(overlay_);
    overlay_ = bytes;
    overlayOffset_ = offset;
    overlayCount_ = count;
}

VPackLockResult VPackStorage::OpenLocked(const char* path, bool create) {
    Close();
    lastError_ = {};
    if (!SetPaths(path)) return VPackLockResult::Failed;
    std::FILE* file;
    const VPackLockResult result = OpenLockedFile(sysPath_, create, &file, &lastError_);
    if (result != VPackLockResult::Taken) return result;
    // Emptied only under the lock, so that a package another editor holds is never cut.
    if (create && StreamLength(file) != 0 && !VSysTruncateFile(file, 0, &lastError_)) {
        std::fclose(file);
        return VPackLockResult::Failed;
    }
    if (!Adopt(file, create ? "w+b" : "r+b")) return VPackLockResult::Failed;
    locked_ = true;
    return result;
}

bool VPackStorage::Adopt(std::FILE* file, const char* mode) {
    if (!file) return false;
    const int64_t length = StreamLength(file);
    if (length < 0) {
        lastError_ = {VFileFailure::ReadError, 0};
        std::fclose(file);
        return false;
    }
    mainFile_ = file;
    mainSize_ = length;
    position_ = 0;
    afterWrite_ = false;
    unflushed_ = false;
    writeError_ = false;
    locked_ = false;
    VStrCopyCut(mode_, sizeof(mode_), mode);
    return true;
}

bool VPackStorage::OpenPartFile(int64_t size) {
    if (size < MAX_MAIN_FILE_SIZE) return true;
    if (partFile_) return true;
    // Reading never makes a file: the part is opened only when it is there, and for
    // reading only unless the package is open for editing.
    std::FILE* file = nullptr;
    if (locked_) {
        if (OpenLockedFile(sysPartPath_, false, &file, &lastError_) != VPackLockResult::Taken)
            return false;
    } else {
        file = VSysOpenFile(sysPartPath_, IsMode(mode_, "rb") ? "rb" : "r+b", &lastError_);
    }
    return AdoptPartFile(file);
}

bool VPackStorage::CreatePartFile() {
    if (IsMode(mode_, "rb")) return false;
    std::FILE* file = nullptr;
    if (locked_) {
        if (OpenLockedFile(sysPartPath_, true, &file, &lastError_) != VPackLockResult::Taken)
            return false;
    } else {
        file = VSysOpenOrCreateFile(sysPartPath_, &lastError_);
    }
    // A created package starts its part empty, as it started its main file.
    if (file && IsMode(mode_, "w+b") && StreamLength(file) != 0 &&
        !VSysTruncateFile(file, 0, &lastError_)) {
        std::fclose(file);
        return false;
    }
    return AdoptPartFile(file);
}

bool VPackStorage::AdoptPartFile(std::FILE* file) {
    if (!file) return false;
    const int64_t length = StreamLength(file);
    if (length < 0 || !VSysSeek(file, 0, 0)) {
        lastError_ = {VFileFailure::ReadError, 0};
        std::fclose(file);
        return false;
    }
    partFile_ = file;
    partSize_ = length;
    // Logical positions from the boundary on live in the part file, however long the main
    // file really is; a shorter one reads short there.
    mainSize_ = MAX_MAIN_FILE_SIZE;
    return true;
}

bool VPackStorage::Close() {
    bool ok = true;
    if (partFile_ && !VSysCloseStream(partFile_, &lastError_)) ok = false;
    if (mainFile_ && !VSysCloseStream(mainFile_, &lastError_)) ok = false;
    partFile_ = mainFile_ = nullptr;
    mainSize_ = partSize_ = position_ = 0;
    afterWrite_ = false;
    unflushed_ = false;
    locked_ = false;
    VMemFree(overlay_);
    overlay_ = nullptr;
    overlayOffset_ = overlayCount_ = 0;
    return ok;
}

uint32_t VPackStorage::Read(void* buffer, uint32_t elemSize, uint32_t count) {
    const uint64_t n64 = uint64_t(elemSize) * count;
    if (n64 > UINT32_MAX || !mainFile_) return 0;
    const uint32_t n = uint32_t(n64);
    if (afterWrite_) {
        // A C stream needs a seek between a write and the read after it.
        afterWrite_ = false;
        Seek(position_, 0);
    }
    if (overlay_) return ReadOverlaid(static_cast<uint8_t*>(buffer), n);
    const int64_t p = position_;
    if (p + n <= MAX_MAIN_FILE_SIZE) {
        const uint32_t got = ReadChunked(buffer, n, mainFile_, &lastError_);
        position_ += got;
        if (position_ == MAX_MAIN_FILE_SIZE && partFile_) VSysSeek(partFile_, 0, 0);
        return got;
    }
    if (p < MAX_MAIN_FILE_SIZE) {
        const uint32_t head = uint32_t(MAX_MAIN_FILE_SIZE - p);
        uint32_t got = ReadChunked(buffer, head, mainFile_, &lastError_);
        if (got < head) {
            position_ += got;
            return got;
        }
        if (partFile_ && VSysSeek(partFile_, 0, 0))
            got +=
                ReadChunked(static_cast<uint8_t*>(buffer) + head, n - head, partFile_, &lastError_);
        position_ += got;
        return got;
    }
    const uint32_t got = partFile_ ? ReadChunked(buffer, n, partFile_, &lastError_) : 0;
    position_ += got;
    return got;
}

uint32_t VPackStorage::Write(const void* buffer, uint32_t elemSize, uint32_t count) {
    afterWrite_ = false;
    unflushed_ = true;
    const uint64_t n64 = uint64_t(elemSize) * count;
    if (n64 > UINT32_MAX || !mainFile_) {
        writeError_ = true;
        return 0;
    }
    const uint32_t n = uint32_t(n64);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    const int64_t p = position_;
    uint32_t put = 0;
    if (p + n <= MAX_MAIN_FILE_SIZE) {
        put = WriteChunked(bytes, n, mainFile_, &lastError_);
        position_ += put;
        mainSize_ = std::max(mainSize_, position_);
        if (position_ == MAX_MAIN_FILE_SIZE && partFile_) VSysSeek(partFile_, 0, 0);
    } else {
        if (p < MAX_MAIN_FILE_SIZE) {
            const uint32_t head = uint32_t(MAX_MAIN_FILE_SIZE - p);
            put = WriteChunked(bytes, head, mainFile_, &lastError_);
            position_ += put;
            mainSize_ = std::max(mainSize_, position_);
            if (put < head) {
                VSysSeek(mainFile_, position_, 0);
                writeError_ = true;
                return put;
            }
            mainSize_ = MAX_MAIN_FILE_SIZE;
            if (!partFile_) CreatePartFile();
            if (partFile_) VSysSeek(partFile_, 0, 0);
        } else if (!partFile_ && CreatePartFile()) {
            VSysSeek(partFile_, 0, 0);
        }
        const uint32_t rest = n - put;
        const uint32_t tail =
            partFile_ ? WriteChunked(bytes + put, rest, partFile_, &lastError_) : 0;
        put += tail;
        position_ += tail;
        if (position_ > mainSize_ + partSize_) partSize_ = position_ - mainSize_;
    }
    if (put < n) writeError_ = true;
    afterWrite_ = put == n;
    return put;
}

uint32_t VPackStorage::ReadOverlaid(uint8_t* buffer, uint32_t n) {
    const int64_t end = GetLength();
    const int64_t p = position_;
    const uint32_t wanted = uint32_t(std::clamp<int64_t>(end - p, 0, n));
    const uint32_t below = uint32_t(std::clamp<int64_t>(int64_t(overlayOffset_) - p, 0, wanted));
    if (below) {
        const uint32_t got =
            VSysSeek(mainFile_, p, 0) ? ReadChunked(buffer, below, mainFile_, &lastError_) : 0;
        if (got < below) {
            position_ += got;
            return got;
        }
    }
    std::memcpy(buffer + below, overlay_ + (p + below - overlayOffset_), wanted - below);
    position_ += wanted;
    return wanted;
}

uint32_t VPackStorage::ReadAt(int64_t offset, void* buffer, uint32_t n, VFileError* error) {
    if (!mainFile_ || offset < 0) return 0;
    if (HasUnflushedWrites()) Flush();
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    const int64_t end = std::min<int64_t>(offset + n, GetLength());
    if (end <= offset) return 0;
    n = uint32_t(end - offset);
    // The main file (below the journal's saved bytes when they are laid over it), then the
    // saved bytes or the part file.
    const int64_t mainEnd = overlay_ ? int64_t(overlayOffset_) : MAX_MAIN_FILE_SIZE;
    const uint32_t below = uint32_t(std::clamp<int64_t>(mainEnd - offset, 0, n));
    const uint32_t got = below ? ReadAtChunked(mainFile_, offset, bytes, below, error) : 0;
    if (got < below || below == n) return got;
    const int64_t rest = offset + below - mainEnd;
    if (overlay_) {
        std::memcpy(bytes + below, overlay_ + rest, n - below);
        return n;
    }
    return below +
           (partFile_ ? ReadAtChunked(partFile_, rest, bytes + below, n - below, error) : 0);
}

void VPackStorage::Seek(int64_t offset, int origin) {
    if (!mainFile_) return;
    if (afterWrite_ && origin == 0 && offset == position_) return;
    afterWrite_ = false;
    if (overlay_) {
        const int64_t target = origin == 0   ? offset
                               : origin == 1 ? position_ + offset
                               : origin == 2 ? GetLength() + offset
                                             : position_;
        position_ = std::clamp<int64_t>(target, 0, GetLength());
        return;
    }
    if (!partFile_) {
        VSysSeek(mainFile_, offset, origin);
        const int64_t at = VSysTell(mainFile_);
        if (at >= 0) position_ = at;
        return;
    }
    const int64_t length = mainSize_ + partSize_;
    int64_t target = position_;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target = position_ + offset;
    else if (origin == 2)
        target = length + offset;
    target = std::clamp<int64_t>(target, 0, length);
    if (target >= mainSize_)
        VSysSeek(partFile_, target - mainSize_, 0);
    else
        VSysSeek(mainFile_, target, 0);
    position_ = target;
}

bool VPackStorage::SetLength(uint32_t length) {
    if (!mainFile_) return false;
    afterWrite_ = false;
    bool ok = true;
    if (!partFile_) {
        ok = VSysTruncateFile(mainFile_, length, &lastError_);
        if (ok) mainSize_ = length;
    } else if (length > MAX_MAIN_FILE_SIZE) {
        ok = VSysTruncateFile(partFile_, length - MAX_MAIN_FILE_SIZE, &lastError_);
        if (ok) partSize_ = length - MAX_MAIN_FILE_SIZE;
    } else {
        ok = VSysTruncateFile(mainFile_, length, &lastError_);
        if (ok) mainSize_ = length;
        if (!VSysCloseStream(partFile_, &lastError_)) ok = false;
        partFile_ = nullptr;
        partSize_ = 0;
        VSysRemoveFile(sysPartPath_);
    }
    if (!ok) writeError_ = true;
    return ok;
}

// An earlier lost write must not flush as a success: the chunked retries clear the stream's
// error flag, so the storage's own record of it counts as well as the flag.
bool VPackStorage::Flush() {
    bool ok = !writeError_;
    if (mainFile_ && (!VSysFlushStream(mainFile_, &lastError_) || std::ferror(mainFile_)))
        ok = false;
    if (partFile_ && (!VSysFlushStream(partFile_, &lastError_) || std::ferror(partFile_)))
        ok = false;
    if (!ok) writeError_ = true;
    // Readers that see this go straight to the file: its bytes are there now.
    unflushed_.store(false, std::memory_order_release);
    return ok;
}

bool VPackStorage::Sync() {
    bool ok = Flush();
    if (mainFile_ && !VSysSyncStream(mainFile_, &lastError_)) ok = false;
    if (partFile_ && !VSysSyncStream(partFile_, &lastError_)) ok = false;
    if (!ok) writeError_ = true;
    return ok;
}

VPackLock::VPackLock() : file_(nullptr) {}

VPackLock::~VPackLock() {
    Release();
}

VPackLockResult VPackLock::Acquire(const char* path) {
    Release();
    std::FILE* file = VSysOpenFile(path, "rb");
    if (!file) {
        LogFormat(g_pErrLog, "VPackLock::Acquire(), Can not open file [%s]", path);
        return VPackLockResult::Failed;
    }
    const VPackLockResult result = ToLockResult(VSysLockStream(file));
    if (result != VPackLockResult::Taken) {
        std::fclose(file);
        if (result == VPackLockResult::Busy)
            LogFormat(g_pErrLog, "VPackLock::Acquire(), [%s] is being changed by another program!",
                      path);
        else
            LogFormat(g_pErrLog, "VPackLock::Acquire(), Can not lock file [%s]", path);
        return result;
    }
    file_ = file;
    return result;
}

void VPackLock::Release() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

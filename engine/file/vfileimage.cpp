#include "include/vfileimage.h"

#include <climits>
#include <cstring>

#include "include/vfilepackbase.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "include/vstring.h"
#include "platform/vfilesys.h"
#include "platform/vvirtualmem.h"

VFileImage::VFileImage()
    : package_(nullptr), data_(nullptr), position_(0), length_(0), sharedFile_(nullptr),
      tempBuffer_(false) {}

VFileImage::~VFileImage() {
    VFileImage::Close();
}

bool VFileImage::Open(const char* path, int32_t openFlags) {
    if (isOpen_) Close();
    if (!Init(path, (openFlags & VF_TEMP_BUFFER) != 0)) return false;
    if (!(openFlags & VF_READ)) {
        LogFormat(g_pErrLog,
                  "VFileImage::Open Current we only support read flag to operate a file image");
        SetError(VFileFailure::NoPermission);
        return false;
    }
    // A package may hand out an empty file, which the disk path refuses in Init.
    if (length_ == 0) {
        LogFormat(g_pErrLog, "VFileImage::Init The file [%s] is zero length!", path);
        SetError(VFileFailure::Empty);
        return false;
    }
    ReadTypeHeader(openFlags);
    isOpen_ = true;
    return true;
}

bool VFileImage::Close() {
    Release();
    position_ = 0;
    fileName_[0] = '\0';
    isOpen_ = false;
    return true;
}

bool VFileImage::Init(const char* path, bool useTempBuffer) {
    Release();
    position_ = 0;
    tempBuffer_ = useTempBuffer;
    lastError_ = {};
    if (!SetNames(path)) return false;

    package_ = VFindPackage(relativeName_, true);
    if (package_) {
        uint8_t* bytes = nullptr;
        uint32_t count = 0;
        SHAREDFILE* record = package_->OpenSharedFile(relativeName_, &bytes, &count, tempBuffer_);
        if (record && count <= static_cast<uint32_t>(INT32_MAX)) {
            sharedFile_ = record;
            data_ = bytes;
            length_ = static_cast<int32_t>(count);
            timeStamp_ = 0;
            return true;
        }
        if (record) package_->CloseSharedFile(record);
        package_ = nullptr;
    }

    // Only a regular file opens for reading: a folder, FIFO or device is refused at once.
    std::FILE* file = VSysOpenFile(path, "rb", &lastError_);
    if (!file) {
        if (!VIsTextureName(path))
            LogFormat(g_pErrLog, "VFileImage::Can not open file [%s] from disk!", path);
        return false;
    }
    VSysFileInfo info;
    const bool seekable = VSysSeek(file, 0, 2);
    const int64_t size = seekable ? VSysTell(file) : -1;
    if (size < 0 || !VSysStreamInfo(file, &info)) {
        LogFormat(g_pErrLog, "VFileImage::Can not open file [%s] from disk!", path);
        SetError(VFileFailure::ReadError);
        fclose(file);
        return false;
    }
    if (size == 0) {
        LogFormat(g_pErrLog, "VFileImage::Init The file [%s] is zero length!", path);
        SetError(VFileFailure::Empty);
        fclose(file);
        return false;
    }
    VSysSeek(file, 0, 0);
    uint8_t* bytes = nullptr;
    if (size <= INT32_MAX) {
        const uint32_t want = static_cast<uint32_t>(size);
        bytes = static_cast<uint8_t*>(tempBuffer_ ? VMemTempAlloc(want) : VMemAlloc(want));
    }
    if (!bytes) {
        LogFormat(g_pErrLog, "VFileImage::Init Not enough memory! FileName : %s, FileLength : %lld",
                  path, static_cast<long long>(size));
        SetError(VFileFailure::OutOfMemory);
        fclose(file);
        return false;
    }
    // Large pages for a large file: the read touches every page once, and a fault per 4 KiB
    // page costs more than clearing it (a 500 MB file takes 120,000 of them).
    VVirtualAdviseHuge(bytes, static_cast<size_t>(size));
    // A short read (the file shrank, an I/O error) must not leave unread bytes in the image.
    if (VSysReadStream(file, bytes, static_cast<size_t>(size), &lastError_) !=
        static_cast<size_t>(size)) {
        LogFormat(g_pErrLog, "VFileImage::Init Failed to read file [%s] from disk!", path);
        if (lastError_.failure == VFileFailure::None) SetError(VFileFailure::ReadError);
        if (tempBuffer_)
            VMemTempFree(bytes);
        else
            VMemFree(bytes);
        fclose(file);
        return false;
    }
    data_ = bytes;
    length_ = static_cast<int32_t>(size);
    timeStamp_ = static_cast<uint32_t>(info.modTime);
    fclose(file);
    return true;
}

void VFileImage::Release() {
    if (package_) {
        if (sharedFile_ && data_) package_->CloseSharedFile(sharedFile_);
        sharedFile_ = nullptr;
        package_ = nullptr;
    } else if (data_) {
        if (tempBuffer_)
            VMemTempFree(data_);
        else
            VMemFree(data_);
    }
    data_ = nullptr;
    // Nothing is left to read: reads must not reach into the released bytes.
    length_ = 0;
    position_ = 0;
}

uint8_t* VFileImage::TakeData() {
    if (package_ || tempBuffer_ || !data_) return nullptr;
    uint8_t* const bytes = data_;
    data_ = nullptr;
    length_ = 0;
    position_ = 0;
    return bytes;
}

bool VFileImage::Read(void* buffer, int32_t count, int32_t& bytesRead) {
    const int32_t left = length_ - position_;
    const int32_t n = count < left ? count : left;
    if (n <= 0) {
        bytesRead = 0;
        return count == 0;
    }
    memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    bytesRead = n;
    return true;
}

bool VFileImage::Write(const void*, int32_t, int32_t& bytesWritten) {
    bytesWritten = 0;
    return false;
}

bool VFileImage::ReadLine(char* buffer, int32_t size, int32_t& lineLength) {
    // With room for the terminator only, no character could ever be consumed.
    if (!buffer || size < 2) return false;
    memset(buffer, 0, static_cast<size_t>(size));
    if (position_ >= length_) return false;
    // The line end is consumed but not stored: it would be removed anyway, and so a line
    // that fills the buffer exactly still ends here instead of leaving an empty piece.
    int32_t stored = 0;
    while (position_ < length_) {
        const char c = static_cast<char>(data_[position_]);
        if (c == '\r' || c == '\n') {
            ++position_;
            if (c == '\r' && position_ < length_ && data_[position_] == '\n') ++position_;
            break;
        }
        if (stored == size - 1) break;
        buffer[stored++] = c;
        ++position_;
    }
    lineLength = stored + 1;
    return true;
}

bool VFileImage::ReadString(VString& str) {
    uint8_t word[4];
    int32_t got = 0;
    if (!Read(word, sizeof(word), got) || got != 4) return false;
    const uint32_t len = static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                         static_cast<uint32_t>(word[2]) << 16 |
                         static_cast<uint32_t>(word[3]) << 24;
    if (len == 0) {
        str.Empty();
        return true;
    }
    // A count beyond the data is damage, not a reason to allocate.
    if (len > static_cast<uint32_t>(length_ - position_)) return false;
    char* text = static_cast<char*>(VMemTempAlloc(len + 1));
    if (!text) return false;
    Read(text, static_cast<int32_t>(len), got);
    text[len] = '\0';
    str = text;
    VMemTempFree(text);
    return true;
}

bool VFileImage::WriteLine(const char*) {
    return false;
}

bool VFileImage::WriteString(const VString&) {
    return false;
}

int32_t VFileImage::Tell() {
    return position_;
}

bool VFileImage::Seek(int32_t offset, int32_t origin) {
    int64_t target;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = static_cast<int64_t>(position_) + offset;
        break;
    case 2:
        target = static_cast<int64_t>(length_) + offset;
        break;
    default:
        return false;
    }
    if (target < 0) target = 0;
    if (target > length_) target = length_;
    position_ = static_cast<int32_t>(target);
    return true;
}

bool VFileImage::Rewind() {
    // Position 0 lies before any type header, so its bytes are read again as data.
    return Seek(0, 0);
}

int32_t VFileImage::GetLength() {
    return length_;
}

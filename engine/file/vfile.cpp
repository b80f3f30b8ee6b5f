/*
 * Reads and writes a disk file through a single C stream, with an optional four-byte header that
 * tells text from binary. Open builds the stream mode from the flags, then writes the header for a
 * new file or reads it to settle the type of an existing one. The other methods work at the
 * stream's current position, so the order of calls decides what they read or write. Reasons for
 * failure collect in lastError_, which the next Open clears.
 */
#include "include/vfile.h"

#include <climits>
#include <cstring>

#include "include/vmemory.h"
#include "include/vstring.h"
#include "platform/vfilesys.h"

namespace {

// Four bytes without a terminator, so they are compared with memcmp and written with an explicit
// length.
constexpr char kTextHeader[4] = {'M', 'O', 'X', 'T'};
constexpr char kBinaryHeader[4] = {'M', 'O', 'X', 'B'};

// Removes at most two trailing line-end characters (CR LF, LF CR, LF LF, ...).
int32_t TrimLineEnd(char* text) {
    size_t len = strlen(text);
    // The length is tested before the index, so an empty string is never read at -1. "ab\r\n"
    // becomes "ab", while "ab\n\n\n" keeps one line end.
    for (int i = 0; i < 2 && len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r'); ++i)
        text[--len] = '\0';
    return static_cast<int32_t>(len);
}

// Shifting byte by byte makes the result independent of the host's byte order and of alignment: 2C
// 01 00 00 gives 300.
uint32_t LoadLittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace

VFile::VFile() : stream_(nullptr), flags_(0), timeStamp_(0), isOpen_(false), lastError_() {
    fileName_[0] = '\0';
    relativeName_[0] = '\0';
}

VFile::~VFile() {
    VFile::Close();
}

bool VFile::Open(const char* folder, const char* path, int32_t openFlags) {
    char fullPath[MAX_PATH_LEN];
    VMakeFullPathIn(fullPath, folder, path);
    return Open(fullPath, openFlags);
}

// On failure both names are left empty. The longest path accepted has MAX_PATH_LEN - 1 characters,
// which leaves room for the terminator.
bool VFile::SetNames(const char* path) {
    if (!path || strlen(path) >= MAX_PATH_LEN) {
        fileName_[0] = '\0';
        relativeName_[0] = '\0';
        SetError(path ? VFileFailure::NameTooLong : VFileFailure::BadName);
        return false;
    }
    snprintf(fileName_, sizeof(fileName_), "%s", path);
    VMakeRelativePath(fileName_, relativeName_);
    return true;
}

// The content decides the type, not the caller's type flags. After a matching header the position
// stays at 4; otherwise the file counts as text and is rewound, so that its first bytes are read
// as content.
void VFile::ReadTypeHeader(int32_t openFlags) {
    flags_ = openFlags & ~(VF_TEXT | VF_BINARY);
    char header[4];
    int32_t got = 0;
    Read(header, sizeof(header), got);
    if (got == 4 && memcmp(header, kBinaryHeader, 4) == 0) {
        flags_ |= VF_BINARY;
    } else {
        flags_ |= VF_TEXT;
        if (got != 4 || memcmp(header, kTextHeader, 4) != 0) Seek(0, 0);
    }
}

bool VFile::Open(const char* path, int32_t openFlags) {
    if (isOpen_) Close();
    // Cleared after Close, which may itself record an error.
    lastError_ = {};
    if (!SetNames(path)) return false;

    // VF_READ alone gives "rb". Even with all three access flags, the type letter and the
    // terminator, only six of the eight bytes are used.
    char mode[8];
    int n = 0;
    if (openFlags & VF_READ) mode[n++] = 'r';
    if (openFlags & VF_WRITE) mode[n++] = 'w';
    if (openFlags & VF_APPEND) mode[n++] = 'a';
    mode[n++] = (openFlags & VF_TEXT) ? 't' : 'b';
    mode[n] = '\0';

    stream_ = VSysOpenFile(fileName_, mode, &lastError_);
    if (!stream_) return false;

    if (openFlags & (VF_WRITE | VF_APPEND)) {
        // Appending adds to what is there: a header belongs only at the start of a new file.
        if ((openFlags & VF_WRITE) && !(openFlags & VF_NO_HEADER))
            VSysWriteStream(stream_, (openFlags & VF_TEXT) ? kTextHeader : kBinaryHeader, 4,
                            &lastError_);
        flags_ = openFlags;
    } else {
        ReadTypeHeader(openFlags);
    }

    VSysFileInfo info;
    timeStamp_ = VSysStreamInfo(stream_, &info) ? static_cast<uint32_t>(info.modTime) : 0;
    isOpen_ = true;
    return true;
}

bool VFile::Close() {
    if (stream_) VSysCloseStream(stream_, &lastError_);
    stream_ = nullptr;
    isOpen_ = false;
    return true;
}

// True means only that a stream was open. A short read or the end of the file shows in bytesRead,
// which callers must compare with count.
bool VFile::Read(void* buffer, int32_t count, int32_t& bytesRead) {
    bytesRead = 0;
    if (!stream_) return false;
    if (count > 0)
        bytesRead = static_cast<int32_t>(
            VSysReadStream(stream_, buffer, static_cast<size_t>(count), &lastError_));
    return true;
}

bool VFile::Write(const void* buffer, int32_t count, int32_t& bytesWritten) {
    bytesWritten = 0;
    if (!stream_) return false;
    if (count > 0)
        bytesWritten = static_cast<int32_t>(
            VSysWriteStream(stream_, buffer, static_cast<size_t>(count), &lastError_));
    return true;
}

bool VFile::ReadLine(char* buffer, int32_t size, int32_t& length) {
    // With room for the terminator only, fgets would return an empty line forever.
    if (!stream_ || !buffer || size < 2) return false;
    if (!fgets(buffer, size, stream_)) return false;
    length = TrimLineEnd(buffer) + 1;
    return true;
}

// Expects the layout of WriteString: a little-endian 32-bit count, then that many bytes without a
// terminator.
bool VFile::ReadString(VString& str) {
    if (!stream_) return false;
    uint8_t word[4];
    if (VSysReadStream(stream_, word, sizeof(word), &lastError_) != sizeof(word)) {
        if (!std::ferror(stream_)) SetError(VFileFailure::ReadError);
        return false;
    }
    const uint32_t len = LoadLittleEndian32(word);
    if (len == 0) {
        str.Empty();
        return true;
    }
    // A count beyond the rest of the file is damage, not a reason to allocate.
    const int64_t here = VSysTell(stream_);
    VSysFileInfo info;
    // The position is already past the count, so the difference is what remains: a count of 100
    // with 40 bytes left is refused. The second test keeps len + 1 from wrapping to zero.
    if (here < 0 || !VSysStreamInfo(stream_, &info) || len > info.size - here ||
        len >= UINT32_MAX) {
        SetError(VFileFailure::Damaged);
        return false;
    }
    char* text = static_cast<char*>(VMemAlloc(len + 1));
    if (!text) {
        SetError(VFileFailure::OutOfMemory);
        return false;
    }
    const bool complete = VSysReadStream(stream_, text, len, &lastError_) == len;
    if (!complete && !std::ferror(stream_)) SetError(VFileFailure::ReadError);
    if (complete) {
        text[len] = '\0';
        str = text;
    }
    VMemFree(text);
    return complete;
}

// Reads up to a zero byte, unlike the counted form above; length includes that byte.
bool VFile::ReadString(char* buffer, int32_t size, int32_t& length) {
    if (!buffer || size <= 0) return false;
    int32_t stored = 0;
    for (;;) {
        char c = 0;
        int32_t got = 0;
        if (!Read(&c, 1, got) || got != 1) {
            buffer[stored] = '\0';
            return false;
        }
        if (c == 0) {
            buffer[stored] = '\0';
            length = stored + 1;
            return true;
        }
        buffer[stored++] = c;
        // Leaving here keeps stored below size on each pass, so the terminator written above stays
        // inside the buffer.
        if (stored == size) return false;
    }
}

bool VFile::WriteLine(const char* text) {
    if (!stream_) return false;
    const char* line = text ? text : "";
    const size_t len = strlen(line);
    return VSysWriteStream(stream_, line, len, &lastError_) == len &&
           VSysWriteStream(stream_, "\n", 1, &lastError_) == 1;
}

bool VFile::WriteString(const VString& str) {
    if (!stream_) return false;
    const uint32_t len = static_cast<uint32_t>(str.GetLength());
    const uint8_t word[4] = {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                             static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 24)};
    VSysWriteStream(stream_, word, sizeof(word), &lastError_);
    if (len != 0) VSysWriteStream(stream_, static_cast<const char*>(str), len, &lastError_);
    return true;
}

int32_t VFile::Tell() {
    return stream_ ? static_cast<int32_t>(VSysTell(stream_)) : -1;
}

bool VFile::Seek(int32_t offset, int32_t origin) {
    if (!stream_ || origin < 0 || origin > 2) return false;
    return VSysSeek(stream_, offset, origin);
}

bool VFile::Rewind() {
    if (stream_) VSysSeek(stream_, 0, 0);
    return true;
}

int32_t VFile::GetLength() {
    if (!stream_) return 0;
    // Measuring moves the stream to its end, so the position is saved and put back for the
    // caller's next read or write.
    const int64_t here = VSysTell(stream_);
    VSysSeek(stream_, 0, 2);
    const int64_t end = VSysTell(stream_);
    VSysSeek(stream_, here, 0);
    return static_cast<int32_t>(end);
}

bool VFile::Flush() {
    if (stream_) VSysFlushStream(stream_, &lastError_);
    return true;
}

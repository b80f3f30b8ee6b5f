// The path functions and NormalizeFileName over any texts: every result fits its buffer
// (each buffer is a heap block of exactly its size, so the sanitizer sees one byte too
// many), and normalising a normalised name changes nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzutil.h"
#include "include/vfilemodule.h"
#include "include/vpackdirtree.h"

namespace {

// A heap copy of exactly strlen + 1 bytes, or of `capacity` bytes when that is more.
struct Buffer {
    Buffer(const std::string& s, size_t capacity = 0) {
        size = s.size() + 1 > capacity ? s.size() + 1 : capacity;
        p = static_cast<char*>(std::malloc(size));
        std::memset(p, 0, size);
        std::memcpy(p, s.data(), s.size());
    }
    explicit Buffer(size_t capacity) : Buffer(std::string(), capacity) {}
    ~Buffer() { std::free(p); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    char* p;
    size_t size;
};

// Up to 511 bytes without zeros (a text ends at its first zero anyway).
std::string TakeText(fuzzutil::Reader& in) {
    size_t n = in.Byte() | (size_t(in.Byte() & 1) << 8);
    std::string s;
    while (n-- > 0 && !in.Empty()) {
        const char c = char(in.Byte());
        s.push_back(c ? c : '\\');
    }
    return s;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckFits(const char* out, size_t capacity) {
    Check(std::strlen(out) < capacity);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzutil::Reader in(data, size);
    const std::string a = TakeText(in);
    const std::string b = TakeText(in);
    const uint8_t sizeChoice = in.Byte();

    {
        Buffer out(MAX_PATH_LEN);
        Buffer base(b), path(a);
        VJoinPath(out.p, base.p, path.p);
        CheckFits(out.p, MAX_PATH_LEN);
        Buffer stripped(MAX_PATH_LEN);
        VStripBase(path.p, base.p, stripped.p);
        CheckFits(stripped.p, MAX_PATH_LEN);
        VHasExtension(path.p, base.p);
        // A given extension length is at most the extension's.
        VHasExtension(path.p, base.p, int(std::min<size_t>(sizeChoice % 8, b.size())), -1);
    }
    {
        // The join may write into its own input buffer.
        if (a.size() < size_t(MAX_PATH_LEN)) {
            Buffer self(a, MAX_PATH_LEN);
            Buffer base(b);
            VJoinPath(self.p, base.p, self.p);
            CheckFits(self.p, MAX_PATH_LEN);
        }
    }
    {
        const uint16_t outSize = uint16_t(sizeChoice % 64 + 1);
        Buffer path(a), name(outSize), folder(outSize);
        VExtractFileName(path.p, name.p, outSize);
        CheckFits(name.p, outSize);
        VExtractFolder(path.p, folder.p, outSize);
        CheckFits(folder.p, outSize);
        Buffer fullName(MAX_PATH_LEN), fullFolder(MAX_PATH_LEN);
        VExtractFileName(path.p, fullName.p, MAX_PATH_LEN);
        VExtractFolder(path.p, fullFolder.p, MAX_PATH_LEN);
        CheckFits(fullName.p, MAX_PATH_LEN);
        CheckFits(fullFolder.p, MAX_PATH_LEN);
    }
    if (a.size() < size_t(MAX_PATH_LEN)) {
        Buffer path(a, MAX_PATH_LEN);
        Buffer ext(b);
        const std::string before = path.p;
        if (!VReplaceExtension(path.p, MAX_PATH_LEN, ext.p)) Check(before == path.p);
        CheckFits(path.p, MAX_PATH_LEN);
    }
    {
        Buffer once(a);
        NormalizeFileName(once.p);
        CheckFits(once.p, once.size);
        const std::string first = once.p;
        Check(first.find('/') == std::string::npos);
        Check(first.find("\\\\") == std::string::npos);
        Check(first.empty() || first.back() != ' ');
        NormalizeFileName(once.p);
        Check(first == once.p);

        // Stripping a normalised folder leaves a text no longer than before.
        Buffer folder(b);
        NormalizeFileName(folder.p);
        Buffer text(first);
        VPackStripFolder(text.p, folder.p);
        Check(std::strlen(text.p) <= first.size());
    }
    return 0;
}

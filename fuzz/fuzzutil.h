// Helpers of the fuzz targets: a private scratch directory per process (the engine opens
// files by path, so each input goes through a file there) and a small reader that carves
// choices out of the input bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzzutil {

// A directory of this process under TMPDIR (or /tmp), made once, removed at exit. The engine
// writes "logs\bad.dat" relative to the current directory, so the targets run inside it.
inline const std::string& ScratchDir() {
    // Never destroyed, so that the exit handler can still use it.
    static const std::string& dir = *new std::string([] {
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path p = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                                  ("zwfuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        std::filesystem::current_path(p);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ScratchDir(), ec);
        });
        return p.string();
    }());
    return dir;
}

inline std::string ScratchPath(const char* name) {
    return ScratchDir() + "/" + name;
}

// Writes `size` bytes to `path` (truncating); false when the file cannot be written.
inline bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Takes bytes off the front of the input; past the end it yields zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool Empty() const { return p_ == end_; }
    size_t Left() const { return size_t(end_ - p_); }
    uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    // Up to `max` bytes: a length byte, then that many bytes (fewer at the end).
    std::string Text(size_t max) {
        size_t n = Byte();
        if (n > max) n = max;
        if (n > Left()) n = Left();
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }
    const uint8_t* Rest(size_t* size) {
        *size = Left();
        const uint8_t* r = p_;
        p_ = end_;
        return r;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

} // namespace fuzzutil

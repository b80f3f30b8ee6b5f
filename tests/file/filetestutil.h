// Test helpers of the file tests: a temporary directory removed with its contents at the end
// of the test, files written into it byte for byte, and the file module's error log kept in
// it. Narrow names here are ASCII, so the code page does not change them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "include/vfilemodule.h"
#include "include/vlog.h"

class TempDir {
public:
    TempDir() {
        static std::atomic<unsigned> counter{0};
        std::random_device rd;
        for (;;) {
            path_ = std::filesystem::temp_directory_path() /
                    ("zw-file-" + std::to_string(rd()) + "-" + std::to_string(counter++));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string file = File(name);
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    static std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

// Runs the file module initialised with its error log in a temporary directory, so that the
// messages can be read back; finalises it at the end.
class ErrorLogScope {
public:
    explicit ErrorLogScope(const TempDir& dir, const char* baseDirectory = "") : dir_(dir) {
        VSetLogDir(dir.Str().c_str());
        VFileModuleInit(baseDirectory);
    }
    // The log directory stays pointed at the temporary one: restoring the default would
    // create "Logs" in the current directory.
    ~ErrorLogScope() { VFileModuleFinalize(); }
    std::string Text() const { return TempDir::Read(dir_.File("VF.log")); }

private:
    const TempDir& dir_;
};

// UTF-16 little-endian bytes of a text, with the byte-order mark first when bom.
inline std::string Utf16Bytes(const std::u16string& text, bool bom = true) {
    std::string bytes;
    if (bom) bytes += "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

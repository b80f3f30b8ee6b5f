// Test helpers of the file tests: a temporary directory removed with its contents at the end
// of the test, files written into it byte for byte, the file module's error log kept in it,
// and real causes of failure (special files, a full file system, a user without access).
// Narrow names here are ASCII, so the code page does not change them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// What is not a regular file, made in `dir`: a folder, a FIFO and a character device node (the
// null device's numbers: reading it gives nothing, writing it keeps nothing). Their paths,
// in that order; empty when one could not be made.
inline std::vector<std::string> MakeSpecialFiles(const TempDir& dir) {
    std::vector<std::string> paths{dir.File("folder"), dir.File("fifo"), dir.File("device")};
    std::error_code ec;
    if (!std::filesystem::create_directory(paths[0], ec) || mkfifo(paths[1].c_str(), 0600) != 0 ||
        mknod(paths[2].c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        return {};
    return paths;
}

// A small file system of its own (a 64 KiB tmpfs) mounted at `dir`/full for the life of the
// object, so that writes there meet a real "No space left on device". Mounted() is false
// where the system refuses the mount (no privilege); tests then skip.
class FullFileSystem {
public:
    explicit FullFileSystem(const TempDir& dir) : path_(dir.File("full")) {
        std::filesystem::create_directory(path_);
        mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    }
    ~FullFileSystem() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool mounted_ = false;
};

// Runs `body` in a child process as the user and group nobody, so that file permissions hold
// (the tests run as root, who passes them); the bytes it returns come back through a pipe.
// Empty when the child could not be started or drop its privileges.
inline std::string RunAsNobody(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
        const std::string out = body();
        const bool written = write(fds[1], out.data(), out.size()) == ssize_t(out.size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t got; child > 0 && (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(got));
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {};
    return out;
}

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

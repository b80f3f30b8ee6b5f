// What the vpack tests share: a fixture with a temporary folder per test, runners of the
// built vpack in it (through the shell, or as a process of its own, also the tests' build
// of vpack that a test can stop after each source file read), and small helpers for files
// and trees.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vpacktest {

namespace fs = std::filesystem;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every file under root by its '/'-separated relative path.
inline std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[e.path().lexically_relative(root).generic_string()] = ReadText(e.path());
    return files;
}

// In a child: becomes `program` with `args`, or ends with 127.
[[noreturn]] inline void Exec(const char* program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
}

class VpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps runs of the same test in other trees apart.
        dir_ = fs::temp_directory_path() / ("zw-vpack-" + std::string(info->test_suite_name()) +
                                            "-" + info->name() + "-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs vpack in the test's folder with the arguments as one shell text.
    Outcome Vpack(const std::string& args) {
        const fs::path out = dir_ / ".out", err = dir_ / ".err";
        const std::string cmd = "cd '" + dir_.string() + "' && '" VPACK_PATH "' " + args + " >'" +
                                out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        Outcome r{status == -1 ? -1 : (status >> 8) & 0xFF, ReadText(out), ReadText(err)};
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    // Runs vpack with exactly these arguments (no shell between).
    Outcome Run(const std::vector<std::string>& args) {
        const pid_t pid = Start(args, false);
        int status = 0;
        waitpid(pid, &status, 0);
        return Finish(status);
    }

    // Starts vpack in the test's folder, standard output and error into files; with
    // `stopAfterRead` the tests' build of it, which works on one thread and stops after
    // reading each source file (see Resume). Finish gives
    // the outcome once it has ended.
    // With `fileSizeLimit` (bytes) a write past it kills the run (SIGXFSZ), as a kill at
    // that exact point of a write would.
    pid_t Start(const std::vector<std::string>& args, bool stopAfterRead,
                const std::map<std::string, std::string>& env = {}, long fileSizeLimit = -1) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        if (fileSizeLimit >= 0) {
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (chdir(dir_.c_str()) != 0) _exit(126);
        const int out = open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        for (const auto& [key, value] : env)
            setenv(key.c_str(), value.c_str(), 1);
        Exec(stopAfterRead ? VPACK_STOPPABLE_PATH : VPACK_PATH, args);
    }
    // Waits until the run stops at its hook (true) or ends (false, its status in *status).
    static bool WaitForStop(pid_t pid, int* status) {
        return waitpid(pid, status, WUNTRACED) == pid && WIFSTOPPED(*status);
    }
    // Lets a stopped run go on to its next stop; false when it ended instead.
    static bool Resume(pid_t pid, int* status) {
        kill(pid, SIGCONT);
        return WaitForStop(pid, status);
    }
    Outcome Finish(int status) {
        Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir_ / ".out"),
                  ReadText(dir_ / ".err")};
        fs::remove(dir_ / ".out");
        fs::remove(dir_ / ".err");
        return r;
    }

    fs::path dir_;
};

} // namespace vpacktest

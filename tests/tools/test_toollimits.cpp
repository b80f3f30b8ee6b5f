// The tools under limits: each runs in a child with its address space limited (RLIMIT_AS,
// from 10 MiB to 8.5 GiB), and vpack with few processes allowed to an unprivileged user
// (RLIMIT_NPROC, as nobody when we are root). None may die of a signal or call a package's entries
// bad for want of memory; each succeeds, or says that memory ran out with the exit code for it (4;
// 1 with the engine's "Not enough memory" where a package could not be written); from 1 GiB up each
// works, and vpack goes on with the threads it could start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    bool signaled;
    int code;
    std::string out;
    std::string err;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Limits {
    rlim_t addressSpace = 0; // bytes; 0: none
    rlim_t processes = 0;    // for the user nobody; 0: none, as ourselves
};

class ToolLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit these limits";
#endif
        dir_ = fs::temp_directory_path() /
               ("zw-toollimits-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "tree" / "sub");
        // Small files that compress, one that does not, one of 300 KB.
        for (int i = 0; i < 40; ++i)
            std::ofstream(dir_ / "tree" / (i % 2 ? "sub" : ".") / ("f" + std::to_string(i)))
                << std::string(size_t(200 + 37 * i), char('a' + i % 26));
        std::string noise(5000, '\0');
        uint32_t x = 1;
        for (char& c : noise) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        std::ofstream(dir_ / "tree" / "noise.bin", std::ios::binary) << noise;
        std::ofstream(dir_ / "tree" / "large.txt") << std::string(300000, 'L');
        fs::copy_file(ZW_SAMPLES_DIR "/region.clt", dir_ / "r.clt");
        ASSERT_EQ(Run({VPACK_PATH, "create", "p.pck", "tree"}, {}).code, 0);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs argv in the test's folder under the limits.
    Outcome Run(const std::vector<std::string>& argv, const Limits& limits) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(126);
            const int out = open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int err = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
            if (limits.processes) {
                // The limit does not bind the super-user: the child becomes nobody first.
                if (getuid() == 0 &&
                    (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                    _exit(126);
                const rlimit n{limits.processes, limits.processes};
                if (setrlimit(RLIMIT_NPROC, &n) != 0) _exit(126);
            }
            if (limits.addressSpace) {
                const rlimit as{limits.addressSpace, limits.addressSpace};
                if (setrlimit(RLIMIT_AS, &as) != 0) _exit(126);
            }
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome r{WIFSIGNALED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                  ReadText(dir_ / ".out"), ReadText(dir_ / ".err")};
        fs::remove(dir_ / ".out");
        fs::remove(dir_ / ".err");
        return r;
    }

    fs::path dir_;
};

TEST_F(ToolLimitsTest, EveryToolEndsWithItsAnswerOrOutOfMemory) {
    const std::vector<std::vector<std::string>> commands = {
        {VPACK_PATH, "create", "new.pck", "tree"},
        {VPACK_PATH, "list", "p.pck"},
        {VPACK_PATH, "check", "--jobs", "15", "p.pck"},
        {VPACK_PATH, "check", "p.pck"},
        {VPACK_PATH, "extract", "--jobs", "4", "p.pck", "-C", "out"},
        {ZWREGION_PATH, "dump", "--json", "r.clt"},
        {ZWREGION_PATH, "check", "r.clt"},
        {VDEBUGVIEW_PATH, "--version"},
    };
    const rlim_t kMiB = rlim_t(1) << 20;
    // From the least the programs' libraries load in (below it the system's loader refuses
    // them) up to past the memory manager's reservation.
    const rlim_t limits[] = {
        10 * kMiB,  12 * kMiB,  16 * kMiB,  32 * kMiB,   64 * kMiB,
        96 * kMiB,  128 * kMiB, 256 * kMiB, 1024 * kMiB, 8400000 * rlim_t(1024),
        8704 * kMiB};
    for (const rlim_t limit : limits) {
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(testing::Message() << fs::path(command[0]).filename().string() << " "
                                            << command[1] << " under " << limit / kMiB << " MiB");
            fs::remove(dir_ / "new.pck");
            fs::remove_all(dir_ / "out");
            const Outcome r = Run(command, {limit, 0});
            ASSERT_FALSE(r.signaled) << r.err;
            // A package's entries are never called bad for want of memory.
            EXPECT_EQ(r.out.find("bad entry"), std::string::npos);
            EXPECT_EQ(r.err.find("bad entry"), std::string::npos) << r.err;
            if (limit >= 1024 * kMiB) {
                EXPECT_EQ(r.code, 0) << r.err;
                continue;
            }
            if (r.code == 0) continue;
            EXPECT_TRUE((r.code == 4 && r.err.find("memory") != std::string::npos) ||
                        (r.code == 1 && r.err.find("Not enough memory") != std::string::npos))
                << r.code << " " << r.err;
        }
    }
}

// With one process allowed, vpack itself, no thread starts (with more, the early workers may
// end before the last is started, and how many start is a race).
TEST_F(ToolLimitsTest, VpackGoesOnWithTheThreadsItCanStart) {
    fs::permissions(dir_, fs::perms::all); // the unprivileged child writes here
    fs::permissions(dir_ / "p.pck", fs::perms::all);
    // nobody runs a copy of vpack from here: the build tree may lie in a folder only we may
    // enter (a checkout under mktemp -d).
    const std::string vpack = (dir_ / "vpack").string();
    fs::copy_file(VPACK_PATH, vpack);
    fs::permissions(vpack, fs::perms::all);
    const Outcome check = Run({vpack, "check", "--jobs", "64", "--verbose", "p.pck"}, {0, 1});
    ASSERT_FALSE(check.signaled) << check.err;
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.out.find("files, 0 bad"), std::string::npos) << check.out;
    EXPECT_NE(check.err.find("vpack: could not start a thread; working on one"), std::string::npos)
        << check.err;
    const Outcome create =
        Run({vpack, "create", "--jobs", "64", "--verbose", "new.pck", "tree"}, {0, 1});
    ASSERT_FALSE(create.signaled) << create.err;
    EXPECT_EQ(create.code, 0) << create.err;
    EXPECT_NE(create.err.find("could not start a thread"), std::string::npos) << create.err;
    EXPECT_EQ(ReadText(dir_ / "new.pck"), ReadText(dir_ / "p.pck"));
}

} // namespace

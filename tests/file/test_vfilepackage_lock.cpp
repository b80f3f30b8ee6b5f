// One editor at a time: a package created or opened for editing holds the editing lock until
// Close. A second open for editing, from another process or from this one, fails at once with
// its message and changes nothing; opens for reading go on. A killed editor's lock goes with
// it. The other processes are forked children that report through their exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "include/vfilepackage.h"
#include "include/vfilepackgame.h"
#include "include/vpackstorage.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

using Contents = std::map<std::string, std::string>;

const Contents kFirst = {{"a.txt", "first editor"}, {"dir\\b.txt", std::string(4000, 'b')}};

class PackageLockTest : public PackFixture {
protected:
    void SetUp() override {
        PackFixture::SetUp();
        path_ = Path("locked.pck");
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(path_.c_str(), "", PACK_CREATE_NEW, false));
        for (const auto& [name, data] : kFirst)
            ASSERT_TRUE(pack.AppendFile(name.c_str(), data.data(), uint32_t(data.size()), true));
        ASSERT_TRUE(pack.Close());
    }

    // Runs `body` in a forked child; its result is the child's exit status (0 for true).
    template <class Body> static int InChild(Body body) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) _exit(body() ? 0 : 1);
        int status = -1;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Whether the package reads as `expected`, opened for reading.
    bool ReadsAs(const Contents& expected) const {
        VFilePackage pack;
        if (!pack.Open(path_.c_str(), "", PACK_OPEN_READ_ONLY, false)) return false;
        const bool same = ReadContents(pack) == expected;
        return pack.Close() && same;
    }

    std::string path_;
};

} // namespace

// While this process edits, another one is refused for editing and creating at once, with
// the message, and reads the last complete Close; the package ends holding the first
// editor's work.
TEST_F(PackageLockTest, SecondEditorIsRefusedAndReadersGoOn) {
    VFilePackage editor;
    ASSERT_TRUE(editor.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
    ASSERT_TRUE(editor.AppendFile("new.txt", "added", 5, false));
    const std::string busy =
        "VFilePackage::Open(), [" + path_ + "] is being changed by another program!";
    for (int mode : {PACK_OPEN_EXISTING, PACK_CREATE_NEW}) {
        SCOPED_TRACE(mode);
        MarkLog();
        EXPECT_EQ(InChild([&] {
                      VFilePackage second;
                      return !second.Open(path_.c_str(), "", mode, false) && !second.IsOpen();
                  }),
                  0);
        EXPECT_TRUE(Logged(busy));
    }
    EXPECT_EQ(InChild([&] {
                  VFilePackGame game;
                  const bool opened = game.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false);
                  game.Close();
                  return opened && ReadsAs(kFirst);
              }),
              0);
    // A second open in this process is another editor too.
    VFilePackage again;
    EXPECT_FALSE(again.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
    ASSERT_TRUE(editor.Close());

    Contents after = kFirst;
    after["new.txt"] = "added";
    EXPECT_TRUE(ReadsAs(after));
    EXPECT_EQ(InChild([&] {
                  VFilePackage next;
                  return next.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false) &&
                         next.AppendFile("later.txt", "x", 1, false) && next.Close();
              }),
              0)
        << "the lock outlived Close";
}

// An editor killed while it holds the lock leaves it free: the next editor opens at once and
// finds the last complete Close.
TEST_F(PackageLockTest, KilledEditorsLockGoesWithIt) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        VFilePackage pack;
        if (!pack.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false)) _exit(1);
        if (!pack.AppendFile("lost.txt", "never closed", 12, false)) _exit(2);
        const char c = 'r';
        if (write(ready[1], &c, 1) != 1) _exit(3);
        for (;;)
            pause();
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    {
        VFilePackage refused;
        EXPECT_FALSE(refused.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    VFilePackage next;
    ASSERT_TRUE(next.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(ReadContents(next), kFirst);
    EXPECT_TRUE(next.Close());
}

// A package renamed over the path while an editor waited (vpack compact holds a VPackLock on
// the new file across its rename) is not edited through the old file: the editor opens what
// the path names, or is refused while the new file is still held.
TEST_F(PackageLockTest, LockHeldAcrossARenameGuardsTheNewFile) {
    const std::string made = Path("made.pck");
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(made.c_str(), "", PACK_CREATE_NEW, false));
        ASSERT_TRUE(pack.AppendFile("compacted.txt", "c", 1, false));
        ASSERT_TRUE(pack.Close());
    }
    VFilePackage source;
    ASSERT_TRUE(source.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
    VPackLock lock;
    ASSERT_EQ(lock.Acquire(made.c_str()), VPackLockResult::Taken);
    ASSERT_EQ(std::rename(made.c_str(), path_.c_str()), 0);
    source.Close();
    {
        VFilePackage editor;
        EXPECT_FALSE(editor.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false))
            << "an editor opened the renamed package while it was still held";
    }
    lock.Release();
    VFilePackage editor;
    ASSERT_TRUE(editor.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(ReadContents(editor), (Contents{{"compacted.txt", "c"}}));
    EXPECT_TRUE(editor.Close());
}

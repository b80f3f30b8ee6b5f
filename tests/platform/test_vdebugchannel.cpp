// The debug viewer channel: where the socket lives, the private directory's checks, one
// viewer per title, stale sockets, and the credential checks of both ends (these need root
// to act as a second user and are skipped otherwise).
#include "include/vdebugchannel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The tests switch to this id by number, so it needs no account set up for them.
constexpr uid_t OTHER_UID = 65534; // nobody

// Points $XDG_RUNTIME_DIR and $TMPDIR at directories of this test, restoring them after.
class ChannelTest : public testing::Test {
protected:
    // The random suffix keeps parallel runs apart. Both variables are saved before either is
    // overwritten, and the directories exist before the variables point at them.
    void SetUp() override {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("vantor-channel-" + std::to_string(random()));
        fs::create_directories(root_ / "xdg");
        fs::create_directories(root_ / "tmp");
        // Creation is subject to the umask, so the owner-only mode is set outright.
        fs::permissions(root_ / "xdg", fs::perms::owner_all, fs::perm_options::replace);
        Save("XDG_RUNTIME_DIR", &xdg_);
        Save("TMPDIR", &tmp_);
        setenv("XDG_RUNTIME_DIR", (root_ / "xdg").c_str(), 1);
        setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so later tests would otherwise inherit
        // paths that the last step deletes.
        Restore("XDG_RUNTIME_DIR", xdg_);
        Restore("TMPDIR", tmp_);
        fs::remove_all(root_);
    }
    // The flag tells a variable that was unset from one set to an empty string, which must be
    // restored differently.
    struct SAVED {
        bool had = false;
        std::string value;
    };
    static void Save(const char* name, SAVED* saved) {
        const char* v = getenv(name);
        saved->had = v != nullptr;
        // The value is copied because a later setenv may invalidate the pointer getenv returned.
        saved->value = v ? v : "";
    }
    static void Restore(const char* name, const SAVED& saved) {
        if (saved.had)
            setenv(name, saved.value.c_str(), 1);
        else
            unsetenv(name);
    }
    // Repeats the naming rule of the fallback directory: user 1000 gets "vantor-1000" under
    // $TMPDIR. The effective id is used, not the real one.
    std::string PrivateDir() const {
        return (root_ / "tmp" / ("vantor-" + std::to_string(geteuid()))).string();
    }

    fs::path root_;
    SAVED xdg_, tmp_;
};

TEST_F(ChannelTest, PathIsInTheRuntimeDirectoryNamedAfterTheTitle) {
    // 108 bytes is what sun_path holds on Linux, terminator included.
    char path[108];
    ASSERT_TRUE(VDebugChannelPath("Vantor Debug Window", false, path, sizeof(path)));
    EXPECT_EQ(std::string(path), (root_ / "xdg" / "Vantor Debug Window").string());
    ASSERT_TRUE(VDebugChannelPath("a/../b", false, path, sizeof(path)));
    // Each slash becomes an underscore while the dots stay, so a title cannot climb out of the
    // directory.
    EXPECT_EQ(std::string(path), (root_ / "xdg" / "a_.._b").string());
    // The title alone has 19 characters, so the path cannot fit in 8 bytes; the call must fail,
    // not hand back a shortened path.
    char tiny[8];
    EXPECT_FALSE(VDebugChannelPath("Vantor Debug Window", false, tiny, sizeof(tiny)));
}

TEST_F(ChannelTest, WithoutARuntimeDirectoryAPrivateOneIsMade) {
    unsetenv("XDG_RUNTIME_DIR");
    char path[108];
    // The second argument decides whether a missing directory is created; with false the call only
    // looks.
    EXPECT_FALSE(VDebugChannelPath("T", false, path, sizeof(path))); // not there yet
    ASSERT_TRUE(VDebugChannelPath("T", true, path, sizeof(path)));
    EXPECT_EQ(std::string(path), PrivateDir() + "/T");
    EXPECT_EQ(fs::status(PrivateDir()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ChannelTest, APrivateDirectoryThatIsNotSafeIsRefused) {
    unsetenv("XDG_RUNTIME_DIR");
    char path[108];
    // Open to others.
    fs::create_directories(PrivateDir());
    fs::permissions(PrivateDir(), fs::perms::all, fs::perm_options::replace);
    EXPECT_FALSE(VDebugChannelPath("T", true, path, sizeof(path)));
    // The mode is unchanged: a directory open to others is refused, not quietly tightened and then
    // used.
    EXPECT_EQ(fs::status(PrivateDir()).permissions() & fs::perms::all, fs::perms::all);
    // A planted link to a directory that would pass.
    fs::remove_all(PrivateDir());
    fs::create_directories(root_ / "elsewhere");
    fs::permissions(root_ / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
    // The target has the right owner and mode, so a check that followed the link would accept it.
    // Only looking at the link itself reveals it.
    fs::create_directory_symlink(root_ / "elsewhere", PrivateDir());
    EXPECT_FALSE(VDebugChannelPath("T", true, path, sizeof(path)));
    VDebugChannelListener listener;
    EXPECT_FALSE(listener.Listen("T"));
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(ChannelTest, ExchangeAndShutdown) {
    VDebugChannelListener listener;
    ASSERT_TRUE(listener.Listen("Test Viewer"));
    EXPECT_EQ(fs::status(listener.Path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Exchange waits for the answer, so the viewer needs its own thread. Listen has already
    // succeeded, so the client can connect even before this thread reaches Receive.
    std::thread viewer([&] {
        VDebugMessage message;
        ASSERT_EQ(listener.Receive(&message), VDebugReceive::Message);
        EXPECT_EQ(message.value, 9u);
        EXPECT_EQ(message.bytes, 5u);
        EXPECT_STREQ(message.text, "hello");
        EXPECT_EQ(message.peerUid, uint32_t(geteuid()));
        EXPECT_TRUE(listener.Answer(-5));
        EXPECT_EQ(listener.Receive(&message), VDebugReceive::Closed);
    });
    VDebugChannelClient client;
    ASSERT_TRUE(client.Connect("Test Viewer"));
    int64_t answer = 0;
    // Only 5 of the 6 characters are sent; the viewer must see exactly "hello", terminated,
    // although no terminator was passed.
    EXPECT_TRUE(client.Exchange(9, "hello!", 5, &answer));
    EXPECT_EQ(answer, -5);
    EXPECT_FALSE(client.Exchange(9, "again", 5, &answer)); // one exchange per connection
    // The viewer's second Receive waits until this call ends it, so joining first would hang.
    listener.Shutdown();
    viewer.join();
}

TEST_F(ChannelTest, OneViewerPerTitleAndStaleSocketsAreReplaced) {
    std::string path;
    {
        VDebugChannelListener first;
        ASSERT_TRUE(first.Listen("Viewer"));
        // Copied, because the path is still needed after the listener is destroyed.
        path = first.Path();
        VDebugChannelListener second;
        EXPECT_FALSE(second.Listen("Viewer"));
        EXPECT_TRUE(fs::exists(path)); // the second did not take the first one's socket
    }
    EXPECT_FALSE(fs::exists(path)); // removed on destruction

    // A socket left behind by a viewer that died.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
    VDebugChannelClient client;
    EXPECT_FALSE(client.Connect("Viewer"));
    VDebugChannelListener third;
    EXPECT_TRUE(third.Listen("Viewer"));
}

TEST_F(ChannelTest, AFileUnderTheNameIsLeftAlone) {
    char path[108];
    ASSERT_TRUE(VDebugChannelPath("Viewer", true, path, sizeof(path)));
    FILE* file = fopen(path, "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    VDebugChannelListener listener;
    EXPECT_FALSE(listener.Listen("Viewer"));
    // Only a stale socket may be replaced; an ordinary file under the same name must survive the
    // failed Listen.
    EXPECT_TRUE(fs::is_regular_file(path));
}

// A Listen that fails after making its wake-up pipe (here bind, below a runtime "directory"
// that is a file) may be tried again and again without using up descriptors.
TEST_F(ChannelTest, FailedListensKeepNoDescriptors) {
    const fs::path notADirectory = root_ / "file";
    FILE* file = fopen(notADirectory.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    setenv("XDG_RUNTIME_DIR", notADirectory.c_str(), 1);
    // Counting opens a descriptor for the directory itself, which adds the same amount to both
    // counts.
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    VDebugChannelListener listener;
    // One failure comes before the baseline, so anything opened once and kept does not count as
    // growth.
    EXPECT_FALSE(listener.Listen("Viewer"));
    const auto before = openDescriptors();
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(listener.Listen("Viewer"));
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(ChannelTest, AMessageCutShortIsDropped) {
    VDebugChannelListener listener;
    ASSERT_TRUE(listener.Listen("Viewer"));
    std::thread sender([&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof(address.sun_path), "%s", listener.Path());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // The second word is the length. The stream ends 97 bytes early, and Receive must report
        // that instead of waiting or delivering a partial message.
        const uint32_t header[2] = {1, 100}; // promises 100 bytes, sends 3
        send(fd, header, sizeof(header), MSG_NOSIGNAL);
        send(fd, "abc", 3, MSG_NOSIGNAL);
        close(fd);
    });
    VDebugMessage message;
    EXPECT_EQ(listener.Receive(&message), VDebugReceive::Dropped);
    sender.join();
}

// Another user's process reaching the socket (the directory and socket opened up on
// purpose) is refused by the viewer unanswered.
TEST_F(ChannelTest, TheViewerRefusesOtherUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    // The second user must be able to pass through each directory above the socket.
    fs::permissions(root_, fs::perms::all, fs::perm_options::add);
    fs::permissions(root_ / "xdg", fs::perms::all, fs::perm_options::replace);
    VDebugChannelListener listener;
    ASSERT_TRUE(listener.Listen("Viewer"));
    // This has to follow Listen, which creates the socket for its owner only; connecting needs
    // write permission on it.
    fs::permissions(listener.Path(), fs::perms::all, fs::perm_options::replace);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, since setgid would fail once root is given up. The child leaves
        // through _exit so that its copies of the listener and fixture are not destroyed, which
        // could delete files the parent still uses.
        if (setgid(OTHER_UID) != 0 || setuid(OTHER_UID) != 0) _exit(2);
        VDebugChannelClient client;
        // The viewer runs as root: the client refuses it in turn.
        _exit(client.Connect("Viewer") ? 3 : 0);
    }
    // The child's connect shows up as a peer; it must be refused.
    const pid_t second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        if (setgid(OTHER_UID) != 0 || setuid(OTHER_UID) != 0) _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof(address.sun_path), "%s", listener.Path());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(4);
        const uint32_t header[2] = {1, 1};
        send(fd, header, sizeof(header), MSG_NOSIGNAL);
        send(fd, "x", 1, MSG_NOSIGNAL);
        char answer[8];
        _exit(recv(fd, answer, sizeof(answer), 0) <= 0 ? 0 : 5); // closed unanswered
    }
    // One Receive per child, in whichever order they arrive. The second child blocks in recv until
    // its connection is closed, so both must be handled before the waits below.
    for (int i = 0; i < 2; ++i) {
        VDebugMessage message;
        EXPECT_EQ(listener.Receive(&message), VDebugReceive::Refused);
        EXPECT_EQ(message.peerUid, OTHER_UID);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A socket under the viewer's name made by another user gets nothing from us.
TEST_F(ChannelTest, TheClientRefusesAViewerOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    fs::permissions(root_, fs::perms::all, fs::perm_options::add);
    fs::permissions(root_ / "xdg", fs::perms::all, fs::perm_options::replace);
    // The child reports through this pipe once it is listening. Without it, Connect could fail
    // merely because the socket did not exist yet, and the test would pass for the wrong reason.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(OTHER_UID) != 0 || setuid(OTHER_UID) != 0) _exit(2);
        VDebugChannelListener listener;
        const char ok = listener.Listen("Viewer") ? 1 : 0;
        if (write(ready[1], &ok, 1) != 1) _exit(3);
        VDebugMessage message;
        // Keeps the socket served until the parent kills the process.
        while (listener.Receive(&message) != VDebugReceive::Closed) {
        }
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    VDebugChannelClient client;
    EXPECT_FALSE(client.Connect("Viewer"));
    // Nothing shuts this listener down, so the child is killed and then reaped; TearDown removes
    // the socket it leaves.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

} // namespace

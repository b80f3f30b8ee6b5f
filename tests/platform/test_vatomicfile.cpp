// The atomic file: a write reaches its target whole or not at all, through a temporary of a
// fresh name that nothing planted can redirect, keeping the replaced file's mode, group and
// links' old content; devices and FIFOs are written in place; read-only targets are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "include/vatomicfile.h"
#include "include/vprocess.h"
#include "tests/file/filetestutil.h"

namespace fs = std::filesystem;

namespace {

// lstat looks at the name itself, so a link is reported as a link and not as its target. A failed
// call only records the failure: the test goes on with the zeroed struct.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The names in a folder, to see that no temporary is left behind.
std::vector<std::string> Names(const TempDir& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    // Directory iteration has no set order, so the names are sorted to compare equal to a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs Begin, Write and Commit as one chain that stops at the first step to fail. A caller that
// wants the error, link count or target path afterwards passes its own object in used; otherwise
// the local one is destroyed on return.
bool WriteWhole(const std::string& path, const std::string& bytes, uint32_t flags = 0,
                VAtomicFile* used = nullptr) {
    VAtomicFile local;
    VAtomicFile& file = used ? *used : local;
    return file.Begin(path.c_str(), flags) && file.Write(bytes.data(), bytes.size()) &&
           file.Commit();
}

TEST(VAtomicFile, NewFileAppearsWholeWithTheUsualMode) {
    TempDir dir;
    const std::string out = dir.File("out.clt");
    VAtomicFile file;
    ASSERT_TRUE(file.Begin(out.c_str()));
    EXPECT_FALSE(file.InPlace());
    EXPECT_STRNE(file.TempPath(), out.c_str());
    EXPECT_EQ(fs::path(file.TempPath()).parent_path(), dir.Path());
    EXPECT_FALSE(fs::exists(out)); // nothing under the final name before Commit
    std::fprintf(file.Stream(), "hello %d", 42);
    ASSERT_TRUE(file.Commit()) << VFileErrorText(file.LastError());
    EXPECT_EQ(TempDir::Read(out), "hello 42");
    // The umask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // expected mode below is 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(StatOf(out).st_mode & 07777, 0666 & ~mask);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.clt"});
}

TEST(VAtomicFile, ReplacementKeepsModeOwnerAndGroup) {
    TempDir dir;
    const std::string out = dir.Write("shared.clt", "old");
    // The leading 2 is the set-group-ID bit. The checks mask with 07777 rather than 0777 so that
    // losing this bit in the replacement would show.
    ASSERT_EQ(chmod(out.c_str(), 02664), 0);
    // As root the owner and group can be anyone's; otherwise the test keeps its own.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(out.c_str(), 4321, 4322), 0);
    }
    // Taken after chmod and chown, so that it holds exactly what the replacement has to carry
    // over.
    const struct stat before = StatOf(out);
    ASSERT_TRUE(WriteWhole(out, "new"));
    const struct stat after = StatOf(out);
    EXPECT_EQ(TempDir::Read(out), "new");
    EXPECT_NE(after.st_ino, before.st_ino); // replaced, not rewritten
    EXPECT_EQ(after.st_mode & 07777, 02664u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"shared.clt"});
}

TEST(VAtomicFile, ReadOnlyTargetRefusedUnlessForced) {
    TempDir dir;
    const std::string out = dir.Write("frozen.clt", "old");
    ASSERT_EQ(chmod(out.c_str(), 0444), 0);
    VAtomicFile file;
    // Nothing here excepts root, whom the system itself would let open a 0444 file for writing.
    // The refusal is therefore expected from the mode bits, whoever runs the test.
    EXPECT_FALSE(file.Begin(out.c_str()));
    EXPECT_EQ(file.LastError().failure, VFileFailure::NoPermission);
    EXPECT_EQ(file.LastError().sysErrno, EACCES);
    EXPECT_TRUE(file.ReadOnly());
    EXPECT_EQ(TempDir::Read(out), "old");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"frozen.clt"});

    // The same object is used again after its refusal, so Begin must also clear the old state:
    // ReadOnly is false afterwards. Forcing lifts the refusal but does not loosen the mode, which
    // stays 0444.
    ASSERT_TRUE(WriteWhole(out, "new", VATOMIC_FORCE, &file));
    EXPECT_FALSE(file.ReadOnly());
    EXPECT_EQ(TempDir::Read(out), "new");
    EXPECT_EQ(StatOf(out).st_mode & 07777, 0444u);
}

TEST(VAtomicFile, LinkIsWrittenThroughAndStaysALink) {
    TempDir dir;
    fs::create_directory(dir.Path() / "real");
    const std::string real = dir.Write("real/target.clt", "old");
    const std::string link = dir.File("link.clt");
    fs::create_symlink("real/target.clt", link); // relative to the link's folder
    VAtomicFile file;
    ASSERT_TRUE(WriteWhole(link, "new", 0, &file));
    // The target is the resolved file, with the link's relative text joined to the link's own
    // folder. Renaming over the link's name instead would turn the link into a plain file and
    // leave the real one old.
    EXPECT_EQ(file.TargetPath(), real);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(TempDir::Read(real), "new");

    // A dangling link names the file to create.
    const std::string dangling = dir.File("dangling.clt");
    fs::create_symlink(dir.File("real/made.clt"), dangling);
    ASSERT_TRUE(WriteWhole(dangling, "made"));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(TempDir::Read(dir.File("real/made.clt")), "made");

    // The link points to itself, so following it cannot end. The object still carries a successful
    // write from above, and LastError must now give the new reason.
    const std::string loop = dir.File("loop.clt");
    fs::create_symlink("loop.clt", loop);
    EXPECT_FALSE(file.Begin(loop.c_str()));
    EXPECT_EQ(file.LastError().sysErrno, ELOOP);
}

TEST(VAtomicFile, PlantedNamesAreNeverWrittenThrough) {
    TempDir dir;
    const std::string victim = dir.Write("victim", "precious");
    const std::string out = dir.Write("out.clt", "old");
    // This name has no leading dot, so it is an ordinary file that merely resembles a temporary
    // and must be left alone.
    const std::string own = dir.Write("out.clt.tmp", "the user's own file");
    // Every name an earlier writer used, as links to the victim.
    fs::create_symlink(victim, dir.File(".out.clt.tmp"));
    fs::create_symlink(victim, dir.File(".out.clt.tmp-" + std::to_string(VSysProcessId())));
    // Twenty rounds make each write find a free name again beside the planted links. Opening one
    // of those links for writing would change the victim.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(WriteWhole(out, "new " + std::to_string(i)));
    EXPECT_EQ(TempDir::Read(out), "new 19");
    EXPECT_EQ(TempDir::Read(victim), "precious");
    EXPECT_EQ(TempDir::Read(own), "the user's own file");
    EXPECT_TRUE(fs::is_symlink(dir.File(".out.clt.tmp")));
    // The five are victim, out.clt, out.clt.tmp and the two planted links: no temporary stays
    // behind and no link was removed.
    EXPECT_EQ(Names(dir).size(), 5u);
}

TEST(VAtomicFile, HardLinksKeepTheOldContentAndAreCounted) {
    TempDir dir;
    const std::string out = dir.Write("out.clt", "old");
    const std::string other = dir.File("other.clt");
    fs::create_hard_link(out, other);
    VAtomicFile file;
    ASSERT_TRUE(WriteWhole(out, "new", 0, &file));
    // The old file has two names, out.clt and other.clt, so one other link is counted. The commit
    // moves only out.clt to a new inode, which has a single name, and the second write therefore
    // counts 0.
    EXPECT_EQ(file.OtherLinks(), 1u);
    EXPECT_EQ(TempDir::Read(out), "new");
    EXPECT_EQ(TempDir::Read(other), "old");
    ASSERT_TRUE(WriteWhole(out, "newer", 0, &file));
    EXPECT_EQ(file.OtherLinks(), 0u);
}

TEST(VAtomicFile, FifoAndDeviceAreWrittenInPlace) {
    TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing can wait until a reader has it open, so the reader runs in its
    // own thread and starts before Begin. It sees the end of the data only once the writing end is
    // closed, hence the join after Commit.
    std::thread reader([&] { received = TempDir::Read(fifo); });
    VAtomicFile file;
    ASSERT_TRUE(file.Begin(fifo.c_str()));
    EXPECT_TRUE(file.InPlace());
    EXPECT_EQ(file.OtherLinks(), 0u);
    ASSERT_TRUE(file.Write("through the pipe", 16));
    ASSERT_TRUE(file.Commit()) << VFileErrorText(file.LastError());
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));

    // A null device of our own, made beside the test's files.
    const std::string device = dir.File("null");
    // On Linux, character device 1:3 is the null device. Making one needs privilege; without it
    // the rest of this test is skipped, while the FIFO checks above have already run.
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no mknod";
    ASSERT_TRUE(file.Begin(device.c_str()));
    EXPECT_TRUE(file.InPlace());
    ASSERT_TRUE(file.Write("gone", 4));
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(S_ISCHR(StatOf(device).st_mode));
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"null", "pipe"}));

    // A full device tells why.
    const std::string full = dir.File("full");
    // Device 1:7 is Linux's full device, where each write fails with ENOSPC.
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    ASSERT_TRUE(file.Begin(full.c_str()));
    const std::string bytes(100000, 'x');
    // The result is left unchecked because buffering decides whether the error shows here or at
    // the flush. Commit has to report it in both cases.
    file.Write(bytes.data(), bytes.size());
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.LastError().failure, VFileFailure::DiskFull);
}

TEST(VAtomicFile, RefusalsTellWhy) {
    TempDir dir;
    fs::create_directory(dir.Path() / "folder");
    struct Case {
        std::string path;
        VFileFailure failure;
    } cases[] = {
        {dir.File("folder"), VFileFailure::NotRegularFile},
        {dir.File("folder") + "/", VFileFailure::NotRegularFile},
        {dir.File("missing/out.clt"), VFileFailure::NotFound},
        {dir.File(std::string(300, 'n')), VFileFailure::NameTooLong},
        {"", VFileFailure::BadName},
    };
    // The paths cover a folder, the same with a trailing slash, a missing parent, a 300-character
    // name (Linux file systems commonly stop at 255 bytes) and an empty path. After each refusal
    // there is no stream, and Commit fails instead of reporting an empty success.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        VAtomicFile file;
        EXPECT_FALSE(file.Begin(c.path.c_str()));
        EXPECT_EQ(file.LastError().failure, c.failure);
        EXPECT_EQ(file.Stream(), nullptr);
        EXPECT_FALSE(file.Commit());
    }
    // Also shows that the missing parent folder was not created.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"folder"});
}

TEST(VAtomicFile, AbandonedWriteLeavesTheTargetAsItWas) {
    TempDir dir;
    const std::string out = dir.Write("out.clt", "old");
    {
        VAtomicFile file;
        ASSERT_TRUE(file.Begin(out.c_str()));
        ASSERT_TRUE(file.Write("half", 4));
        // Proves the temporary was there before the scope ends, so that its absence below is the
        // destructor's work.
        EXPECT_TRUE(fs::exists(file.TempPath()));
    } // destroyed uncommitted
    EXPECT_EQ(TempDir::Read(out), "old");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.clt"});
    VAtomicFile file;
    ASSERT_TRUE(file.Begin(out.c_str()));
    file.Discard();
    // After Discard there is nothing left to commit, and the call must not report success.
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.clt"});
}

// A small file system of its own, so that the disk really fills.
class SmallDisk {
public:
    // Mounting needs privilege. A failure only leaves mounted_ false, and the test then skips.
    explicit SmallDisk(const std::string& path) : path_(path) {
        mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open.
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

TEST(VAtomicFile, FullDiskKeepsTheOldFile) {
    TempDir dir;
    fs::create_directory(dir.Path() / "disk");
    // Declared after dir and before file, so destruction runs file, disk, dir: the write ends
    // first, then the mount goes, and only then is the folder under it cleaned up.
    SmallDisk disk(dir.File("disk"));
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // The old file fits alone in 256k (262144 bytes), but with the new one beside it 300000 bytes
    // are needed, so the temporary cannot be completed.
    const std::string out = dir.Write("disk/out.clt", std::string(150000, 'o'));
    VAtomicFile file;
    ASSERT_TRUE(file.Begin(out.c_str()));
    const std::string bytes(150000, 'n');
    file.Write(bytes.data(), bytes.size());
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.LastError().failure, VFileFailure::DiskFull);
    EXPECT_EQ(TempDir::Read(out), std::string(150000, 'o'));
    EXPECT_EQ(fs::directory_iterator(dir.Path() / "disk")->path().filename(), "out.clt");
    // The object is still alive here, so the failed Commit itself must have removed the temporary.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "disk"), {}), 1);
}

TEST(VAtomicFile, NamedTemporariesTellTheirOwner) {
    TempDir dir;
    const std::string out = dir.File("game.pck");
    VAtomicFile file;
    ASSERT_TRUE(file.Begin(out.c_str(), 0, ".vpack-tmp-", ".pck"));
    const std::string temp = fs::path(file.TempPath()).filename().string();
    // rfind with position 0 tests for a prefix: a dot, the target's name, then the marker given to
    // Begin.
    EXPECT_EQ(temp.rfind(".game.pck.vpack-tmp-", 0), 0u) << temp;
    EXPECT_EQ(VAtomicFile::TempOwner(temp.c_str(), "game.pck", ".vpack-tmp-", ".pck"),
              VSysProcessId());
    // The temporary may be written by its path, by anyone; Commit syncs it all the same.
    std::FILE* other = std::fopen(file.TempPath(), "r+b");
    ASSERT_NE(other, nullptr);
    std::fputs("by path", other);
    std::fclose(other);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(TempDir::Read(out), "by path");

    // The owner is the number after the marker, with or without a dash and hex digits behind it.
    // The answer is -1 for a missing or zero number, stray characters, an empty or non-hex tail,
    // another suffix or target, no leading dot, or a number too large to hold.
    struct Case {
        const char* name;
        int64_t owner;
    } cases[] = {
        {".game.pck.vpack-tmp-123-0badf00d.pck", 123},
        {".game.pck.vpack-tmp-123.pck", 123},
        {".game.pck.vpack-tmp-.pck", -1},
        {".game.pck.vpack-tmp-0.pck", -1},
        {".game.pck.vpack-tmp-12x.pck", -1},
        {".game.pck.vpack-tmp-12-.pck", -1},
        {".game.pck.vpack-tmp-12-XY.pck", -1},
        {".game.pck.vpack-tmp-123.pkx", -1},
        {".other.pck.vpack-tmp-123.pck", -1},
        {"game.pck.vpack-tmp-123.pck", -1},
        {".game.pck.vpack-tmp-99999999999999999999999.pck", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VAtomicFile::TempOwner(c.name, "game.pck", ".vpack-tmp-", ".pck"), c.owner);
    }
}

TEST(VAtomicFile, CallersStreamIsFlushedAndKept) {
    TempDir dir;
    std::FILE* stream = std::fopen(dir.File("stdout").c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    VAtomicFile file;
    ASSERT_TRUE(file.BeginStream(stream));
    EXPECT_TRUE(file.InPlace());
    ASSERT_TRUE(file.Write("abc", 3));
    ASSERT_TRUE(file.Commit());
    // Read through a second handle while the stream is still open, so the bytes must have been
    // flushed by Commit and not by fclose.
    EXPECT_EQ(TempDir::Read(dir.File("stdout")), "abc");
    EXPECT_EQ(std::fputs("d", stream), 1); // still open
    std::fclose(stream);
    EXPECT_EQ(TempDir::Read(dir.File("stdout")), "abcd");
}

TEST(VAtomicFile, ExclusiveWritersRefuseEachOther) {
    TempDir dir;
    const std::string out = dir.File("new.pck");
    VAtomicFile first, second;
    ASSERT_TRUE(first.Begin(out.c_str(), VATOMIC_EXCLUSIVE, ".vpack-tmp-", ".pck"));
    // Both writers belong to this process, so a temporary bearing one's own process id must count
    // as another writer too.
    EXPECT_FALSE(second.Begin(out.c_str(), VATOMIC_EXCLUSIVE, ".vpack-tmp-", ".pck"));
    EXPECT_EQ(second.LastError().failure, VFileFailure::Locked);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1); // the first's alone
    // A temporary whose process has ended does not count, and goes.
    dir.Write(".new.pck.vpack-tmp-999999999-00000000.pck", "");
    ASSERT_TRUE(first.Write("first", 5));
    ASSERT_TRUE(first.Commit());
    // The target exists by now and Begin still succeeds: the flag shuts out other writers, not
    // replacement of a file already there at Begin.
    ASSERT_TRUE(second.Begin(out.c_str(), VATOMIC_EXCLUSIVE, ".vpack-tmp-", ".pck"));
    EXPECT_FALSE(fs::exists(dir.File(".new.pck.vpack-tmp-999999999-00000000.pck")));
    // Removes the second writer's temporary, which would otherwise upset the count at the end.
    second.Discard();

    // A target that appears while a new one is written is not replaced.
    const std::string other = dir.File("other.pck");
    ASSERT_TRUE(first.Begin(other.c_str(), VATOMIC_EXCLUSIVE, ".vpack-tmp-", ".pck"));
    dir.Write("other.pck", "made meanwhile");
    ASSERT_TRUE(first.Write("late", 4));
    EXPECT_FALSE(first.Commit());
    EXPECT_EQ(first.LastError().failure, VFileFailure::Exists);
    EXPECT_EQ(TempDir::Read(other), "made meanwhile");
    // Only new.pck and other.pck remain, so the refused commit took its temporary with it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 2);
}

// A run killed before its rename leaves its temporary; the next write of the same target
// removes it, and only such plain files of processes that ended.
TEST(VAtomicFile, StaleTemporariesGoAtTheNextWrite) {
    TempDir dir;
    const std::string out = dir.Write("out.clt", "old");
    // Carries this process's id, so its owner counts as running and the file must stay.
    const std::string live = ".out.clt.tmp-" + std::to_string(VSysProcessId()) + "-0000abcd";
    const std::vector<std::string> kept = {live, ".out.clt.tmp-999999999-zz",
                                           ".other.clt.tmp-999999999-0000abcd"};
    for (const std::string& name : kept)
        dir.Write(name, "not stale");
    // The id 999999999 lies above the highest process id Linux allows, so no running process can
    // have it.
    dir.Write(".out.clt.tmp-999999999-0000abcd", "stale");
    // The name fits a stale temporary of an ended process, but it is a link, which the cleanup has
    // to leave.
    fs::create_symlink(dir.File("out.clt"), dir.File(".out.clt.tmp-999999998-0000abcd"));
    ASSERT_TRUE(WriteWhole(out, "new"));
    EXPECT_FALSE(fs::exists(dir.File(".out.clt.tmp-999999999-0000abcd")));
    EXPECT_TRUE(fs::is_symlink(dir.File(".out.clt.tmp-999999998-0000abcd")));
    for (const std::string& name : kept)
        EXPECT_EQ(TempDir::Read(dir.File(name)), "not stale") << name;
    EXPECT_EQ(TempDir::Read(out), "new");
}

} // namespace

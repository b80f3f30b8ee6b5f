// Failure reasons from real causes: a missing file, a folder, a FIFO, a device, a file the
// user may not read, a full file system, a package another editor holds and damaged bytes,
// as VFile, VFileImage and both package kinds keep them (LastError, OpenError). Nothing that
// is not a regular file is ever waited on: a FIFO without a writer is refused at once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "include/vfile.h"
#include "include/vfileimage.h"
#include "include/vfilepackage.h"
#include "include/vfilepackgame.h"
#include "include/vfilepackman.h"
#include "tests/file/filetestutil.h"

namespace {

// One way of opening a file to read it, giving the reason it failed (None when it opened).
struct Reader {
    const char* name;
    VFileError (*open)(const char* path);
};

const Reader kReaders[] = {
    {"VFile",
     [](const char* path) {
         VFile file;
         file.Open(path, VF_READ);
         return file.LastError();
     }},
    {"VFileImage",
     [](const char* path) {
         VFileImage image;
         image.Open("", path, VF_READ | VF_BINARY | VF_TEMP_BUFFER);
         return image.LastError();
     }},
    {"VFilePackage read only",
     [](const char* path) {
         VFilePackage pack;
         pack.Open(path, "", PACK_OPEN_READ_ONLY, false);
         return pack.LastError();
     }},
    {"VFilePackage for editing",
     [](const char* path) {
         VFilePackage pack;
         pack.Open(path, "", PACK_OPEN_EXISTING, false);
         return pack.LastError();
     }},
    {"VFilePackGame",
     [](const char* path) {
         VFilePackGame pack;
         pack.Open(path, "", PACK_OPEN_EXISTING, false);
         return pack.OpenError();
     }},
    {"VFilePackMan",
     [](const char* path) {
         VFilePackMan manager;
         manager.OpenFilePackageInGame(path, "data", 0);
         return manager.LastOpenError();
     }},
};

// The reason as bytes, so that a child process can hand it back.
std::string Encode(const VFileError& e) {
    return std::string(reinterpret_cast<const char*>(&e), sizeof e);
}
VFileError Decode(const std::string& bytes, size_t at) {
    VFileError e{VFileFailure::None, -1};
    if (bytes.size() >= (at + 1) * sizeof e)
        std::memcpy(&e, bytes.data() + at * sizeof e, sizeof e);
    return e;
}

class FileFailureTest : public ::testing::Test {
protected:
    FileFailureTest() : log_(dir_) {}

    // A small sound package of one file at `path`.
    static void MakePackage(const std::string& path) {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, false));
        ASSERT_TRUE(pack.AppendFile("a.txt", "alpha", 5, false));
        ASSERT_TRUE(pack.Close());
    }

    TempDir dir_;
    ErrorLogScope log_;
};

TEST_F(FileFailureTest, WhatCannotBeReadIsRefusedWithItsReason) {
    const std::vector<std::string> special = MakeSpecialFiles(dir_);
    ASSERT_EQ(special.size(), 3u);
    const struct {
        const char* cause;
        std::string path;
        VFileFailure failure;
        int sysErrno;
    } cases[] = {
        {"missing", dir_.File("missing.pck"), VFileFailure::NotFound, ENOENT},
        {"folder", special[0], VFileFailure::NotRegularFile, EISDIR},
        {"FIFO", special[1], VFileFailure::NotRegularFile, 0},
        {"device", special[2], VFileFailure::NotRegularFile, 0},
    };
    for (const auto& c : cases) {
        for (const Reader& reader : kReaders) {
            SCOPED_TRACE(std::string(c.cause) + " by " + reader.name);
            const VFileError e = reader.open(c.path.c_str());
            EXPECT_EQ(e.failure, c.failure);
            EXPECT_EQ(e.sysErrno, c.sysErrno);
        }
    }
}

TEST_F(FileFailureTest, AFileTheUserMayNotReadIsNoPermission) {
    const std::string path = dir_.File("p.pck");
    MakePackage(path);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const std::string out = RunAsNobody([&] {
        std::string bytes;
        for (const Reader& reader : kReaders)
            bytes += Encode(reader.open(path.c_str()));
        VFile file;
        file.Open(path.c_str(), VF_WRITE);
        return bytes + Encode(file.LastError());
    });
    ASSERT_FALSE(out.empty());
    size_t at = 0;
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        const VFileError e = Decode(out, at++);
        EXPECT_EQ(e.failure, VFileFailure::NoPermission);
        EXPECT_EQ(e.sysErrno, EACCES);
    }
    EXPECT_EQ(Decode(out, at).failure, VFileFailure::NoPermission);
    EXPECT_EQ(Decode(out, at).sysErrno, EACCES);
}

// A package the user may read but not write opens read only; its edits are refused.
TEST_F(FileFailureTest, EditsOfAPackageTheUserMayNotWriteAreNoPermission) {
    const std::string path = dir_.File("p.pck");
    MakePackage(path);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const std::string out = RunAsNobody([&] {
        VFilePackage pack;
        if (!pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, false) || !pack.IsReadOnly())
            return std::string();
        std::string bytes = Encode(pack.LastError());
        pack.AppendFile("b.txt", "beta", 4, false);
        bytes += Encode(pack.LastError());
        pack.Close();
        return bytes;
    });
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(Decode(out, 0).failure, VFileFailure::None);
    EXPECT_EQ(Decode(out, 1).failure, VFileFailure::NoPermission);
}

TEST_F(FileFailureTest, WritesOnAFullFileSystemAreDiskFull) {
    FullFileSystem full(dir_);
    if (!full.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string noise = [] {
        std::string bytes(100000, '\0');
        std::minstd_rand random(7);
        for (char& c : bytes)
            c = char(random());
        return bytes;
    }();
    {
        VFile file;
        ASSERT_TRUE(file.Open(full.File("a.bin").c_str(), VF_WRITE | VF_NO_HEADER));
        int32_t written = 0;
        EXPECT_TRUE(file.Write(noise.data(), int32_t(noise.size()), written));
        EXPECT_LT(written, int32_t(noise.size()));
        EXPECT_EQ(file.LastError().failure, VFileFailure::DiskFull);
        EXPECT_EQ(file.LastError().sysErrno, ENOSPC);
    }
    std::filesystem::remove(full.File("a.bin"));
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(full.File("p.pck").c_str(), "", PACK_CREATE_NEW, false));
    EXPECT_FALSE(pack.AppendFile("n.bin", noise.data(), uint32_t(noise.size()), false));
    EXPECT_EQ(pack.LastError().failure, VFileFailure::DiskFull);
    EXPECT_EQ(pack.LastError().sysErrno, ENOSPC);
    // The table of an empty package fits; the failure stays the one that happened.
    pack.Close();
}

TEST_F(FileFailureTest, APackageAnotherEditorHoldsIsLocked) {
    const std::string path = dir_.File("p.pck");
    MakePackage(path);
    VFilePackage editor;
    ASSERT_TRUE(editor.Open(path.c_str(), "", PACK_OPEN_EXISTING, false));
    VFilePackage second;
    EXPECT_FALSE(second.Open(path.c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(second.LastError().failure, VFileFailure::Locked);
    EXPECT_STREQ(VFileErrorText(second.LastError()), "another program is changing it");
    // Reading takes no lock.
    EXPECT_TRUE(second.Open(path.c_str(), "", PACK_OPEN_READ_ONLY, false));
    EXPECT_EQ(second.LastError().failure, VFileFailure::None);
    second.Close();
    editor.Close();
}

TEST_F(FileFailureTest, BytesThatAreNotWhatTheFormatSaysAreDamaged) {
    const std::string junk = dir_.Write("junk.pck", std::string(400, 'j'));
    const std::string empty = dir_.Write("empty.pck", "");
    for (const Reader& reader : kReaders) {
        if (std::string(reader.name) == "VFile") continue; // any bytes are a file to it
        SCOPED_TRACE(reader.name);
        const bool image = std::string(reader.name) == "VFileImage";
        EXPECT_EQ(reader.open(junk.c_str()).failure,
                  image ? VFileFailure::None : VFileFailure::Damaged);
        EXPECT_EQ(reader.open(empty.c_str()).failure,
                  image ? VFileFailure::Empty : VFileFailure::Damaged);
    }
    // A counted string longer than what is left.
    VFile file;
    ASSERT_TRUE(file.Open(dir_.Write("s.bin", std::string("\x10\0\0\0ab", 6)).c_str(), VF_READ));
    VString text;
    EXPECT_FALSE(file.ReadString(text));
    EXPECT_EQ(file.LastError().failure, VFileFailure::Damaged);
}

TEST_F(FileFailureTest, NamesInAPackageAreFoundOrInTheWay) {
    const std::string path = dir_.File("p.pck");
    MakePackage(path);
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, false));
    char buffer[8];
    uint32_t length = sizeof buffer;
    EXPECT_FALSE(pack.ReadFile("none", buffer, &length));
    EXPECT_EQ(pack.LastError().failure, VFileFailure::NotFound);
    EXPECT_FALSE(pack.AppendFile("a.txt", "x", 1, false));
    EXPECT_EQ(pack.LastError().failure, VFileFailure::Exists);
    EXPECT_FALSE(pack.ReplaceFile("none", "x", 1, false));
    EXPECT_EQ(pack.LastError().failure, VFileFailure::NotFound);
    length = 2;
    EXPECT_FALSE(pack.ReadFile("a.txt", buffer, &length)); // the buffer is too small
    EXPECT_EQ(pack.LastError().failure, VFileFailure::ReadError);
    // A later success does not clear the reason; the next Open does.
    length = sizeof buffer;
    EXPECT_TRUE(pack.ReadFile("a.txt", buffer, &length));
    EXPECT_EQ(pack.LastError().failure, VFileFailure::ReadError);
    EXPECT_TRUE(pack.Close());
    ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_READ_ONLY, false));
    EXPECT_EQ(pack.LastError().failure, VFileFailure::None);
    pack.Close();
}

} // namespace

// The platform file system: narrow code-page paths with either separator reach the right
// UTF-8 names, and the answers (status, current directory) come back in the code page.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/vfilesys.h"
#include "tests/file/filetestutil.h"

namespace {

const char kChineseNarrow[] = "\xCA\xFD\xBE\xDD"; // 数据 in code page 936
const char kChineseUtf8[] = "\xE6\x95\xB0\xE6\x8D\xAE";

TEST(VFileSys, OpenWithBackslashesAndChineseNames) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / kChineseUtf8);
    const std::string narrow = dir.Str() + "\\" + kChineseNarrow + "\\a.txt";
    std::FILE* file = VSysOpenFile(narrow.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("hello", file);
    fclose(file);
    EXPECT_EQ(TempDir::Read((dir.Path() / kChineseUtf8 / "a.txt").string()), "hello");

    VSysFileInfo info{};
    ASSERT_TRUE(VSysPathInfo(narrow.c_str(), &info));
    EXPECT_EQ(info.size, 5);
    EXPECT_FALSE(info.isDirectory);
    EXPECT_GT(info.modTime, 0);
    EXPECT_TRUE(VSysPathExists(narrow.c_str()));
    EXPECT_FALSE(VSysIsDirectory(narrow.c_str()));
    EXPECT_TRUE(VSysIsDirectory((dir.Str() + "/" + kChineseNarrow).c_str()));
    EXPECT_FALSE(VSysOpenFile((dir.Str() + "/missing").c_str(), "rb"));
    EXPECT_FALSE(VSysOpenFile(nullptr, "rb"));
}

TEST(VFileSys, DirectoriesRemoveRename) {
    TempDir dir;
    const std::string sub = dir.Str() + "\\" + kChineseNarrow;
    EXPECT_TRUE(VSysMakeDir(sub.c_str()));
    EXPECT_FALSE(VSysMakeDir(sub.c_str())); // exists already
    EXPECT_FALSE(VSysMakeDir((dir.Str() + "/no/parent").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / kChineseUtf8));

    const std::string from = sub + "\\from.txt";
    const std::string to = sub + "\\to.txt";
    dir.Write(std::string(kChineseUtf8) + "/from.txt", "x");
    dir.Write(std::string(kChineseUtf8) + "/to.txt", "old");
    EXPECT_TRUE(VSysRenameFile(from.c_str(), to.c_str()));
    EXPECT_FALSE(VSysPathExists(from.c_str()));
    EXPECT_EQ(TempDir::Read((dir.Path() / kChineseUtf8 / "to.txt").string()), "x");
    EXPECT_FALSE(VSysRenameFile(from.c_str(), to.c_str()));
    EXPECT_TRUE(VSysRemoveFile(to.c_str()));
    EXPECT_FALSE(VSysRemoveFile(to.c_str()));
}

TEST(VFileSys, StreamInfoSeekTruncate) {
    TempDir dir;
    std::FILE* file = VSysOpenFile((dir.Str() + "/t.bin").c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    fwrite("0123456789", 1, 10, file);
    EXPECT_TRUE(VSysTruncateFile(file, 4));
    VSysFileInfo info{};
    ASSERT_TRUE(VSysStreamInfo(file, &info));
    EXPECT_EQ(info.size, 4);
    // Lengths beyond 32 bits: the file is sparse, nothing is written.
    const int64_t big = (int64_t{1} << 32) + 7;
    ASSERT_TRUE(VSysTruncateFile(file, big));
    ASSERT_TRUE(VSysStreamInfo(file, &info));
    EXPECT_EQ(info.size, big);
    EXPECT_TRUE(VSysSeek(file, 0, 2));
    EXPECT_EQ(VSysTell(file), big);
    EXPECT_TRUE(VSysSeek(file, -7, 1));
    EXPECT_EQ(VSysTell(file), int64_t{1} << 32);
    EXPECT_FALSE(VSysSeek(file, 0, 3));
    EXPECT_FALSE(VSysTruncateFile(file, -1));
    EXPECT_GE(VSysFileNumber(file), 0);
    fclose(file);
    EXPECT_EQ(VSysFileNumber(nullptr), -1);
    EXPECT_EQ(VSysTell(nullptr), -1);
}

// What tells a file that changed while it was read: the stream and the path name the same
// file until another one is renamed over the path, and a rewrite moves the change time.
TEST(VFileSys, InfoIdentifiesTheFile) {
    TempDir dir;
    const std::string path = dir.Write("a.bin", "first");
    std::FILE* file = VSysOpenFile(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    VSysFileInfo stream{}, byPath{};
    ASSERT_TRUE(VSysStreamInfo(file, &stream));
    ASSERT_TRUE(VSysPathInfo(path.c_str(), &byPath));
    EXPECT_TRUE(stream.isRegular);
    EXPECT_EQ(stream.device, byPath.device);
    EXPECT_EQ(stream.inode, byPath.inode);
    EXPECT_EQ(stream.changeTime, byPath.changeTime);
    EXPECT_GT(stream.changeTime / 1000000000, 0);

    // A rewrite of the same length: the change time moves, the file stays the same one.
    std::FILE* writer = VSysOpenFile(path.c_str(), "r+b");
    ASSERT_NE(writer, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // past the clock's step
    fputs("FIRST", writer);
    fclose(writer);
    VSysFileInfo rewritten{};
    ASSERT_TRUE(VSysStreamInfo(file, &rewritten));
    EXPECT_EQ(rewritten.size, stream.size);
    EXPECT_EQ(rewritten.inode, stream.inode);
    EXPECT_GT(rewritten.changeTime, stream.changeTime);

    // Another file renamed over the path: the path names a new file, the stream the old one.
    const std::string other = dir.Write("b.bin", "first");
    ASSERT_TRUE(VSysRenameFile(other.c_str(), path.c_str()));
    ASSERT_TRUE(VSysPathInfo(path.c_str(), &byPath));
    EXPECT_NE(byPath.inode, stream.inode);
    fclose(file);

    ASSERT_TRUE(VSysPathInfo(dir.Str().c_str(), &byPath));
    EXPECT_TRUE(byPath.isDirectory);
    EXPECT_FALSE(byPath.isRegular);
}

// Opening to read takes only a regular file, at once (a FIFO never waits for its writer);
// writing takes a device as it is. A refused positional read says why, and only a refusal
// that may pass is worth trying again.
TEST(VFileSys, ReadingOpensOnlyRegularFiles) {
    TempDir dir;
    const std::vector<std::string> special = MakeSpecialFiles(dir);
    ASSERT_EQ(special.size(), 3u);
    for (const std::string& path : special) {
        SCOPED_TRACE(path);
        const int err = path == special[0] ? EISDIR : 0;
        for (const char* mode : {"rb", "r+b", "rt"}) {
            VFileError error;
            EXPECT_EQ(VSysOpenFile(path.c_str(), mode, &error), nullptr);
            EXPECT_EQ(error.failure, VFileFailure::NotRegularFile);
            EXPECT_EQ(error.sysErrno, err);
        }
    }
    std::FILE* device = VSysOpenFile(special[2].c_str(), "wb");
    ASSERT_NE(device, nullptr);
    fclose(device);

    VFileError error;
    EXPECT_EQ(VSysOpenFile((dir.Str() + "/missing").c_str(), "rb", &error), nullptr);
    EXPECT_EQ(error.failure, VFileFailure::NotFound);
    EXPECT_EQ(error.sysErrno, ENOENT);

    std::FILE* file = VSysOpenFile(dir.Write("a.bin", "abc").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char bytes[4];
    EXPECT_EQ(VSysReadAt(file, 0, bytes, 4), 3);
    fclose(file);
    std::FILE* folder = std::fopen(special[0].c_str(), "rb");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(VSysReadAt(folder, 0, bytes, 4, &error), -1);
    EXPECT_EQ(error.sysErrno, EISDIR);
    fclose(folder);

    for (int transient : {0, EINTR, EAGAIN, EIO})
        EXPECT_TRUE(VSysErrorIsTransient(transient)) << transient;
    for (int permanent : {EISDIR, EBADF, ENOSPC, EINVAL})
        EXPECT_FALSE(VSysErrorIsTransient(permanent)) << permanent;
}

TEST(VFileSys, CurrentDirectoryInTheCodePage) {
    TempDir dir;
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::create_directory(dir.Path() / kChineseUtf8);
    std::filesystem::current_path(dir.Path() / kChineseUtf8);
    char out[260];
    const bool ok = VSysCurrentDir(out, sizeof(out));
    char small[8] = "old";
    const bool smallOk = VSysCurrentDir(small, sizeof(small));
    std::filesystem::current_path(saved);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(out), dir.Str() + "/" + kChineseNarrow);
    EXPECT_FALSE(smallOk); // does not fit: refused, not cut
    EXPECT_STREQ(small, "");
}

} // namespace

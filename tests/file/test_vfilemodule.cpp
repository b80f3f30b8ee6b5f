// Path functions and module state: drive-letter and backslash paths, POSIX
// paths, the 260-byte limit and double-byte names of code page 936.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "filetestutil.h"
#include "include/vfilemodule.h"
#include "include/vfilepackbase.h"
#include "include/vlog.h"
#include "include/vstring.h"

namespace {

// Runs each test with the base directory it names and no error log left behind.
class PathTest : public ::testing::Test {
protected:
    // The log directory is set before any base, because VFileModuleInit opens the log; VF.log then
    // lands in the temporary directory.
    void SetUp() override { VSetLogDir(dir.Str().c_str()); }
    void TearDown() override { VFileModuleFinalize(); }
    void SetBase(const char* base) { ASSERT_TRUE(VFileModuleInit(base)); }
    TempDir dir;
};

struct JoinCase {
    const char* base; // the base directory, or for VJoinPath the explicit base
    const char* path;
    const char* expected;
};

// A relative path gets the base and a backslash in front, and a leading ".\" is dropped first. A
// drive path counts as absolute only with something behind it, so "C:\" is joined while
// "C:\x\a.txt" stays. "\\srv\share\a" stays too. One leading backslash yields an empty result for
// "\a" and "\ab" but a join for "\abc".
TEST_F(PathTest, MakeFullPath) {
    const JoinCase cases[] = {
        {"D:\\game", "data\\a.txt", "D:\\game\\data\\a.txt"},
        {"D:\\game", ".\\a.txt", "D:\\game\\a.txt"},
        {"D:\\game", "C:\\x\\a.txt", "C:\\x\\a.txt"},
        {"D:\\game", "\\\\srv\\share\\a", "\\\\srv\\share\\a"},
        {"D:\\game", "\\a", ""},
        {"D:\\game", "\\ab", ""},
        {"D:\\game", "\\abc", "D:\\game\\\\abc"},
        {"D:\\game", "C:/x", "D:\\game\\C:/x"},
        {"D:\\game", "C:\\", "D:\\game\\C:\\"},
        {"D:\\game", "", ""},
        {"D:\\game\\", "a.txt", "D:\\game\\a.txt"},
        {"", "a.txt", "a.txt"},
        {"", ".\\a.txt", "a.txt"},
        {"", ".\\", ".\\"},
        // POSIX forms: '/' separates and a leading '/' is absolute at any length.
        {"/srv/game", "data/a.txt", "/srv/game\\data/a.txt"},
        {"/srv/game", "./a.txt", "/srv/game\\a.txt"},
        {"/srv/game", "/etc/a.txt", "/etc/a.txt"},
        {"/srv/game", "/a", "/a"},
        {"/srv/game", "//srv/share", "//srv/share"},
        {"/srv/game/", "a.txt", "/srv/game\\a.txt"},
        {"/", "a.txt", "/a.txt"},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        SetBase(c.base);
        char out[MAX_PATH_LEN];
        // Filled so that a result without its closing zero would show, above all an empty one.
        memset(out, 'x', sizeof(out));
        VMakeFullPath(out, c.path);
        EXPECT_STREQ(out, c.expected);
        // The string form must agree with the buffer form, and "old" shows that an empty result
        // replaces the former text.
        VString s("old");
        VMakeFullPath(s, c.path);
        EXPECT_STREQ(s, c.expected);
    }
}

// VJoinPath takes its base as an argument and needs no SetBase. An ending separator of the base is
// kept and not doubled: "/srv/" gives "/srv/a.txt", where the module's base, stored without its
// last slash, would be joined with a backslash.
TEST_F(PathTest, JoinPathWithExplicitBase) {
    const JoinCase cases[] = {
        {"D:\\game\\", "a.txt", "D:\\game\\a.txt"},
        {"D:\\game", "a.txt", "D:\\game\\a.txt"},
        {"/srv/", "a.txt", "/srv/a.txt"},
        {"", "a.txt", "a.txt"},
        {"D:\\game", "\\\\x", ""}, // three characters: the network form needs more
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        char out[MAX_PATH_LEN];
        VJoinPath(out, c.base, c.path);
        EXPECT_STREQ(out, c.expected);
        VString s;
        VJoinPath(s, c.base, c.path);
        EXPECT_STREQ(s, c.expected);
    }
}

struct InCase {
    const char* base;
    const char* folder;
    const char* path;
    const char* expected;
};

// The folder goes between base and path, and an empty part leaves no stray separator. An absolute
// path sets both aside: "data" with "C:\a.txt" gives "C:\a.txt".
TEST_F(PathTest, MakeFullPathIn) {
    const InCase cases[] = {
        {"D:\\game", "data", "a.txt", "D:\\game\\data\\a.txt"},
        {"D:\\game", "", "a.txt", "D:\\game\\a.txt"},
        {"D:\\game", "data", "C:\\a.txt", "C:\\a.txt"},
        {"/srv/game", "data", "a.txt", "/srv/game\\data\\a.txt"},
        {"/srv/game", "", "/tmp/a.txt", "/tmp/a.txt"},
        // Without a base directory the folder is taken from the current directory, not from
        // the root of the file system.
        {"", "", "a.txt", "a.txt"},
        {"", "data", "a.txt", "data\\a.txt"},
    };
    for (const InCase& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " | " + c.folder + " | " + c.path);
        SetBase(c.base);
        char out[MAX_PATH_LEN];
        VMakeFullPathIn(out, c.folder, c.path);
        EXPECT_STREQ(out, c.expected);
        VString s;
        VMakeFullPathIn(s, c.folder, c.path);
        EXPECT_STREQ(s, c.expected);
    }
}

// The base is matched as text from the front, ignoring case and treating both separators as equal,
// and then one separator is dropped. No folder boundary is required: "D:\gamedata\x" under
// "D:\game" gives "data\x". A path that is shorter than the base or differs from it comes back
// whole.
TEST_F(PathTest, MakeRelativePath) {
    const JoinCase cases[] = {
        {"D:\\game", "d:\\GAME\\Data\\a.txt", "Data\\a.txt"},
        {"D:\\game", "E:\\other\\a.txt", "E:\\other\\a.txt"},
        {"D:\\game", "D:\\gamedata\\x", "data\\x"},
        {"D:\\game", "D:\\game", ""},
        {"D:\\game", "D:\\ga", "D:\\ga"},
        {"", "\\a.txt", "a.txt"},
        {"", "a.txt", "a.txt"},
        {"/srv/game", "/srv/game/data/a.txt", "data/a.txt"},
        {"/srv/game", "/srv/game\\data", "data"},
        {"/srv/game", "/SRV/Game/x", "x"},
        {"D:\\game", "D:/game/x", "x"}, // the separators match each other
        {"", "/a.txt", "/a.txt"},       // absolute stays absolute, as C:\\x does
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " - " + c.path);
        SetBase(c.base);
        char out[MAX_PATH_LEN];
        VMakeRelativePath(c.path, out);
        EXPECT_STREQ(out, c.expected);
        VString s;
        VMakeRelativePath(c.path, s);
        EXPECT_STREQ(s, c.expected);
    }
}

TEST_F(PathTest, MakeRelativePathInAndStripBase) {
    SetBase("D:\\game");
    char out[MAX_PATH_LEN];
    VMakeRelativePathIn("D:\\game\\data\\a.txt", "data", out);
    EXPECT_STREQ(out, "a.txt");
    VMakeRelativePathIn("D:\\game\\other\\a.txt", "data", out);
    // Outside the folder the path comes back whole, not even shortened by the base it does share.
    EXPECT_STREQ(out, "D:\\game\\other\\a.txt");
    VString s;
    VMakeRelativePathIn("d:\\game\\DATA\\b.txt", "data", s);
    EXPECT_STREQ(s, "b.txt");
    VStripBase("models\\tree.ski", "MODELS", out);
    EXPECT_STREQ(out, "tree.ski");
    VStripBase("models\\tree.ski", "", s);
    EXPECT_STREQ(s, "models\\tree.ski");
}

// The name starts after the last separator of either kind. A path that ends in a separator has no
// name and fails, while an empty path succeeds with an empty name.
TEST(PathParts, ExtractFileName) {
    struct Case {
        const char* path;
        bool ok;
        const char* expected;
    } const cases[] = {
        {"a\\b/c.txt", true, "c.txt"}, {"c.txt", true, "c.txt"}, {"a\\b\\", false, ""},
        {"a/b/", false, ""},           {"", true, ""},           {"/usr/lib/x.so", true, "x.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[MAX_PATH_LEN] = "old";
        EXPECT_EQ(VExtractFileName(c.path, out, sizeof(out)), c.ok);
        EXPECT_STREQ(out, c.expected);
        VString s("old");
        EXPECT_EQ(VExtractFileName(c.path, s), c.ok);
        EXPECT_STREQ(s, c.ok ? c.expected : "old"); // assigned only on success
    }
    char small[4];
    // Cutting to size is no failure: a buffer of 4 gets three characters of "abcdef" and the call
    // still returns true.
    EXPECT_TRUE(VExtractFileName("dir\\abcdef", small, sizeof(small)));
    EXPECT_STREQ(small, "abc");
    char out[8];
    EXPECT_FALSE(VExtractFileName(nullptr, out, sizeof(out)));
    EXPECT_FALSE(VExtractFileName("a", nullptr, 8));
}

// The result is the text before the last separator, without it: "a\b\" gives "a\b", and "\c" gives
// an empty folder. No separator at all also gives an empty folder, and the call succeeds.
TEST(PathParts, ExtractFolder) {
    struct Case {
        const char* path;
        const char* expected;
    } const cases[] = {
        {"a\\b\\c.txt", "a\\b"},    {"a\\b\\", "a\\b"}, {"c.txt", ""}, {"\\c", ""},
        {"/usr/lib/x", "/usr/lib"}, {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[MAX_PATH_LEN] = "old";
        EXPECT_TRUE(VExtractFolder(c.path, out, sizeof(out)));
        EXPECT_STREQ(out, c.expected);
        VString s("old");
        EXPECT_TRUE(VExtractFolder(c.path, s));
        EXPECT_STREQ(s, c.expected);
    }
    char small[5];
    EXPECT_TRUE(VExtractFolder("ab\\cdef\\g", small, sizeof(small)));
    EXPECT_STREQ(small, "ab"); // cut to "ab\c", then cut at its separator
    EXPECT_FALSE(VExtractFolder(nullptr, small, sizeof(small)));
}

// The ends of name and extension are compared without regard to case, over the length of the
// shorter, so "" and "xt" both match ".txt". A length of -1 means up to the closing zero; another
// value cuts the text first: "a.txtzz" with 5 is read as "a.txt".
TEST(PathParts, HasExtension) {
    struct Case {
        const char* name;
        const char* ext;
        int extLen;
        int nameLen;
        bool expected;
    } const cases[] = {
        {"Model.SKI", ".ski", -1, -1, true}, {"a.txt", ".bmp", -1, -1, false},
        {"", ".txt", -1, -1, true},          {"xt", ".txt", -1, -1, true},
        {"a.txtzz", ".txt", -1, 5, true},    {"a.bmp", ".txtbmp", 4, -1, false},
        {"a.TXT", "xt.bmp", 2, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.ext);
        EXPECT_EQ(VHasExtension(c.name, c.ext, c.extLen, c.nameLen), c.expected);
    }
}

// The text from the dot on is replaced, or the extension is appended when there is no dot. The dot
// is looked for in the whole path, so "dir.old\file" becomes "dir.bmp". maxLen counts the closing
// zero: "a.bmp" needs 6.
TEST(PathParts, ReplaceExtension) {
    struct Case {
        const char* path;
        int maxLen;
        const char* ext;
        bool ok;
        const char* expected;
    } const cases[] = {
        {"a\\b.txt", MAX_PATH_LEN, ".bmp", true, "a\\b.bmp"},
        {"a\\b", MAX_PATH_LEN, ".bmp", true, "a\\b.bmp"},
        {"a.txt", 5, ".bmp", false, "a.txt"},
        {"a.txt", 6, ".bmp", true, "a.bmp"},
        {"dir.old\\file", MAX_PATH_LEN, ".bmp", true, "dir.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char buffer[MAX_PATH_LEN];
        snprintf(buffer, sizeof(buffer), "%s", c.path);
        EXPECT_EQ(VReplaceExtension(buffer, c.maxLen, c.ext), c.ok);
        EXPECT_STREQ(buffer, c.expected);
        VString s(c.path);
        // The string form takes no maxLen and so succeeds for the row that is refused with 5; its
        // text is compared only for the other rows.
        EXPECT_TRUE(VReplaceExtension(s, c.ext));
        if (c.ok) {
            EXPECT_STREQ(s, c.expected);
        }
    }
}

// A path buffer is 260 bytes: 259 characters fit, a join that needs more is refused whole.
TEST_F(PathTest, LimitOf259Characters) {
    const std::string base = "/" + std::string(249, 'b'); // 250 characters
    SetBase(base.c_str());
    // The eight extra bytes lie behind the limit, and the x at index 260 shows any write past it.
    char out[MAX_PATH_LEN + 8];
    memset(out, 'x', sizeof(out));
    VMakeFullPath(out, "12345678"); // 250 + '\' + 8 = 259
    EXPECT_EQ(strlen(out), 259u);
    EXPECT_EQ(out[MAX_PATH_LEN], 'x');
    VMakeFullPath(out, "123456789"); // 260: refused, not cut
    EXPECT_STREQ(out, "");
    EXPECT_EQ(out[MAX_PATH_LEN], 'x');
    VString s("old");
    VMakeFullPath(s, "123456789");
    EXPECT_STREQ(s, "");

    // The base-plus-folder text itself does not fit.
    VMakeFullPathIn(out, std::string(20, 'f').c_str(), "a");
    // 250 characters, a backslash and 20 more make 271 before the file name is even added.
    EXPECT_STREQ(out, "");

    // An absolute path too long for a buffer is refused too.
    const std::string longPath = "/" + std::string(300, 'p');
    VMakeFullPath(out, longPath.c_str());
    EXPECT_STREQ(out, "");
    // "/q" does not match, so the result would be the whole 301 characters, which is refused as
    // well.
    VStripBase(longPath.c_str(), "/q", out);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(out[MAX_PATH_LEN], 'x');

    char path[MAX_PATH_LEN];
    snprintf(path, sizeof(path), "%s", std::string(255, 'n').c_str());
    EXPECT_FALSE(VReplaceExtension(path, 259, ".bmp")); // 259 characters reach maxLen 259
    EXPECT_TRUE(VReplaceExtension(path, MAX_PATH_LEN, ".bmp"));
    EXPECT_EQ(strlen(path), 259u);
    snprintf(path, sizeof(path), "%s", std::string(256, 'n').c_str());
    EXPECT_FALSE(VReplaceExtension(path, 10000, ".bmp")); // 260 characters never fit
    EXPECT_EQ(strlen(path), 256u);
}

// In code page 936 a trail byte can be 0x5C ('\'): "\x81\x5C" is one character.
TEST_F(PathTest, DoubleByteCharactersAreWhole) {
    const char kChar[] = "\x81\x5C";
    char out[MAX_PATH_LEN];
    // A scan by bytes would take 0x5C for a separator and find no name behind it.
    EXPECT_TRUE(VExtractFileName((std::string("dir\\") + kChar).c_str(), out, sizeof(out)));
    EXPECT_STREQ(out, kChar);
    EXPECT_TRUE(VExtractFolder((std::string(kChar) + "b.txt").c_str(), out, sizeof(out)));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(VExtractFolder((std::string("a\\") + kChar + "b.txt").c_str(), out, sizeof(out)));
    EXPECT_STREQ(out, "a");

    // A base ending with that character gets a separator of its own.
    const std::string base = std::string("D:\\") + kChar;
    // A byte-wise trim of the ending separator would cut this base's last character in half.
    SetBase(base.c_str());
    EXPECT_STREQ(VBaseDir(), base.c_str());
    VMakeFullPath(out, "a.txt");
    EXPECT_EQ(std::string(out), base + "\\a.txt");
    // The trail byte is no separator and no letter to fold: "\x81\x5C" differs from "\x81/".
    VMakeRelativePath((base + "\\x").c_str(), out);
    EXPECT_STREQ(out, "x");
    VMakeRelativePath("D:\\\x81/\\x", out);
    EXPECT_STREQ(out, "D:\\\x81/\\x");
    // As letters 0x61 and 0x41 would match without regard to case; as trail bytes they belong to
    // different characters, so the base does not match.
    VStripBase("\x81\x61x", "\x81\x41", out);
    EXPECT_STREQ(out, "\x81\x61x");
}

TEST_F(PathTest, OutputMayBeTheInput) {
    SetBase("D:\\game");
    char buffer[MAX_PATH_LEN] = ".\\data\\a.txt";
    // Source and target are the same buffer, so the input must not be read after the output has
    // begun to overwrite it.
    VMakeFullPath(buffer, buffer);
    EXPECT_STREQ(buffer, "D:\\game\\data\\a.txt");
    VMakeRelativePath(buffer, buffer);
    EXPECT_STREQ(buffer, "data\\a.txt");
    // The new base is the text VBaseDir returned, so Init has to cope with the module's own base
    // as its source.
    ASSERT_TRUE(VFileModuleInit(VBaseDir()));
    EXPECT_STREQ(VBaseDir(), "D:\\game");
}

// Init opens the log only when there is none, so a repeated Init changes the base and keeps the
// same log object. Finalize ends both.
TEST_F(PathTest, InitKeepsTheLogAndBaseDirFollows) {
    EXPECT_EQ(g_pErrLog, nullptr);
    ASSERT_TRUE(VFileModuleInit("D:\\game\\"));
    VLog* log = g_pErrLog;
    ASSERT_NE(log, nullptr);
    EXPECT_STREQ(VBaseDir(), "D:\\game");
    EXPECT_EQ(g_pErrLog, log);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "VF.log"));
    ASSERT_TRUE(VFileModuleInit("C:\\")); // again: new base, same log
    // The last separator is removed even from a drive root, which is shortened to "C:", unlike the
    // POSIX root, which keeps its slash.
    EXPECT_STREQ(VBaseDir(), "C:");
    EXPECT_EQ(g_pErrLog, log);

    // An empty base: the first VBaseDir closes the log and takes the current directory.
    ASSERT_TRUE(VFileModuleInit(""));
    EXPECT_EQ(g_pErrLog, log);
    EXPECT_EQ(std::string(VBaseDir()), std::filesystem::current_path().string());
    EXPECT_EQ(g_pErrLog, nullptr);
    EXPECT_NE(TempDir::Read(dir.File("VF.log")).find("Log file closed successfully!"),
              std::string::npos);

    // Finalize succeeds although VBaseDir has already closed the log.
    EXPECT_TRUE(VFileModuleFinalize());
    EXPECT_EQ(g_pErrLog, nullptr);
    char out[MAX_PATH_LEN];
    VMakeFullPath(out, "a.txt"); // the base is empty again
    EXPECT_STREQ(out, "a.txt");
}

TEST_F(PathTest, BaseDirOfPosixForms) {
    SetBase("/srv/game/");
    EXPECT_STREQ(VBaseDir(), "/srv/game");
    SetBase("/");
    EXPECT_STREQ(VBaseDir(), "/"); // the root keeps its one separator
    SetBase(std::string(300, 'c').c_str());
    EXPECT_EQ(strlen(VBaseDir()), 259u); // a longer base is cut
}

// The current directory comes back in the code page: a Chinese folder name works.
TEST_F(PathTest, CurrentDirectoryWithChineseName) {
    // The working directory belongs to the whole process, so it is put back before the check and
    // before the temporary directory object goes away.
    const std::filesystem::path saved = std::filesystem::current_path();
    const std::filesystem::path chinese = dir.Path() / u8"数据";
    std::filesystem::create_directory(chinese);
    std::filesystem::current_path(chinese);
    EXPECT_TRUE(VUseCurrentDirAsBase());
    const std::string base = VBaseDir();
    std::filesystem::current_path(saved);
    EXPECT_EQ(base, dir.Str() + "/\xCA\xFD\xBE\xDD");
}

class OnePackage : public VFilePackBase {
public:
    // Knows one name and nothing else; the comparison is exact, so the caller has to ask with a
    // backslash and without the base.
    bool IsFileExist(const char* name) const override { return strcmp(name, "pack\\a.txt") == 0; }
};

OnePackage onePackage;
std::string askedName;

// Returns the package for any name and records the question, so whether the file exists is decided
// by IsFileExist and then by the disk.
VFilePackBase* FindOnePackage(const char* relativeName, bool includeLocalization) {
    askedName = relativeName;
    EXPECT_TRUE(includeLocalization);
    return &onePackage;
}

TEST_F(PathTest, FileExistsOnDiskAndInPackages) {
    SetBase(dir.Str().c_str());
    dir.Write("disk.txt", "x");
    std::filesystem::create_directory(dir.Path() / "sub");
    EXPECT_TRUE(VFileExists("disk.txt"));
    EXPECT_TRUE(VFileExists(dir.File("disk.txt").c_str()));
    EXPECT_TRUE(VFileExists("sub")); // a directory counts
    EXPECT_FALSE(VFileExists("missing.txt"));
    EXPECT_FALSE(VFileExists("pack\\a.txt"));

    VSetPackageFinder(FindOnePackage);
    EXPECT_TRUE(VFileExists((dir.Str() + "\\pack\\a.txt").c_str()));
    EXPECT_EQ(askedName, "pack\\a.txt");  // asked by the base-relative name
    EXPECT_TRUE(VFileExists("disk.txt")); // not in the package: the disk answers
    EXPECT_FALSE(VFileExists("pack\\b.txt"));
    VSetPackageFinder(nullptr);
    // Without a finder VFindPackage returns null, and the name that the package served before is
    // gone.
    EXPECT_EQ(VFindPackage("pack\\a.txt", true), nullptr);
    EXPECT_FALSE(VFileExists("pack\\a.txt"));
}

} // namespace

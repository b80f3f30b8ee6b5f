// VFileImage: loading from the disk and from the package that serves a name, the header
// probe, reads and seeks clamped to the data, line ends, strings that stop at the end of the
// data, and the messages of the error log.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "filetestutil.h"
#include "include/vfileimage.h"
#include "include/vfilepackbase.h"
#include "include/vmemory.h"
#include "include/vstring.h"

namespace {

// The image is declared after dir, so it is destroyed first, while the directory object that holds
// its file is still alive.
class VFileImageTest : public ::testing::Test {
protected:
    // Opens an image of bytes written to a temporary file.
    void OpenBytes(const std::string& bytes, int32_t flags = VF_READ) {
        const std::string path = dir.Write("image.bin", bytes);
        ASSERT_TRUE(image.Open(path.c_str(), flags));
    }
    TempDir dir;
    VFileImage image;
};

// Open is asked for binary and text at once, and the first four bytes settle which of the two
// flags remains. "MOXB" leaves binary and "MOXT" leaves text, both with the position at 4, behind
// the header; without either tag the file counts as text and reading starts at 0.
TEST_F(VFileImageTest, HeaderProbe) {
    struct Case {
        std::string bytes;
        int32_t flags;
        int32_t tell;
    } const cases[] = {
        {"MOXBabcdef", VF_READ | VF_BINARY, 4},
        {"MOXTabcdef", VF_READ | VF_TEXT, 4},
        {"\xFF\xFE"
         "a\0b\0",
         VF_READ | VF_TEXT, 0},
        {"MO", VF_READ | VF_TEXT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        OpenBytes(c.bytes, VF_READ | VF_BINARY | VF_TEXT);
        EXPECT_TRUE(image.IsOpen());
        EXPECT_EQ(image.GetFlags(), c.flags);
        EXPECT_EQ(image.Tell(), c.tell);
        EXPECT_EQ(image.GetLength(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_NE(image.GetTimeStamp(), 0u);
    }
}

// Binary as the only kind asked for leaves the position at 0, so one read of GetLength bytes
// returns the file from its first byte with CR LF unconverted.
TEST_F(VFileImageTest, WholeUtf16FileReadsBack) {
    const std::string bytes = Utf16Bytes(u"version 8\r\n");
    OpenBytes(bytes, VF_READ | VF_BINARY | VF_TEMP_BUFFER);
    std::string back(static_cast<size_t>(image.GetLength()), '\0');
    int32_t got = 0;
    ASSERT_TRUE(image.Read(back.data(), image.GetLength(), got));
    EXPECT_EQ(got, image.GetLength());
    EXPECT_EQ(back, bytes);
    // No base directory: an absolute name stays absolute, so no package folder matches it.
    EXPECT_STREQ(image.GetRelativeName(), image.GetFileName());
}

// Read delivers what is left and reports the count: from position 2 of 6 bytes a request for 10
// gets 4. Once nothing is left, a positive request fails and sets the count to 0.
TEST_F(VFileImageTest, ReadAtTheEnd) {
    OpenBytes("abcdef");
    char buffer[16];
    int32_t got = 0;
    ASSERT_TRUE(image.Seek(2, 0));
    EXPECT_TRUE(image.Read(buffer, 10, got));
    EXPECT_EQ(got, 4);
    EXPECT_EQ(memcmp(buffer, "cdef", 4), 0);
    got = 9;
    EXPECT_FALSE(image.Read(buffer, 10, got));
    EXPECT_EQ(got, 0);
    // Asking for zero bytes succeeds even at the end, while a negative count is refused.
    EXPECT_TRUE(image.Read(buffer, 0, got));
    EXPECT_FALSE(image.Read(buffer, -3, got));
    EXPECT_FALSE(image.Write("x", 1, got));
    EXPECT_FALSE(image.WriteLine("x"));
    EXPECT_FALSE(image.WriteString(VString("x")));
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end; a target outside
// 0..10 is pulled to the nearer limit and still counts as success.
TEST_F(VFileImageTest, SeekIsClamped) {
    OpenBytes("0123456789");
    // The rows run on one open image, so their order matters: 4 from the start, then 3 onward
    // gives 7, then -100 onward gives 0. The last row follows a position of 0 and expects it
    // unchanged.
    struct Case {
        int32_t offset;
        int32_t origin;
        bool ok;
        int32_t position;
    } const cases[] = {
        {-5, 0, true, 0},  {20, 0, true, 10},       {4, 0, true, 4},
        {3, 1, true, 7},   {-100, 1, true, 0},      {-2, 2, true, 8},
        {10, 2, true, 10}, {INT32_MIN, 2, true, 0}, {1, 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.origin));
        EXPECT_EQ(image.Seek(c.offset, c.origin), c.ok);
        EXPECT_EQ(image.Tell(), c.position);
    }
    image.Seek(5, 0);
    EXPECT_FALSE(image.Seek(0, -1));
    EXPECT_EQ(image.Tell(), 5);
    EXPECT_TRUE(image.Rewind());
    EXPECT_EQ(image.Tell(), 0);
}

// CR LF counts as one line end, and CR or LF alone as one each. "a\n\rb" therefore holds an empty
// line between LF and CR, and "a\r\r\nb" one between the first CR and the CR LF. An end at the
// close of the file adds no further empty line.
TEST_F(VFileImageTest, ReadLineEnds) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } const cases[] = {
        {"CR LF", "a\r\nb", {"a", "b"}},    {"LF CR", "a\n\rb", {"a", "", "b"}},
        {"CR alone", "a\rb\r", {"a", "b"}}, {"LF LF", "a\n\nb\n", {"a", "", "b"}},
        {"no end", "abc", {"abc"}},         {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenBytes(c.bytes);
        char buffer[32];
        int32_t length = 0;
        for (const std::string& line : c.lines) {
            ASSERT_TRUE(image.ReadLine(buffer, sizeof(buffer), length));
            EXPECT_EQ(std::string(buffer), line);
            // The reported length includes the closing zero: "a" gives 2 and an empty line gives
            // 1.
            EXPECT_EQ(length, static_cast<int32_t>(line.size()) + 1);
        }
        length = -7;
        EXPECT_FALSE(image.ReadLine(buffer, sizeof(buffer), length));
        EXPECT_EQ(length, -7);
    }
}

// A size of 4 holds three characters and a zero, so a longer line comes out in pieces: "abcdefgh"
// as abc, def, gh. "abc" fills the buffer exactly and its line end is consumed with it, or an
// empty piece would follow.
TEST_F(VFileImageTest, ReadLineNeverPassesItsBuffer) {
    OpenBytes("abcdefgh\nabc\nabcd\r\nz");
    char buffer[12];
    memset(buffer, '#', sizeof(buffer));
    int32_t length = 0;
    const char* pieces[] = {"abc", "def", "gh", "abc", "abc", "d", "z"};
    for (const char* piece : pieces) {
        SCOPED_TRACE(piece);
        ASSERT_TRUE(image.ReadLine(buffer, 4, length));
        EXPECT_STREQ(buffer, piece);
        for (int i = 4; i < 12; ++i)
            EXPECT_EQ(buffer[i], '#');
    }
    EXPECT_FALSE(image.ReadLine(buffer, 4, length));
    image.Rewind();
    buffer[0] = 'a';
    EXPECT_FALSE(image.ReadLine(buffer, 1, length)); // no room for a character
    EXPECT_FALSE(image.ReadLine(buffer, 0, length));
    EXPECT_EQ(buffer[0], 'a'); // size 0 wrote nothing
}

TEST_F(VFileImageTest, ZeroTerminatedStringsStopAtTheEnd) {
    OpenBytes(std::string("abc\0abcd\0xy", 11));
    char buffer[8];
    int32_t length = 0;
    ASSERT_TRUE(image.ReadString(buffer, 4, length));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(length, 4);
    // "abcd" needs five bytes. The failed read consumes the four characters and stops on their
    // zero, which the relative seek then steps over to reach "xy".
    EXPECT_FALSE(image.ReadString(buffer, 4, length));
    image.Seek(1, 1);
    length = -1;
    EXPECT_FALSE(image.ReadString(buffer, sizeof(buffer), length)); // no zero byte follows
    EXPECT_STREQ(buffer, "xy");
    EXPECT_EQ(length, -1);
    EXPECT_FALSE(image.ReadString(buffer, sizeof(buffer), length));
    EXPECT_STREQ(buffer, "");
}

// The format is a four-byte count, lowest byte first, and then that many characters. The string is
// assigned only when the whole text is there: a count of 10 with 3 characters behind it leaves
// "old".
TEST_F(VFileImageTest, CountedStrings) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        const char* text;
    } const cases[] = {
        {"empty", std::string("\0\0\0\0", 4), true, ""},
        {"hello", std::string("\5\0\0\0hello", 9), true, "hello"},
        {"length cut", std::string("\5\0", 2), false, "old"},
        {"text cut", std::string("\x0A\0\0\0abc", 7), false, "old"},
        {"huge length",
         std::string("\xFF\xFF\xFF\xFF"
                     "abc",
                     7),
         false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenBytes(c.bytes);
        VString s("old");
        EXPECT_EQ(image.ReadString(s), c.ok);
        EXPECT_STREQ(s, c.text);
    }
}

TEST_F(VFileImageTest, CloseReleasesAndReopens) {
    OpenBytes("MOXBdata");
    EXPECT_NE(image.GetData(), nullptr);
    EXPECT_TRUE(image.Close());
    EXPECT_FALSE(image.IsOpen());
    EXPECT_EQ(image.GetData(), nullptr);
    EXPECT_STREQ(image.GetFileName(), "");
    EXPECT_STRNE(image.GetRelativeName(), ""); // the last name stays
    EXPECT_EQ(image.GetLength(), 0);
    char buffer[4];
    int32_t got = 0;
    EXPECT_FALSE(image.Read(buffer, 4, got)); // nothing to read from released bytes
    OpenBytes("MOXTxy");
    EXPECT_EQ(image.Tell(), 4);
}

TEST_F(VFileImageTest, FailuresAndTheirMessages) {
    ErrorLogScope log(dir);
    dir.Write("empty.bin", "");
    dir.Write("w.bin", "abc");
    std::filesystem::create_directory(dir.Path() / "folder");
    // A failed open of a missing file is reported unless the name is one of the quiet ones:
    // "Textures/..." and "Tex_..." log nothing, while lower-case "textures/..." does, so the match
    // depends on case.
    struct Case {
        std::string path;
        int32_t flags;
        const char* message; // null: no message
    } const cases[] = {
        {dir.File("missing.bin"), VF_READ, "VFileImage::Can not open file ["},
        {dir.File("Textures/missing.dds"), VF_READ, nullptr},
        {dir.File("Tex_missing.dds"), VF_READ, nullptr},
        {dir.File("textures/missing.dds"), VF_READ, "VFileImage::Can not open file ["},
        {dir.File("empty.bin"), VF_READ, "VFileImage::Init The file ["},
        {dir.File("w.bin"), VF_WRITE,
         "VFileImage::Open Current we only support read flag to operate a file image"},
        {dir.File("folder"), VF_READ, "VFileImage::Can not open file ["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t before = log.Text().size();
        VFileImage one;
        EXPECT_FALSE(one.Open(c.path.c_str(), c.flags));
        EXPECT_FALSE(one.IsOpen());
        const std::string added = log.Text().substr(before);
        if (c.message) {
            EXPECT_NE(added.find(c.message), std::string::npos) << added;
        } else {
            EXPECT_EQ(added, "");
        }
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("Can not open file [" + dir.File("missing.bin") + "] from disk!"),
              std::string::npos);
    EXPECT_NE(text.find("The file [" + dir.File("empty.bin") + "] is zero length!"),
              std::string::npos);
}

// Open reads the file before it turns the write flag down, so a false return can leave bytes held;
// Close releases them.
TEST_F(VFileImageTest, WriteFlagKeepsTheBytesUntilClose) {
    const std::string path = dir.Write("w.bin", "abc");
    EXPECT_FALSE(image.Open(path.c_str(), VF_WRITE));
    EXPECT_NE(image.GetData(), nullptr);
    image.Close();
    EXPECT_EQ(image.GetData(), nullptr);
}

// A path buffer takes 259 characters and a zero; 301 and 260 characters are both refused.
TEST_F(VFileImageTest, OverlongPathIsRefused) {
    EXPECT_FALSE(image.Open(("/" + std::string(300, 'a')).c_str(), VF_READ));
    EXPECT_FALSE(image.Init(("/" + std::string(259, 'a')).c_str(), false));
}

// The file is created under its UTF-8 name and opened by the same two characters in code page 936,
// so Open must convert the name for the disk.
TEST_F(VFileImageTest, ChineseFileName) {
    dir.Write("\xE6\x95\xB0\xE6\x8D\xAE.clt", "MOXBdata");
    ASSERT_TRUE(image.Open((dir.Str() + "/\xCA\xFD\xBE\xDD.clt").c_str(), VF_READ));
    EXPECT_EQ(image.GetLength(), 8);
}

// A package that serves every name under "pack\" with the bytes of that name.
class FakePackage : public VFilePackBase {
public:
    SHAREDFILE* OpenSharedFile(const char* name, uint8_t** data, uint32_t* length,
                               bool tempMem) override {
        ++opened;
        lastTempMem = tempMem;
        if (strncmp(name, "pack\\", 5) != 0) return nullptr;
        const uint32_t n = static_cast<uint32_t>(strlen(name));
        uint8_t* bytes = static_cast<uint8_t*>(tempMem ? VMemTempAlloc(n) : VMemAlloc(n));
        memcpy(bytes, name, n);
        SHAREDFILE* file = new SHAREDFILE{0, false, tempMem, 1, bytes, n, nullptr};
        *data = bytes;
        *length = n;
        return file;
    }
    void CloseSharedFile(SHAREDFILE* file) override {
        ++closed;
        // The allocator is taken from the file and not from lastTempMem, which a later open may
        // have changed; memory must go back where it came from.
        if (file->tempMem)
            VMemTempFree(file->data);
        else
            VMemFree(file->data);
        delete file;
    }
    int opened = 0;
    int closed = 0;
    bool lastTempMem = false;
};

// The finder is a plain function without a context argument, so it reaches the test's package
// through this pointer.
FakePackage* fakePackage = nullptr;

VFilePackBase* FindFake(const char*, bool includeLocalization) {
    EXPECT_TRUE(includeLocalization);
    return fakePackage;
}

TEST_F(VFileImageTest, BytesFromThePackageFirst) {
    FakePackage package;
    fakePackage = &package;
    VSetPackageFinder(FindFake);
    VSetLogDir(dir.Str().c_str());
    ASSERT_TRUE(VFileModuleInit(dir.Str().c_str()));

    ASSERT_TRUE(image.Open("", "pack\\a.txt", VF_READ | VF_TEMP_BUFFER));
    EXPECT_EQ(image.GetLength(), 10);
    EXPECT_EQ(memcmp(image.GetData(), "pack\\a.txt", 10), 0);
    // Package bytes carry no file time, so the stamp is 0; this tells them apart from a disk file,
    // whose stamp is not.
    EXPECT_EQ(image.GetTimeStamp(), 0u);
    EXPECT_TRUE(package.lastTempMem);
    EXPECT_EQ(image.GetFlags(), VF_READ | VF_TEXT | VF_TEMP_BUFFER);
    image.Close();
    EXPECT_EQ(package.closed, 1);

    // The package does not hand the name out: the disk has it.
    dir.Write("disk.txt", "MOXBx");
    ASSERT_TRUE(image.Open("", "disk.txt", VF_READ));
    // The package was asked first for this name too and returned null before the disk was tried.
    EXPECT_EQ(package.opened, 2);
    EXPECT_EQ(image.GetLength(), 5);
    EXPECT_NE(image.GetTimeStamp(), 0u);
    image.Close();
    EXPECT_EQ(package.closed, 1);

    // The package is a local object, so finder and pointer are cleared before it goes out of
    // scope.
    VSetPackageFinder(nullptr);
    fakePackage = nullptr;
    VFileModuleFinalize();
}

} // namespace

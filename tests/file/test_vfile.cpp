// VFile: the type header written and probed, line and string reading up to the end of the
// data, counted strings, seeking and names in the code page.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "filetestutil.h"
#include "include/vfile.h"
#include "include/vstring.h"

namespace {

// googletest builds a new fixture object for each test, so file names such as "w.bin" cannot
// collide between tests. Within one test, the looped cases do write the same name again.
class VFileTest : public ::testing::Test {
protected:
    TempDir dir;
};

// A file opened for writing starts with a four-byte tag, MOXT when VF_TEXT is set and MOXB
// otherwise; VF_NO_HEADER leaves it out for both kinds.
TEST_F(VFileTest, WritingPutsTheHeaderFirst) {
    struct Case {
        int32_t flags;
        const char* start;
    } const cases[] = {
        {VF_WRITE, "MOXBdata"},
        {VF_WRITE | VF_TEXT, "MOXTdata"},
        {VF_WRITE | VF_NO_HEADER, "data"},
        {VF_WRITE | VF_TEXT | VF_NO_HEADER, "data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string path = dir.File("w.bin");
        VFile file;
        ASSERT_TRUE(file.Open(path.c_str(), c.flags));
        EXPECT_EQ(file.GetFlags(), c.flags);
        int32_t written = 0;
        EXPECT_TRUE(file.Write("data", 4, written));
        // The count covers the caller's bytes only: with the tag the file holds 8 bytes, yet 4 are
        // reported.
        EXPECT_EQ(written, 4);
        file.Close();
        EXPECT_EQ(TempDir::Read(path), c.start);
    }
}

// The kind found in the file overrides the one asked for: MOXB opened with VF_TEXT comes back as
// VF_BINARY. Without a complete tag the file counts as text and the position returns to 0, so the
// probed bytes are still there to read. A file shorter than a tag, even an empty one, opens this
// way too.
TEST_F(VFileTest, ReadingProbesTheHeader) {
    // The literal with \xFF\xFE is split because a hex escape takes in every hex digit after it,
    // and "abcdef" consists of nothing else.
    struct Case {
        const char* bytes;
        int32_t openFlags;
        int32_t flags;
        int32_t tell;
    } const cases[] = {
        {"MOXBabcdef", VF_READ, VF_READ | VF_BINARY, 4},
        {"MOXTabcdef", VF_READ, VF_READ | VF_TEXT, 4},
        {"\xFF\xFE"
         "abcdef",
         VF_READ, VF_READ | VF_TEXT, 0},
        {"MOXBabcdef", VF_READ | VF_TEXT, VF_READ | VF_BINARY, 4},
        {"MOX", VF_READ | VF_BINARY, VF_READ | VF_TEXT, 0},
        {"", VF_READ, VF_READ | VF_TEXT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = dir.Write("r.bin", c.bytes);
        VFile file;
        ASSERT_TRUE(file.Open(path.c_str(), c.openFlags));
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(file.GetFlags(), c.flags);
        EXPECT_EQ(file.Tell(), c.tell);
        // The length includes the tag: "MOXBabcdef" gives 10 although reading starts at 4.
        EXPECT_EQ(file.GetLength(), static_cast<int32_t>(strlen(c.bytes)));
        EXPECT_EQ(file.Tell(), c.tell); // GetLength keeps the position
        EXPECT_NE(file.GetTimeStamp(), 0u);
    }
}

TEST_F(VFileTest, MissingFileFails) {
    const std::string path = dir.File("missing.txt");
    VFile file;
    EXPECT_FALSE(file.Open(path.c_str(), VF_READ));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(std::string(file.GetFileName()), path); // the name is set all the same
    int32_t got = 7;
    EXPECT_FALSE(file.Read(&got, 4, got)); // no stream: nothing to read
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.GetLength(), 0);
}

TEST_F(VFileTest, OverlongPathIsRefusedNotCut) {
    // The first 259 characters name an existing file; the whole path does not.
    const std::string shortPath = dir.Str() + "/" + std::string(259 - dir.Str().size() - 1, 'a');
    dir.Write(shortPath.substr(dir.Str().size() + 1), "x");
    VFile file;
    EXPECT_TRUE(file.Open(shortPath.c_str(), VF_READ));
    // Were the path cut to 259 characters, this would open the file just written. The object still
    // had that file open, and the failed Open leaves it closed.
    EXPECT_FALSE(file.Open((shortPath + "b").c_str(), VF_READ));
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(VFileTest, ReadLineRemovesLineEnds) {
    // The C library's line read stops only at a line feed; at most two line-end characters go.
    const std::string path = dir.Write("lines.txt", "abc\r\n\nd\r\r\n\r\ne\rf");
    VFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VF_READ));
    // The length is that of the text plus one for the terminating zero, whatever was removed:
    // "abc\r\n" gives 4, and "d\r\r\n" loses "\r\n", keeps one "\r" and gives 3. The last line has
    // no line feed and is still returned.
    struct Line {
        const char* text;
        int32_t length;
    } const lines[] = {{"abc", 4}, {"", 1}, {"d\r", 3}, {"", 1}, {"e\rf", 4}};
    char buffer[64];
    int32_t length = 0;
    for (const Line& l : lines) {
        SCOPED_TRACE(l.text);
        ASSERT_TRUE(file.ReadLine(buffer, sizeof(buffer), length));
        EXPECT_STREQ(buffer, l.text);
        EXPECT_EQ(length, l.length);
    }
    EXPECT_FALSE(file.ReadLine(buffer, sizeof(buffer), length));
}

TEST_F(VFileTest, LongLineComesInPiecesWithinTheBuffer) {
    const std::string path = dir.Write("long.txt", "abcdefg\nxy");
    VFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VF_READ));
    char buffer[8];
    memset(buffer, '#', sizeof(buffer));
    int32_t length = 0;
    // A size of 4 leaves three characters and the zero, so the line feed arrives with the "g" and
    // is removed there. The '#' in buffer[4] shows that nothing is written past the given size.
    const char* pieces[] = {"abc", "def", "g", "xy"};
    for (const char* piece : pieces) {
        ASSERT_TRUE(file.ReadLine(buffer, 4, length));
        EXPECT_STREQ(buffer, piece);
        EXPECT_EQ(buffer[4], '#');
    }
    EXPECT_FALSE(file.ReadLine(buffer, 4, length));
    // Back at the start there is data again, so the next failure can only come from the size.
    file.Rewind();
    EXPECT_FALSE(file.ReadLine(buffer, 1, length)); // no room for a character
}

TEST_F(VFileTest, ZeroTerminatedStrings) {
    const std::string path = dir.Write("z.bin", std::string("abc\0abcd\0ab", 11));
    VFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VF_READ));
    char buffer[8];
    int32_t length = 0;
    ASSERT_TRUE(file.ReadString(buffer, 4, length));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(length, 4);
    // The failed read has consumed the four letters and stands on the zero at offset 8, so the
    // seek below moves to "ab" at offset 9.
    EXPECT_FALSE(file.ReadString(buffer, 4, length)); // abcd does not fit in 4 bytes
    file.Seek(1, 1);                                  // past the zero byte
    // A value no read returns shows that the failing call leaves the length alone, though it does
    // fill the buffer.
    length = -1;
    EXPECT_FALSE(file.ReadString(buffer, sizeof(buffer), length)); // ends without its zero
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(length, -1);
    EXPECT_FALSE(file.ReadString(buffer, sizeof(buffer), length)); // and stays at the end
}

TEST_F(VFileTest, CountedStringsRoundTrip) {
    const std::string path = dir.File("s.bin");
    {
        VFile file;
        ASSERT_TRUE(file.Open(path.c_str(), VF_WRITE | VF_NO_HEADER));
        EXPECT_TRUE(file.WriteString(VString()));
        EXPECT_TRUE(file.WriteString(VString("hello")));
        EXPECT_TRUE(file.WriteString(VString("\xCA\xFD\xBE\xDD")));
    }
    // Each string is a four-byte little-endian byte count and the bytes without a zero: 4 + 9 + 8
    // = 21.
    EXPECT_EQ(TempDir::Read(path),
              std::string("\0\0\0\0\5\0\0\0hello\4\0\0\0\xCA\xFD\xBE\xDD", 21));
    VFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VF_READ));
    // The old text proves that reading an empty string clears the target.
    VString s("old");
    ASSERT_TRUE(file.ReadString(s));
    EXPECT_STREQ(s, "");
    ASSERT_TRUE(file.ReadString(s));
    EXPECT_STREQ(s, "hello");
    ASSERT_TRUE(file.ReadString(s));
    EXPECT_STREQ(s, "\xCA\xFD\xBE\xDD");
    EXPECT_FALSE(file.ReadString(s)); // the end
    EXPECT_STREQ(s, "\xCA\xFD\xBE\xDD");
}

TEST_F(VFileTest, CountedStringCutShortFails) {
    // Sizes are passed explicitly because the data contains zero bytes. "text cut" promises 10
    // bytes and has 3; the last two lengths are 4294967295 and 2147483647 when read as unsigned.
    struct Case {
        const char* name;
        std::string bytes;
    } const cases[] = {
        {"length cut", std::string("\5\0", 2)},
        {"text cut", std::string("\x0A\0\0\0abc", 7)},
        {"huge length", std::string("\xFF\xFF\xFF\xFF"
                                    "abc",
                                    7)},
        {"length beyond int", std::string("\xFF\xFF\xFF\x7F"
                                          "abc",
                                          7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("cut.bin", c.bytes);
        VFile file;
        ASSERT_TRUE(file.Open(path.c_str(), VF_READ));
        VString s("old");
        EXPECT_FALSE(file.ReadString(s));
        // A failed read leaves the target string as it was.
        EXPECT_STREQ(s, "old");
    }
}

TEST_F(VFileTest, WriteLineAndSeekRules) {
    const std::string path = dir.File("t.txt");
    VFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VF_WRITE | VF_NO_HEADER | VF_TEXT));
    EXPECT_TRUE(file.WriteLine("first"));
    EXPECT_TRUE(file.WriteLine(""));
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(file.Tell(), 7);
    file.Close();
    EXPECT_EQ(TempDir::Read(path), "first\n\n");

    ASSERT_TRUE(file.Open(path.c_str(), VF_READ));
    // Origins are 0 for the start, 1 for the current position and 2 for the end, so -1 from the
    // end of 7 bytes gives 6.
    EXPECT_TRUE(file.Seek(2, 0));
    EXPECT_EQ(file.Tell(), 2);
    EXPECT_FALSE(file.Seek(0, 3)); // unknown origin: no move
    EXPECT_FALSE(file.Seek(1, -1));
    EXPECT_EQ(file.Tell(), 2);
    EXPECT_TRUE(file.Seek(1, 1));
    EXPECT_EQ(file.Tell(), 3);
    EXPECT_TRUE(file.Seek(-1, 2));
    EXPECT_EQ(file.Tell(), 6);
    EXPECT_FALSE(file.Seek(-100, 0)); // before the start: the C library refuses
    EXPECT_TRUE(file.Rewind());
    EXPECT_EQ(file.Tell(), 0);
    int32_t got = 0;
    char buffer[16];
    EXPECT_TRUE(file.Read(buffer, sizeof(buffer), got));
    EXPECT_EQ(got, 7);
    // Callers must detect the end by a count of 0, since the result stays true.
    EXPECT_TRUE(file.Read(buffer, sizeof(buffer), got)); // the end is no failure
    EXPECT_EQ(got, 0);
}

// Appending adds no tag even without VF_NO_HEADER, so the one at the start remains the only one.
TEST_F(VFileTest, AppendAddsWithoutHeader) {
    const std::string path = dir.Write("a.txt", "MOXTone");
    VFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VF_APPEND));
    int32_t written = 0;
    EXPECT_TRUE(file.Write("two", 3, written));
    file.Close();
    EXPECT_EQ(TempDir::Read(path), "MOXTonetwo");
}

TEST_F(VFileTest, OpenInFolderOfTheBase) {
    VSetLogDir(dir.Str().c_str());
    std::filesystem::create_directory(dir.Path() / "sub");
    dir.Write("sub/a.txt", "MOXBx");
    ASSERT_TRUE(VFileModuleInit(dir.Str().c_str()));
    VFile file;
    EXPECT_TRUE(file.Open("sub", "a.txt", VF_READ));
    // Names are joined with backslashes, yet the file was created with a slash, so Open has to
    // accept either separator.
    EXPECT_EQ(std::string(file.GetFileName()), dir.Str() + "\\sub\\a.txt");
    EXPECT_STREQ(file.GetRelativeName(), "sub\\a.txt");
    EXPECT_EQ(file.GetFlags(), VF_READ | VF_BINARY);
    file.Close();
    VFileModuleFinalize();
}

// The name is passed in code page 936 and must be converted to find the UTF-8 name: CA FD becomes
// E6 95 B0, and BE DD becomes E6 8D AE.
TEST_F(VFileTest, ChineseFileName) {
    dir.Write("\xE6\x95\xB0\xE6\x8D\xAE.txt", "MOXBdata");           // UTF-8 on the disk
    const std::string narrow = dir.Str() + "\\\xCA\xFD\xBE\xDD.txt"; // code page 936
    VFile file;
    ASSERT_TRUE(file.Open(narrow.c_str(), VF_READ));
    EXPECT_EQ(file.GetLength(), 8);
}

} // namespace

// The game package: lookups with and without folder removal, file-id collisions, names equal
// but for letter case, reads and shared files, refusals of packages that lie, and eight
// threads reading one package at once.
#include "include/vcrc.h"
#include "include/vfilepackage.h"
#include "include/vfilepackgame.h"
#include "include/vmemory.h"
#include "include/vpackstorage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "vpacktest.h"

using namespace packtest;

namespace {

// Checks the read-only game package against packages made in two ways. MakePackage uses the
// editable package's writer for valid content, while BuildPackage assembles raw bytes for layouts
// which that writer would not produce, such as duplicate names or false offsets. The tests open
// the result with VFilePackGame, look names up, and compare the data with a freshly generated copy
// or the log with an expected message. MarkLog has to come before the call whose messages are
// checked, because Logged and Log are used for what was written since the mark.
struct File {
    std::string name;
    Bytes data;
};

// Text that compresses, different for every seed.
Bytes TextBytes(size_t size, uint32_t seed) {
    std::string text;
    // Every line carries the seed and its own offset, so the text varies while its repeated words
    // still compress well.
    while (text.size() < size)
        text += "line " + std::to_string(seed) + " of the region " + std::to_string(text.size()) +
                "\r\n";
    text.resize(size);
    return ToBytes(text);
}

// Writes a package with the editable package's own writer.
void MakePackage(const std::string& path, const std::vector<File>& files, bool scrambled = false) {
    VFilePackage pack;
    // The scrambled flag chosen here must be given again when the package is opened, or the open
    // is refused.
    ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, scrambled));
    for (const File& f : files)
        ASSERT_TRUE(pack.AppendFile(f.name.c_str(), f.data.data(), uint32_t(f.data.size()), true))
            << f.name;
    ASSERT_TRUE(pack.Close());
}

Bytes ReadAll(VFilePackGame& pack, const char* name) {
    // A missing file and a failed read both give empty bytes, so a test of an empty file has to
    // look at its entry instead.
    const VFilePackGame::FILEENTRY* e = pack.GetFileEntry(name);
    if (!e) return {};
    // One byte more than needed, which also gives an empty file a real buffer. ReadFile must set n
    // to the true length: 501 goes in for a 500-byte file and 500 comes back.
    Bytes data(e->length + 1);
    uint32_t n = uint32_t(data.size());
    if (!pack.ReadFile(e, data.data(), &n)) return {};
    data.resize(n);
    return data;
}

class GamePackTest : public PackFixture {};

TEST_F(GamePackTest, LooksUpWithAndWithoutTheFolder) {
    MakePackage(Path("models.pck"),
                {{"a.ski", TextBytes(500, 1)}, {"Sub\\B.ski", TextBytes(9, 2)}});
    // One query with the expected answer of two packages opened on the same file.
    struct Case {
        const char* query;
        bool withFolder;    // opened with the folder "Models"
        bool withPathAlone; // opened by path alone (folder models\, not stripped)
    };
    // Stripping needs the whole folder with its separator, so "modelsx\a.ski" does not match
    // "models\". "b.ski" fails because the stored name includes "Sub\", and "models" names a
    // folder, not a file.
    const Case cases[] = {
        {"a.ski", true, true},
        {"A.SKI", true, true},
        {"models\\a.ski", true, false},
        {"MODELS/A.SKI", true, false},
        {"./models//a.ski  ", true, false},
        {"sub/b.ski", true, true},
        {"models\\sub\\B.SKI", true, false},
        {"modelsx\\a.ski", false, false},
        {"b.ski", false, false},
        {"models", false, false},
    };
    // Both report the same folder, but just the one that was given it explicitly removes it from
    // queries.
    VFilePackGame withFolder, pathAlone;
    ASSERT_TRUE(withFolder.Open("models.pck", "Models", PACK_OPEN_EXISTING, false));
    ASSERT_TRUE(pathAlone.Open("models.pck", PACK_OPEN_EXISTING, false));
    EXPECT_STREQ(withFolder.GetFolder(), "models\\");
    EXPECT_STREQ(pathAlone.GetFolder(), "models\\");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(withFolder.IsFileExist(c.query), c.withFolder);
        EXPECT_EQ(pathAlone.IsFileExist(c.query), c.withPathAlone);
    }
    // The entry is the package's own record, with the name as stored.
    const VFilePackGame::FILEENTRY* e = withFolder.GetFileEntry("MODELS\\a.ski");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "a.ski");
    // The same address, not an equal copy: lookup by name and by index lead to one record.
    EXPECT_EQ(e, withFolder.GetEntry(0));
    EXPECT_EQ(ReadAll(withFolder, "models/a.ski"), TextBytes(500, 1));
    withFolder.Close();
    pathAlone.Close();
}

// Names in prepared form are looked up as they stand, the rest through a prepared copy: each
// row's query must find the same entry either way, whatever the folder rule.
TEST_F(GamePackTest, PreparedAndUnpreparedNamesFindTheSameEntries) {
    // 251 letters plus the 8 characters of "\abc.txt" make 259, the length to which longer queries
    // are cut.
    const std::string longName = std::string(251, 'l') + "\\abc.txt"; // 259 characters
    MakePackage(Path("data.pck"), {{"a.txt", TextBytes(50, 1)},
                                   {"Dir\\Sub\\b.txt", TextBytes(60, 2)},
                                   {"trail.txt", TextBytes(70, 3)},
                                   {longName, TextBytes(80, 4)}});
    struct Case {
        std::string query;
        const char* emptyFolder; // the entry found with the folder "" (null: none)
        const char* pathAlone;   // opened by path alone: folder data\, never stripped
    };
    // Some rows point into longName, which therefore has to outlive the table. With "zzz" added
    // the query has 262 characters and is cut back to the stored 259. With 258 characters nothing
    // is cut and the name must not match, so a mere prefix is not enough.
    const Case cases[] = {
        {"a.txt", "a.txt", "a.txt"},
        {"A.TXT", "a.txt", "a.txt"},
        {"\\a.txt", "a.txt", nullptr}, // a leading '\' goes with the empty folder
        {"\\\\a.txt", "a.txt", nullptr},
        {"./a.txt", "a.txt", "a.txt"},
        {".\\.\\a.txt", "a.txt", "a.txt"},
        {"a.txt   ", "a.txt", "a.txt"},
        {"dir/sub/b.txt", "Dir\\Sub\\b.txt", "Dir\\Sub\\b.txt"},
        {"dir\\\\sub\\B.TXT", "Dir\\Sub\\b.txt", "Dir\\Sub\\b.txt"},
        {"dir\\sub\\b.txt", "Dir\\Sub\\b.txt", "Dir\\Sub\\b.txt"},
        {"trail.txt ", "trail.txt", "trail.txt"},
        {"data\\a.txt", nullptr, nullptr},
        {longName, longName.c_str(), longName.c_str()},
        {longName + "zzz", longName.c_str(), longName.c_str()}, // cut to 259 characters
        {longName.substr(0, 258), nullptr, nullptr},
        {"", nullptr, nullptr},
        {"DIR\\SUB\\B.TXT", "Dir\\Sub\\b.txt", "Dir\\Sub\\b.txt"},
        {"\\DIR\\SUB\\B.TXT", "Dir\\Sub\\b.txt", nullptr},
        {"missing.txt", nullptr, nullptr},
        {"dir/missing.txt", nullptr, nullptr},
        {"Dir\\Sub\\", nullptr, nullptr},
    };
    VFilePackGame emptyFolder, pathAlone;
    ASSERT_TRUE(emptyFolder.Open("data.pck", "", PACK_OPEN_EXISTING, false));
    ASSERT_TRUE(pathAlone.Open("data.pck", PACK_OPEN_EXISTING, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const VFilePackGame::FILEENTRY* e = emptyFolder.GetFileEntry(c.query.c_str());
        // EXPECT_STREQ accepts two nulls as equal and a null against text as different, so one
        // check covers found and not found. A found entry shows the name in its stored letter
        // case.
        EXPECT_STREQ(e ? e->name : nullptr, c.emptyFolder);
        const VFilePackGame::FILEENTRY* p = pathAlone.GetFileEntry(c.query.c_str());
        EXPECT_STREQ(p ? p->name : nullptr, c.pathAlone);
    }
    emptyFolder.Close();
    pathAlone.Close();
}

TEST_F(GamePackTest, FolderFromPathAndItsRefusals) {
    MakePackage(Path("a.b.pck"), {{"x.txt", TextBytes(10, 1)}});
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open("a.b.pck", PACK_OPEN_EXISTING, false));
    EXPECT_STREQ(pack.GetFolder(), "a.b\\"); // the last dot counts
    pack.Close();

    struct Case {
        const char* path;
        const char* message;
    };
    // "archive" has no dot at all, while ".pck" has one but no name before it to make a folder
    // from. The last message stops at the bracket, so the path printed after it is not checked.
    const Case cases[] = {
        {"", "VFilePackGame::Open(), can not open a null or empty file name!"},
        {"archive", "VFilePackGame::Open(), only file with extension can be opened!"},
        {".pck", "VFilePackGame::Open(), only file with extension can be opened!"},
        {"missing.pck", "VFilePackGame::Open(), Can not open file ["},
    };
    // The same object is used for every row, so a refused open must leave it fit for another try.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MarkLog();
        EXPECT_FALSE(pack.Open(c.path, PACK_OPEN_EXISTING, false));
        EXPECT_TRUE(Logged(c.message)) << Log();
        EXPECT_FALSE(pack.IsOpen());
    }
}

TEST_F(GamePackTest, UnknownModeFailsBeforeTheFileIsTouched) {
    VFilePackGame pack;
    MarkLog();
    // PACK_CREATE_NEW is valid for the editable package but not here. The file does not exist
    // either, so the messages show which check comes first.
    EXPECT_FALSE(pack.Open("missing.pck", "", PACK_CREATE_NEW, false));
    EXPECT_TRUE(Logged("VFilePackGame::Open(), Unknown open mode [1]!"));
    EXPECT_FALSE(Logged("Can not open file"));
    // A refused create mode must not leave a new file behind.
    EXPECT_FALSE(fs::exists(Path("missing.pck")));
}

TEST_F(GamePackTest, EmptyNameHasNoFileId) {
    MakePackage(Path("p.pck"), {{"a.txt", TextBytes(10, 1)}});
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open("p.pck", "p", PACK_OPEN_EXISTING, false));
    // Trailing spaces are dropped, so the blank name ends up as the empty one and gives the same
    // message, in which just the folder is left.
    for (const char* name : {"", "   "}) {
        SCOPED_TRACE(name);
        MarkLog();
        EXPECT_EQ(pack.GetFileEntry(name), nullptr);
        EXPECT_TRUE(Logged("VFilePackGame::GetFileEntry, failed to generate file id for [p\\] !"))
            << Log();
    }
    pack.Close();
}

TEST_F(GamePackTest, SameFileIdUnderDifferentNamesIsFoundThroughCollisions) {
    // These two names have the same CRC-32, so the second lands in the collision list.
    ASSERT_EQ(VStrCRCNoCase("c699378.txt"), VStrCRCNoCase("c18020006.txt"));
    MakePackage(Path("c.pck"), {{"c699378.txt", TextBytes(100, 1)},
                                {"other.txt", TextBytes(50, 3)},
                                {"C18020006.TXT", TextBytes(200, 2)}});
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open("c.pck", "", PACK_OPEN_EXISTING, false));
    // "c699378.txt" takes the id first and the third file goes to the collision list. The reads
    // below must then compare names too, since the id alone would give the first file for both.
    EXPECT_EQ(pack.GetCollisionCount(), 1);
    EXPECT_EQ(ReadAll(pack, "c699378.txt"), TextBytes(100, 1));
    EXPECT_EQ(ReadAll(pack, "c18020006.txt"), TextBytes(200, 2));
    EXPECT_EQ(ReadAll(pack, "other.txt"), TextBytes(50, 3));
    pack.Close();
}

TEST_F(GamePackTest, NamesEqualButForCaseKeepTheFirstAndIndexTheRest) {
    // The editable package refuses such a pair, so the package is built from its bytes.
    RawPackage raw;
    // Three entries are spelled "a.txt" apart from case, with other files between and after them,
    // so skipping a duplicate must not disturb the files that follow.
    raw.files = {Raw("a.txt", "first"),   Raw("b.txt", "bee"),   Raw("A.TXT", "second"),
                 Raw("c\\d.txt", "deep"), Raw("a.txt", "third"), Raw("e.txt", "last")};
    WriteBytes(Path("dup.pck"), BuildPackage(raw));
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open("dup.pck", "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(pack.GetEntryCount(), 6);
    // "second" and "third" are hidden behind "first", yet the entry count above still includes
    // them: 6 entries, of which 4 can be found by name.
    EXPECT_EQ(pack.GetShadowedCount(), 2);
    const std::pair<const char*, const char*> expected[] = {
        {"A.txt", "first"}, {"b.txt", "bee"}, {"c/d.txt", "deep"}, {"E.TXT", "last"}};
    for (const auto& [name, data] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadAll(pack, name), ToBytes(data));
    }
    pack.Close();
}

TEST_F(GamePackTest, ReadsScrambledAndRawFilesAndChecksBuffers) {
    const Bytes noise = NoiseBytes(3000, 9);
    // Seven bytes do not fill a whole number of 2-, 4- or 8-byte words, so the last bytes are
    // checked as well.
    const Bytes seven = ToBytes("1234567");
    MakePackage(Path("s.pck"),
                {{"noise.bin", noise},
                 {"text.txt", TextBytes(4000, 4)},
                 {"seven.txt", seven},
                 {"empty.txt", {}}},
                true);
    // Opening without the scrambled flag must fail on the flag itself, with its own message, not
    // later on unreadable entries.
    VFilePackGame plain;
    MarkLog();
    EXPECT_FALSE(plain.Open("s.pck", "", PACK_OPEN_EXISTING, false));
    EXPECT_TRUE(Logged("VFilePackage::Open(), wrong encrypt flag"));

    VFilePackGame pack;
    ASSERT_TRUE(pack.Open("s.pck", "", PACK_OPEN_EXISTING, true));
    EXPECT_TRUE(pack.IsScrambled());
    EXPECT_EQ(ReadAll(pack, "noise.bin"), noise);
    EXPECT_EQ(ReadAll(pack, "text.txt"), TextBytes(4000, 4));
    EXPECT_EQ(ReadAll(pack, "seven.txt"), seven);
    // Checked through its entry because ReadAll would return the same empty bytes if the file were
    // missing.
    const VFilePackGame::FILEENTRY* e = pack.GetFileEntry("empty.txt");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->length, 0u);

    const VFilePackGame::FILEENTRY* text = pack.GetFileEntry("text.txt");
    ASSERT_NE(text, nullptr);
    // The checks below need a file that is really stored compressed. This also makes the buffer,
    // sized for the full text, large enough for the stored bytes.
    ASSERT_LT(text->compressedLength, text->length);
    Bytes buffer(text->length);
    uint32_t n = text->length - 1;
    MarkLog();
    EXPECT_FALSE(pack.ReadFile(text, buffer.data(), &n));
    EXPECT_TRUE(Logged("VFilePackGame::ReadFile(), Buffer is too small!"));
    // For stored bytes the limit is the compressed length, so one byte less than that is refused
    // although the text would need far more.
    n = text->compressedLength - 1;
    EXPECT_FALSE(pack.ReadCompressedFile(text, buffer.data(), &n));
    EXPECT_TRUE(Logged("VFilePackGame::ReadCompressedFile(), Buffer is too small!"));
    // The stored bytes come back unscrambled: a zlib stream of the text.
    n = text->compressedLength;
    ASSERT_TRUE(pack.ReadCompressedFile(text, buffer.data(), &n));
    EXPECT_EQ(n, text->compressedLength);
    Bytes inflated(text->length);
    // zlib takes the capacity and returns the size through a uLongf, which can be wider than
    // uint32_t, so n cannot be passed here.
    uLongf size = text->length;
    ASSERT_EQ(uncompress(inflated.data(), &size, buffer.data(), n), Z_OK);
    EXPECT_EQ(inflated, TextBytes(4000, 4));

    MarkLog();
    n = 10;
    EXPECT_FALSE(pack.ReadFile("nothing.txt", buffer.data(), &n));
    // The message starts with the editable package's class name even though the game package
    // writes it, and the test holds it to that text.
    EXPECT_TRUE(Logged("VFilePackage::ReadFile(), Can not find file entry [nothing.txt]!"));
    pack.Close();
}

TEST_F(GamePackTest, SharedFilesAreSeparateAndQuietForTextures) {
    MakePackage(Path("g.pck"), {{"ui\\a.dds", TextBytes(700, 5)}});
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open("g.pck", "", PACK_OPEN_EXISTING, false));
    // Both kinds of memory must behave alike; the flag has to come back in tempMem.
    for (bool temp : {false, true}) {
        SCOPED_TRACE(temp);
        uint8_t* d1 = nullptr;
        uint8_t* d2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        SHAREDFILE* s1 = pack.OpenSharedFile("UI/A.DDS", &d1, &n1, temp);
        SHAREDFILE* s2 = pack.OpenSharedFile("ui\\a.dds", &d2, &n2, temp);
        ASSERT_NE(s1, nullptr);
        ASSERT_NE(s2, nullptr);
        // Opening one file twice gives two buffers, each with a count of 1, rather than one buffer
        // counted twice.
        EXPECT_NE(d1, d2);
        EXPECT_EQ(s1->refCount, 1);
        EXPECT_EQ(s1->tempMem, temp);
        EXPECT_EQ(s1->entry, pack.GetFileEntry("ui\\a.dds"));
        // The first handle is closed before the second is read, so its buffer may not depend on
        // the first one.
        pack.CloseSharedFile(s1);
        EXPECT_EQ(Bytes(d2, d2 + n2), TextBytes(700, 5));
        pack.CloseSharedFile(s2);
    }
    uint8_t* d = nullptr;
    uint32_t n = 0;
    MarkLog();
    // Missing files named like these two, under "Textures\" or with "Tex_" in the name, fail
    // without a message. "ui\x.dds" below is missing as well but is reported.
    EXPECT_EQ(pack.OpenSharedFile("Textures\\x.dds", &d, &n, false), nullptr);
    EXPECT_EQ(pack.OpenSharedFile("ui\\Tex_x.dds", &d, &n, false), nullptr);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(pack.OpenSharedFile("ui\\x.dds", &d, &n, false), nullptr);
    EXPECT_TRUE(
        Logged("VFilePackGame::OpenSharedFile, Failed to find file [ui\\x.dds] in package !"));
    pack.Close();
    // After Close a lookup must answer that there is no such file instead of reaching into the old
    // index.
    EXPECT_FALSE(pack.IsFileExist("ui\\a.dds"));
    EXPECT_EQ(pack.GetEntryCount(), 0);
}

TEST_F(GamePackTest, ManyNamesFillSeveralNameBlocksAndStayValid) {
    // Long names overflow the first block (32 bytes per entry), so later names go to new
    // blocks; every name must still be found after that.
    std::vector<File> files;
    // Each name has 62 to 64 characters, while the first block offers 300 * 32 = 9600 bytes. It is
    // full after about half of the files.
    for (int i = 0; i < 300; ++i)
        files.push_back({"a/very/long/folder/name/for/the/test/of/name/blocks/file_" +
                             std::to_string(i) + ".txt",
                         TextBytes(20 + i, uint32_t(i))});
    MakePackage(Path("n.pck"), files);
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open("n.pck", "", PACK_OPEN_EXISTING, false));
    // Checked after the whole table is loaded, when names placed in the first block must still be
    // valid beside those in later ones.
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(ReadAll(pack, f.name.c_str()), f.data);
    }
    pack.Close();
}

// Packages that lie about their layout are refused with a message and leave the package
// closed.
TEST_F(GamePackTest, RefusesPackagesThatLie) {
    // The table offset is stored xored with a mask, so a false offset has to be masked too, or it
    // would not decode to the chosen value.
    const PACKCONSTANTS& k = VGetPackageConstants();
    // The corrupt step is a plain function pointer. Lambdas convert to it as long as they capture
    // nothing, which is why the layout and constants come in as arguments.
    struct Case {
        const char* what;
        void (*corrupt)(Bytes& b, const RawLayout& lay, const PACKCONSTANTS& k);
        const char* message;
    };
    // Positions count back from the end of the stream: the trailer takes the last 280 bytes, with
    // the table offset 8 bytes into it, the entry count 8 bytes before the end and the version in
    // the last 4. Each row damages one place, so that the expected message belongs to one check.
    const Case cases[] = {
        {"version",
         [](Bytes& b, const RawLayout& lay, const PACKCONSTANTS&) {
             PutLE(b, lay.end - 4, 0x00030000);
         },
         "VFilePackGame::Open(), Incorrect version!"},
        {"guard",
         [](Bytes& b, const RawLayout& lay, const PACKCONSTANTS&) { b[lay.end - 280] ^= 1; },
         "VFilePackGame::Open(), GuardBytes corrupted [bad.pck]"},
        {"table offset past the trailer",
         [](Bytes& b, const RawLayout& lay, const PACKCONSTANTS& k) {
             // 100 bytes before the end lies within the 280-byte trailer, where no table can
             // start.
             PutLE(b, lay.end - 280 + 8, (lay.end - 100) ^ k.maskOffset);
         },
         "VFilePackGame::Open(), Entry table corrupted [bad.pck]"},
        {"table offset inside the size header",
         [](Bytes& b, const RawLayout& lay, const PACKCONSTANTS& k) {
             // Offset 4 falls in the first 12 bytes, which belong to the size header.
             PutLE(b, lay.end - 280 + 8, 4 ^ k.maskOffset);
         },
         "VFilePackGame::Open(), Entry table corrupted [bad.pck]"},
        {"count beyond the table",
         [](Bytes& b, const RawLayout& lay, const PACKCONSTANTS&) {
             // A hundred million records cannot fit between table and trailer. The expected
             // message is the one about the table, so the count is held against the space there.
             PutLE(b, lay.end - 8, 100000000);
         },
         "VFilePackGame::Open(), Entry table corrupted [bad.pck]"},
        {"negative count",
         [](Bytes& b, const RawLayout& lay, const PACKCONSTANTS&) {
             // The same field, but negative when read as a signed number; this one is reported as
             // a lack of memory for entries.
             PutLE(b, lay.end - 8, uint32_t(-5));
         },
         "VFilePackGame::Open(), Not enough memory for entries [bad.pck]"},
        {"check word",
         [](Bytes& b, const RawLayout& lay, const PACKCONSTANTS&) {
             // Damages the second record, so the first has already been read when the open fails,
             // and the count must still end at 0.
             b[lay.recordOffsets[1] + 4] ^= 0x10;
         },
         "VFilePackGame::Open(), Check Byte Error!"},
        {"record length zero",
         [](Bytes& b, const RawLayout& lay, const PACKCONSTANTS&) {
             PutRecordLength(b, lay.recordOffsets[0], 0);
         },
         "VFilePackGame::Open(), Entry table corrupted!"},
        {"record length 277",
         [](Bytes& b, const RawLayout& lay, const PACKCONSTANTS&) {
             PutRecordLength(b, lay.recordOffsets[0], 277);
         },
         "VFilePackGame::Open(), Entry table corrupted!"},
        {"entry that does not inflate",
         [](Bytes& b, const RawLayout& lay, const PACKCONSTANTS&) {
             // Skips the two leading words of the record and changes the fourth byte of its
             // compressed data. Length and check word still pass, so the fault shows up when the
             // entry is inflated.
             b[lay.recordOffsets[0] + 8 + 3] ^= 0xFF;
         },
         "VFilePackGame::Open(), decode file entry fail!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPackage raw;
        raw.files = {Raw("a.txt", "alpha"), Raw("b.txt", "beta")};
        RawLayout lay;
        // Built anew for each row, so damage from one case does not reach the next.
        Bytes bytes = BuildPackage(raw, &lay);
        c.corrupt(bytes, lay, k);
        WriteBytes(Path("bad.pck"), bytes);
        VFilePackGame pack;
        MarkLog();
        EXPECT_FALSE(pack.Open("bad.pck", "", PACK_OPEN_EXISTING, false));
        EXPECT_TRUE(Logged(c.message)) << Log();
        EXPECT_FALSE(pack.IsOpen());
        EXPECT_EQ(pack.GetEntryCount(), 0);
    }
}

TEST_F(GamePackTest, RefusesStoredBytesOutsideTheStream) {
    struct Case {
        const char* what;
        uint32_t offset;
        uint32_t length;
        uint32_t compressedLength;
    };
    // Offset 12 is the first byte after the size header. Equal lengths mean raw data, unequal ones
    // compressed data. The far offset plus 5 is 0xFFFFFF05, which still fits in 32 bits and lies
    // far beyond the small stream. In the last row the 4 stored bytes are inside the stream, but
    // they would have to grow to 2147483647.
    const Case cases[] = {
        {"raw bytes past the table", 12, 100000, 100000},
        {"stored bytes past the table", 12, 6000, 5000},
        {"offset far away", 0xFFFFFF00u, 5, 5},
        {"inflate ratio beyond reason", 12, 0x7FFFFFFF, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPackage raw;
        raw.files = {Raw("a.txt", "alpha")};
        // The false values go in before the package is built, so the table itself decodes properly
        // and the refusal comes from checking the entry.
        raw.files[0].forceOffset = true;
        raw.files[0].offset = c.offset;
        raw.files[0].length = c.length;
        raw.files[0].compressedLength = c.compressedLength;
        WriteBytes(Path("far.pck"), BuildPackage(raw));
        VFilePackGame pack;
        MarkLog();
        EXPECT_FALSE(pack.Open("far.pck", "", PACK_OPEN_EXISTING, false));
        EXPECT_TRUE(Logged("VFilePackGame::Open(), file entry [a.txt] is not correct!")) << Log();
    }
}

TEST_F(GamePackTest, InflateMustGiveExactlyTheLength) {
    // A stream of 400 bytes of data stored for a file that claims 500 (and one that claims 300).
    const Bytes data = TextBytes(400, 1);
    // With 500 the stream ends 100 bytes early; with 300 it holds 100 bytes more than the buffer
    // takes. Both must fail.
    for (uint32_t claimed : {500u, 300u}) {
        SCOPED_TRACE(claimed);
        RawPackage raw;
        RawFile f;
        f.name = "short.txt";
        f.stored = Deflate(data.data(), data.size());
        f.length = claimed;
        raw.files = {f};
        WriteBytes(Path("len.pck"), BuildPackage(raw));
        VFilePackGame pack;
        // Open succeeds because the entry's position and lengths are plausible; the mismatch
        // appears when the data is inflated.
        ASSERT_TRUE(pack.Open("len.pck", "", PACK_OPEN_EXISTING, false));
        // Makes sure that the entry counts as compressed, since equal lengths would be read as raw
        // bytes without inflating.
        ASSERT_LT(pack.GetEntry(0)->compressedLength, claimed);
        Bytes buffer(claimed);
        uint32_t n = claimed;
        EXPECT_FALSE(pack.ReadFile(pack.GetEntry(0), buffer.data(), &n));
        pack.Close();
    }
}

TEST_F(GamePackTest, ReadOnlyFileOpensReadOnly) {
    MakePackage(Path("ro.pck"), {{"a.txt", TextBytes(100, 1)}});
    fs::permissions(Path("ro.pck"), fs::perms::owner_read | fs::perms::group_read);
    {
        // Some users, such as root, can write in spite of the permissions, and then the case
        // cannot be set up. Append mode leaves the content as it is if the probe does open.
        std::ofstream probe(Path("ro.pck"), std::ios::binary | std::ios::app);
        if (probe) {
            fs::permissions(Path("ro.pck"), fs::perms::owner_all);
            GTEST_SKIP() << "permissions do not stop this user from writing";
        }
    }
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open("ro.pck", "", PACK_OPEN_EXISTING, false));
    // The same mode that is used for writable files must still succeed here, and the package
    // reports that it can just be read.
    EXPECT_TRUE(pack.IsReadOnly());
    EXPECT_EQ(ReadAll(pack, "a.txt"), TextBytes(100, 1));
    pack.Close();
    // Gives the owner full access again, so the file no longer stands in the way of later cleanup.
    fs::permissions(Path("ro.pck"), fs::perms::owner_all);
}

TEST_F(GamePackTest, FailedOpenLeavesNoFileOpen) {
    // Counts the process's open descriptors through Linux's /proc. The directory being listed may
    // add one of its own, but it does so in both counts and cancels out.
    auto openFiles = [] {
        std::error_code ec;
        size_t n = 0;
        for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::end(it);
             it.increment(ec))
            ++n;
        return n;
    };
    RawPackage raw;
    raw.files = {Raw("a.txt", "alpha")};
    RawLayout lay;
    Bytes bytes = BuildPackage(raw, &lay);
    // The entry count begins 8 bytes before the end, so this is the last byte of the word in front
    // of it. The file has to be open already for this fault to be noticed.
    bytes[lay.end - 1 - 8] ^= 0xFF; // the trailing guard word
    WriteBytes(Path("guard.pck"), bytes);
    const size_t before = openFiles();
    VFilePackGame pack;
    EXPECT_FALSE(pack.Open("guard.pck", "", PACK_OPEN_EXISTING, false));
    // Counted while pack still exists, so the failed Open itself must have closed the file, not
    // the destructor.
    EXPECT_EQ(openFiles(), before);
}

TEST_F(GamePackTest, EightThreadsReadOnePackage) {
    std::vector<File> files;
    // Every third file is noise and the others are text: file 0 has 800 bytes of noise, file 1 has
    // 1097 bytes of text.
    for (int i = 0; i < 64; ++i)
        files.push_back({"f\\" + std::to_string(i) + ".dat",
                         i % 3 ? TextBytes(1000 + i * 97, uint32_t(i)) : NoiseBytes(800 + i, i)});
    MakePackage(Path("mt.pck"), files, true);
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open("mt.pck", "", PACK_OPEN_EXISTING, true));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (size_t k = 0; k < files.size(); ++k) {
                    // 7 and 64 share no factor, so each round of a thread covers all 64 files. The
                    // thread number shifts the start by 13, which has threads reading different
                    // files at the same time.
                    const File& f = files[(k * 7 + size_t(t) * 13 + size_t(round)) % files.size()];
                    uint8_t* data = nullptr;
                    uint32_t n = 0;
                    // Even rounds ask for temporary memory and odd rounds do not, so both kinds
                    // are opened and closed by all threads.
                    SHAREDFILE* s = pack.OpenSharedFile(f.name.c_str(), &data, &n, round % 2 == 0);
                    if (!s || Bytes(data, data + n) != f.data) ++wrong;
                    if (s) pack.CloseSharedFile(s);
                }
        });
    for (std::thread& t : threads)
        t.join();
    // Read after the joins, when no thread can add to the count any more and the package may be
    // closed.
    EXPECT_EQ(wrong.load(), 0);
    pack.Close();
}

} // namespace

// The editable package: byte layout, reopening, old formats, reads, editing and cache names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "include/vfilepackage.h"
#include "include/vmemory.h"
#include "include/vpackstorage.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

// Helpers shared by the tests below. Read turns a lookup and a read into one string that can be
// compared, and MakeTwoFilePackage gives a closed package with a known layout: entry 0 is raw and
// entry 1 is compressed.
class PackageTest : public PackFixture {
protected:
    // Failures come back as marker strings instead of test failures, so a caller's EXPECT_EQ shows
    // which step went wrong: "<missing>" for the lookup, "<unreadable>" for the data. An entry of
    // length 0 gives an empty string, which is a successful read.
    std::string Read(VFilePackage& pack, const char* name) {
        VFilePackage::FILEENTRY e;
        if (!pack.GetFileEntry(name, &e)) return "<missing>";
        std::string data(e.length, '\0');
        // ReadFile takes the buffer's capacity in size and hands back the number of bytes read, so
        // the string is cut to that count afterwards.
        uint32_t size = e.length;
        if (!pack.ReadFile(e, data.data(), &size)) return "<unreadable>";
        data.resize(size);
        return data;
    }

    // A package with a raw and a compressed file, closed.
    Bytes MakeTwoFilePackage(const std::string& path, bool scrambled = false) {
        // The checks are EXPECT because ASSERT macros can't be used in a function that returns a
        // value. The raw file goes in first, so it starts at offset 12, right after the size
        // header, and the compressed one follows at 17.
        VFilePackage pack;
        EXPECT_TRUE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, scrambled));
        EXPECT_TRUE(pack.AppendFile("a\\b.txt", "hello", 5, false));
        const std::string same(1000, 'x');
        EXPECT_TRUE(pack.AppendFile("Big.bin", same.data(), 1000, true));
        EXPECT_TRUE(pack.Close());
        return ReadBytes(path);
    }
};

// Builds the 272 header bytes a closed package should hold, for comparison byte by byte. The table
// offset is given plain and masked here; version and flags are stored unmasked.
Bytes HeaderBytes(uint32_t tableOffset, uint32_t version = PACK_VERSION, uint32_t flags = 0) {
    const PACKCONSTANTS& k = VGetPackageConstants();
    // Zeroed first, since the description text need not fill its field and the bytes after it are
    // compared too.
    PACKHEADER h = {};
    h.guardLead = k.guardLead;
    h.version = version;
    h.entryOffset = tableOffset ^ k.maskOffset;
    h.flags = flags;
    std::memcpy(h.description, PACK_DESCRIPTION_TEXT, sizeof(PACK_DESCRIPTION_TEXT));
    h.guardTail = k.guardTail;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&h);
    return Bytes(p, p + sizeof(h));
}

} // namespace

TEST_F(PackageTest, EmptyNewPackageIs292Bytes) {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("empty.pck").c_str(), "", PACK_CREATE_NEW, false));
    ASSERT_TRUE(pack.Close());
    const Bytes b = ReadBytes(Path("empty.pck"));
    // An empty package is its fixed parts alone: 12 bytes of size header, 272 of package header,
    // then 4 for the entry count and 4 for the version, 292 in all.
    ASSERT_EQ(b.size(), 292u);
    EXPECT_EQ(GetLE(b, 0), SIZE_TAG_LEAD);
    EXPECT_EQ(GetLE(b, 4), 292u);
    EXPECT_EQ(GetLE(b, 8), SIZE_TAG_TAIL);
    // With no files there is neither data nor table, so the table offset is 12, the first byte
    // after the size header.
    EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 284), HeaderBytes(12));
    EXPECT_EQ(GetLE(b, 284), 0u);
    EXPECT_EQ(GetLE(b, 288), PACK_VERSION);

    // It reads back as an empty package whose table sits right before the trailer.
    VFilePackage again;
    ASSERT_TRUE(again.Open(Path("empty.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(again.GetEntryCount(), 0);
    // For a package with a size header the data end is the end of the file, not the table. New
    // data therefore goes after the old trailer, and the old table stays usable until Close.
    EXPECT_EQ(again.GetDataEnd(), 292u);
    EXPECT_TRUE(again.Close());
}

TEST_F(PackageTest, LayoutWithFiles) {
    const Bytes b = MakeTwoFilePackage(Path("two.pck"));
    const std::string same(1000, 'x');
    // The expected stream is made by the test's own Deflate, so the comparison also pins the
    // compression settings: another zlib level could give different bytes and fail here.
    const Bytes z = Deflate(same.data(), same.size());

    // Room for the size header. Its total size is known once everything else has been appended, so
    // it is filled in last.
    Bytes expected(12);
    const std::string hello = "hello";
    expected.insert(expected.end(), hello.begin(), hello.end());
    expected.insert(expected.end(), z.begin(), z.end());
    const uint32_t table = uint32_t(expected.size());
    const PACKCONSTANTS& k = VGetPackageConstants();
    struct {
        const char* name;
        uint32_t offset, length, stored;
    } files[] = {{"a\\b.txt", 12, 5, 5}, {"Big.bin", 17, 1000, uint32_t(z.size())}};
    // Table entries follow in the order the files were appended. Each is two masked copies of its
    // stored size and then the entry itself, deflated.
    for (const auto& f : files) {
        // The whole struct is deflated, including the tail of the name field, so stray bytes after
        // the name would change the stream.
        PACKFILEENTRY e = {};
        std::strcpy(e.name, f.name);
        e.offset = f.offset;
        e.length = f.length;
        e.compressedLength = f.stored;
        const Bytes stored = Deflate(&e, sizeof(e));
        // 276 is the plain size of an entry. One that zlib can't make shorter is stored raw, and
        // the bytes expected here would then be wrong; EntriesAreStoredRawWhenZlibIsNotShorter
        // covers that case.
        ASSERT_LT(stored.size(), 276u);
        AppendLE(expected, uint32_t(stored.size()) ^ k.maskOffset);
        // The second copy carries one more mask, so the two can be checked against each other:
        // XORing them must give maskCheck.
        AppendLE(expected, uint32_t(stored.size()) ^ k.maskOffset ^ k.maskCheck);
        expected.insert(expected.end(), stored.begin(), stored.end());
    }
    const Bytes header = HeaderBytes(table);
    expected.insert(expected.end(), header.begin(), header.end());
    AppendLE(expected, 2);
    AppendLE(expected, PACK_VERSION);
    PutLE(expected, 0, SIZE_TAG_LEAD);
    PutLE(expected, 4, uint32_t(expected.size()));
    PutLE(expected, 8, SIZE_TAG_TAIL);
    EXPECT_EQ(b, expected);
}

TEST_F(PackageTest, ReopenAndCloseLeavesBytesUntouched) {
    const Bytes before = MakeTwoFilePackage(Path("same.pck"));
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(Path("same.pck").c_str(), PACK_OPEN_EXISTING, false));
        // Names are matched without regard to case, and a slash counts as a backslash: this finds
        // the entry stored as "a\b.txt".
        EXPECT_EQ(Read(pack, "a/B.TXT"), "hello");
        EXPECT_EQ(Read(pack, "big.bin"), std::string(1000, 'x'));
        EXPECT_TRUE(pack.Close());
    }
    // Without an edit, Close must not write a new table, not even an equal one at another place.
    EXPECT_EQ(ReadBytes(Path("same.pck")), before);
}

TEST_F(PackageTest, OlderVersionIsAcceptedAndKept) {
    Bytes b = MakeTwoFilePackage(Path("v1.pck"));
    const size_t e = b.size();
    // The version is kept twice: in the last 4 bytes of the file and in the header, which starts
    // 280 bytes before the end and has the version at its offset 4. Both are patched so that they
    // agree.
    PutLE(b, e - 4, PACK_VERSION_OLD);
    PutLE(b, e - 280 + 4, PACK_VERSION_OLD);
    WriteBytes(Path("v1.pck"), b);
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(Path("v1.pck").c_str(), "", PACK_OPEN_EXISTING, false));
        EXPECT_EQ(pack.GetHeader().version, PACK_VERSION_OLD);
        // An edit makes Close write a new header and trailer, which is where the old version could
        // be replaced by the current one.
        EXPECT_TRUE(pack.AppendFile("c.txt", "new", 3, false));
        EXPECT_TRUE(pack.Close());
    }
    const Bytes after = ReadBytes(Path("v1.pck"));
    const size_t n = after.size();
    // Both copies must still be the old version after the rewrite.
    EXPECT_EQ(GetLE(after, n - 4), PACK_VERSION_OLD);
    EXPECT_EQ(GetLE(after, n - 280 + 4), PACK_VERSION_OLD);
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("v1.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(Read(pack, "c.txt"), "new");
    EXPECT_TRUE(pack.Close());
}

TEST_F(PackageTest, PackageWithoutSizeHeaderIsRewrittenInPlace) {
    RawPackage raw;
    raw.sizeHeader = false;
    // The first bytes carry one size tag only: still no size header.
    std::string first = "....first file";
    // The text begins with four filler characters so that the tag replaces them and leaves "first
    // file" readable behind it.
    std::memcpy(first.data(), &SIZE_TAG_LEAD, 4);
    raw.files = {Raw("one.txt", first), Raw("dir\\two.txt", "second")};
    RawLayout layout;
    WriteBytes(Path("old.pck"), BuildPackage(raw, &layout));
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(Path("old.pck").c_str(), "", PACK_OPEN_EXISTING, false));
        EXPECT_FALSE(pack.HasSizeHeader());
        // Here new data starts where the table was, unlike a package with a size header, where it
        // goes after the trailer.
        EXPECT_EQ(pack.GetDataEnd(), layout.tableOffset); // over the old table
        EXPECT_EQ(Read(pack, "one.txt"), first);
        EXPECT_EQ(Read(pack, "DIR/two.txt"), "second");
        EXPECT_TRUE(pack.AppendFile("three.txt", "3rd", 3, false));
        EXPECT_TRUE(pack.Close());
    }
    const Bytes after = ReadBytes(Path("old.pck"));
    // The three new bytes sit exactly at the old table's offset, so the space was reused and the
    // file did not grow by a second table.
    EXPECT_EQ(
        std::string(after.begin() + layout.tableOffset, after.begin() + layout.tableOffset + 3),
        "3rd");
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("old.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    // Editing does not convert the package: it still has no size header, as its first file's bytes
    // occupy that place.
    EXPECT_FALSE(pack.HasSizeHeader());
    EXPECT_EQ(pack.GetEntryCount(), 3);
    EXPECT_EQ(Read(pack, "one.txt"), first);
    EXPECT_EQ(Read(pack, "three.txt"), "3rd");
    EXPECT_TRUE(pack.Close());
    // The rewrite ends at its trailer.
    EXPECT_EQ(GetLE(after, after.size() - 4), PACK_VERSION);
}

TEST_F(PackageTest, StrayBytesAfterTheEndOpenAsOfTheLastClose) {
    const Bytes closed = MakeTwoFilePackage(Path("stray.pck"));
    {
        // An edit that never reaches Close: its bytes land after the old trailer only.
        auto pack = std::make_unique<VFilePackage>();
        // The package is destroyed at the end of this block without Close, so neither the appended
        // entry nor the removal reaches a table on disk.
        ASSERT_TRUE(pack->Open(Path("stray.pck").c_str(), "", PACK_OPEN_EXISTING, false));
        ASSERT_TRUE(pack->AppendFile("lost.txt", "never indexed", 13, false));
        ASSERT_TRUE(pack->RemoveFile("a\\b.txt"));
    }
    const Bytes now = ReadBytes(Path("stray.pck"));
    ASSERT_GT(now.size(), closed.size());
    // The closed package must survive unchanged as the start of the file. Its trailer is no longer
    // at the end, but the size stored at offset 4 still tells where it ended.
    EXPECT_TRUE(std::equal(closed.begin(), closed.end(), now.begin()));

    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("stray.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_FALSE(pack.IsFileExist("lost.txt"));
    // The removal was lost along with the append, as both lived in the entry list in memory.
    EXPECT_EQ(Read(pack, "a\\b.txt"), "hello");
    EXPECT_TRUE(pack.AppendFile("kept.txt", "kept", 4, false));
    EXPECT_TRUE(pack.Close());
    VFilePackage again;
    ASSERT_TRUE(again.Open(Path("stray.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(Read(again, "kept.txt"), "kept");
    // Two files from the first close plus "kept.txt"; "lost.txt" is not counted.
    EXPECT_EQ(again.GetEntryCount(), 3);
    EXPECT_TRUE(again.Close());
    // The stray bytes are gone: the file ends at the new trailer.
    const Bytes last = ReadBytes(Path("stray.pck"));
    // The recorded size equals the real one again. Had the old stray bytes been left behind the
    // new trailer, the file would be longer than its header says.
    EXPECT_EQ(GetLE(last, 4), last.size());
}

TEST_F(PackageTest, ScramblingSevenStoredBytes) {
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(Path("s.pck").c_str(), "", PACK_CREATE_NEW, true));
        // Writable arrays, so that scrambling in place would alter them and the check after the
        // appends would show it.
        char seven[] = "abcdefg";
        char eight[] = "abcdefgh";
        ASSERT_TRUE(pack.AppendFile("seven", seven, 7, false));
        ASSERT_TRUE(pack.AppendFile("eight", eight, 8, false));
        EXPECT_STREQ(seven, "abcdefg"); // the caller's bytes stay as they were
        EXPECT_EQ(Read(pack, "seven"), "abcdefg");
        ASSERT_TRUE(pack.Close());
    }
    const Bytes b = ReadBytes(Path("s.pck"));
    // Seven bytes from offset 12: the first four, "abcd", are changed, and the remaining three,
    // "efg", are stored as they are.
    EXPECT_NE(std::string(b.begin() + 12, b.begin() + 16), "abcd");
    EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 19), "efg");
    // The second file starts at 12 + 7 = 19 with the same "abcd", yet it is stored differently, so
    // the result depends on more than those four bytes.
    EXPECT_NE(std::string(b.begin() + 19, b.begin() + 23),
              std::string(b.begin() + 12, b.begin() + 16));
    // The flags field is at offset 12 of the header, which starts 280 bytes before the end of the
    // file.
    EXPECT_EQ(GetLE(b, b.size() - 280 + 12), PACK_FLAG_SCRAMBLED);

    VFilePackage plain;
    MarkLog();
    // The flag given to Open must match the one in the header. A mismatch is refused at Open,
    // before any file could be read as garbage.
    EXPECT_FALSE(plain.Open(Path("s.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_TRUE(Logged("VFilePackage::Open(), wrong encrypt flag"));
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("s.pck").c_str(), "", PACK_OPEN_EXISTING, true));
    EXPECT_EQ(Read(pack, "seven"), "abcdefg");
    EXPECT_EQ(Read(pack, "eight"), "abcdefgh");
    EXPECT_TRUE(pack.Close());
}

TEST_F(PackageTest, CompressionOnlyWhenItSavesAByte) {
    const Bytes noise = NoiseBytes(1000, 21);
    const std::string same(1000, 'q');
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("c.pck").c_str(), "", PACK_CREATE_NEW, true));
    ASSERT_TRUE(pack.AppendFile("noise", noise.data(), 1000, true));
    ASSERT_TRUE(pack.AppendFile("same", same.data(), 1000, true));
    ASSERT_TRUE(pack.AppendFile("empty", "", 0, true));
    VFilePackage::FILEENTRY e;
    ASSERT_TRUE(pack.GetFileEntry("noise", &e));
    // Compression was asked for, but noise does not shrink, so the bytes are stored raw. A stored
    // length equal to the full length is what marks a file as raw.
    EXPECT_EQ(e.compressedLength, 1000u);
    Bytes stored(1000);
    uint32_t size = 1000;
    ASSERT_TRUE(pack.ReadCompressedFile("noise", stored.data(), &size));
    // The package is scrambled, yet ReadCompressedFile returns the original bytes: it undoes the
    // scrambling and skips just the inflating.
    EXPECT_EQ(stored, noise);
    ASSERT_TRUE(pack.GetFileEntry("same", &e));
    EXPECT_LT(e.compressedLength, 100u);
    ASSERT_TRUE(pack.GetFileEntry("empty", &e));
    // A zlib stream of no bytes is still several bytes long, so an empty file is stored as nothing
    // at all.
    EXPECT_EQ(e.compressedLength, 0u);
    EXPECT_EQ(Read(pack, "same"), same);
    EXPECT_EQ(Read(pack, "empty"), "");
    EXPECT_TRUE(pack.Close());
}

TEST_F(PackageTest, EntriesAreStoredRawWhenZlibIsNotShorter) {
    std::string name(259, 'x');
    const Bytes noise = NoiseBytes(259, 8);
    // Values run from 0x80 to 0xFE, which keeps out the backslash, slash, blank and zero byte that
    // normalising or ending the name would act on. 259 such bytes fill the name field up to its
    // terminator and are hard to compress.
    for (int i = 0; i < 259; ++i)
        name[i] = char(0x80 + noise[i] % 0x7F); // no separators, no blanks
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(Path("r.pck").c_str(), "", PACK_CREATE_NEW, false));
        ASSERT_TRUE(pack.AppendFile(name.c_str(), "n", 1, false));
        ASSERT_TRUE(pack.Close());
    }
    const Bytes b = ReadBytes(Path("r.pck"));
    const PACKCONSTANTS& k = VGetPackageConstants();
    // The table starts at 13: 12 bytes of size header and one byte of data. The stored size of 276
    // is the full entry, so it was not deflated.
    EXPECT_EQ(GetLE(b, 13) ^ k.maskOffset, 276u);
    // The entry takes 284 bytes, 8 for its two sizes and 276 raw. The final 280 are the header
    // with the count and version.
    EXPECT_EQ(b.size(), 12u + 1 + 284 + 280);
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("r.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(Read(pack, name.c_str()), "n");
    EXPECT_TRUE(pack.Close());
}

TEST_F(PackageTest, OpenByPathAloneDerivesTheFolder) {
    fs::create_directories(dir_ / "data");
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("data\\Models.pck", PACK_CREATE_NEW, false));
    // Made from the path by dropping the extension, lowering the case and adding a backslash.
    EXPECT_STREQ(pack.GetFolder(), "data\\models\\");
    ASSERT_TRUE(pack.AppendFile("Models\\a.dds", "a", 1, false));
    VFilePackage::FILEENTRY entry;
    ASSERT_TRUE(pack.GetEntry(0, &entry));
    // The folder to strip is "data\models\", and this name starts with "Models\", which is not the
    // same prefix.
    EXPECT_STREQ(entry.name, "Models\\a.dds"); // not stripped
    EXPECT_TRUE(pack.Close());
    // Just the folder is lowered; the file on disk keeps the capital of "Models.pck".
    EXPECT_TRUE(fs::exists(dir_ / "data" / "Models.pck"));

    VFilePackage dots;
    ASSERT_TRUE(dots.Open("a.b.pck", PACK_CREATE_NEW, false));
    // One extension is cut, the last: "a.b.pck" gives "a.b" and not "a".
    EXPECT_STREQ(dots.GetFolder(), "a.b\\");
    EXPECT_TRUE(dots.Close());

    // Messages that end in "[" are the fixed start of a line that goes on with the path.
    const struct {
        const char* path;
        int mode;
        const char* message;
    } failures[] = {
        {"archive", PACK_CREATE_NEW,
         "VFilePackage::Open(), only file with extension can be opened!"},
        {"", PACK_CREATE_NEW, "VFilePackage::Open(), can not open a null or empty file name!"},
        {"x.pck", 7, "VFilePackage::Open(), Unknown open mode [7]!"},
        {"missing.pck", PACK_OPEN_EXISTING, "VFilePackage::Open(), Can not open file ["},
        {"nodir/x.pck", PACK_CREATE_NEW, "VFilePackage::Open(), Can not create file ["},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path);
        MarkLog();
        VFilePackage bad;
        EXPECT_FALSE(bad.Open(f.path, f.mode, false));
        EXPECT_TRUE(Logged(f.message)) << Log();
        EXPECT_FALSE(bad.IsOpen());
    }
    // An unknown mode must be refused before the file is created.
    EXPECT_FALSE(fs::exists(dir_ / "x.pck"));
}

TEST_F(PackageTest, FolderEndsInABackslashUnlessEmpty) {
    // The folder is put into the same normal form as entry names: a leading "./", doubled
    // separators and trailing blanks go, slashes turn into backslashes and letters are lowered.
    // The kept text has at most 259 characters, its backslash included.
    const struct {
        std::string folder;
        std::string kept;
    } cases[] = {
        {"Models", "models\\"},
        {"", ""},
        {"./Data//Sub/ ", "data\\sub\\"},
        // No room for one more character: the last one gives way to the backslash.
        {std::string(259, 'F'), std::string(258, 'f') + "\\"},
        {std::string(300, 'f'), std::string(258, 'f') + "\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        VFilePackage pack;
        // Each round creates the package anew over the one left by the round before.
        ASSERT_TRUE(pack.Open(Path("f.pck").c_str(), c.folder.c_str(), PACK_CREATE_NEW, false));
        EXPECT_EQ(std::string(pack.GetFolder()), c.kept);
        EXPECT_TRUE(pack.Close());
    }
}

TEST_F(PackageTest, PathWithoutRoomForThePartFileIsRefused) {
    // Sized so that the directory, one separator and this name come to 258 characters, with ".p"
    // as the last two. The subtraction is unsigned, so dir_ may have at most 255 characters.
    const std::string name = std::string(258 - dir_.string().size() - 1 - 2, 'p') + ".p";
    const std::string path = Path(name);
    ASSERT_EQ(path.size(), 258u);
    VFilePackage pack;
    MarkLog();
    EXPECT_FALSE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, false));
    EXPECT_TRUE(Logged("VFilePackage::Open(), Package path too long for its part file"));
    // The length is checked before the disk is touched, so a refused path leaves no file behind.
    EXPECT_FALSE(fs::exists(path));
}

// A name finds its entry by every spelling, in normal form or not, cut to 259 characters or
// not.
TEST_F(PackageTest, LookupsByEverySpelling) {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("s.pck").c_str(), "", PACK_CREATE_NEW, false));
    // 200 + 1 + 99 = 300 characters, of which the entry keeps the first 259. Lookups cut their
    // name the same way, so 300, 304 or exactly 259 characters find it, while 258 make a
    // different, shorter name.
    const std::string longName = std::string(200, 'L') + "\\" + std::string(99, 'm');
    ASSERT_TRUE(pack.AppendFile("Dir\\File.txt", "f", 1, false));
    ASSERT_TRUE(pack.AppendFile(longName.c_str(), "l", 1, false));
    const struct {
        std::string name;
        int32_t index;
    } cases[] = {
        {"dir\\file.txt", 0},          {"DIR/FILE.TXT", 0},
        {"\\dir\\file.txt", 0},        {".\\dir\\\\file.txt", 0},
        {"dir\\file.txt  ", 0},        {"dir", -1},
        {"dir\\file.tx", -1},          {longName, 1},
        {longName + "more", 1},        {longName.substr(0, 259), 1},
        {longName.substr(0, 258), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VFilePackage::FILEENTRY e;
        int32_t index = -1;
        // A folder such as "dir" and a name one letter short, "dir\file.tx", must both miss: a
        // match is the whole name of a file.
        EXPECT_EQ(pack.GetFileEntry(c.name.c_str(), &e, &index), c.index >= 0);
        if (c.index >= 0) {
            EXPECT_EQ(index, c.index);
        }
    }
    EXPECT_TRUE(pack.Close());
}

TEST_F(PackageTest, FolderStrippingAndLookups) {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("m.pck").c_str(), "Models", PACK_CREATE_NEW, false));
    EXPECT_STREQ(pack.GetFolder(), "models\\");
    ASSERT_TRUE(pack.AppendFile("Models\\a.dds", "a", 1, false));
    VFilePackage::FILEENTRY entry;
    ASSERT_TRUE(pack.GetEntry(0, &entry));
    // The package's folder is taken off the front when a file is appended, so entries hold names
    // relative to it.
    EXPECT_STREQ(entry.name, "a.dds");
    ASSERT_TRUE(pack.AppendFile("Dir\\File.txt", "f", 1, false));
    EXPECT_TRUE(pack.IsFileExist("dir/file.TXT"));
    // Lookups take the folder off as well, in any case and with either separator, so the full and
    // the relative name find the same entry.
    EXPECT_TRUE(pack.IsFileExist("MODELS/dir/file.txt"));
    EXPECT_TRUE(pack.IsFileExist("a.dds"));
    EXPECT_FALSE(pack.IsFileExist("dir"));
    int32_t index = -1;
    VFilePackage::FILEENTRY e;
    ASSERT_TRUE(pack.GetFileEntry("models\\dir\\file.txt", &e, &index));
    EXPECT_EQ(index, 1);

    MarkLog();
    EXPECT_FALSE(pack.AppendFile("DIR\\FILE.TXT", "g", 1, false));
    // The clash is found without regard to case, and the message repeats the caller's spelling,
    // not the stored one.
    EXPECT_TRUE(Logged("VFilePackage::AppendFile(), file entry [DIR\\FILE.TXT] already exist!"));

    char buf[1];
    // The size passed in is the buffer's capacity, so 0 is too small even for this one-byte file.
    uint32_t size = 0;
    MarkLog();
    EXPECT_FALSE(pack.ReadFile("a.dds", buf, &size));
    EXPECT_TRUE(Logged("VFilePackage::ReadFile(), Buffer is too small!"));
    MarkLog();
    size = 1;
    EXPECT_FALSE(pack.ReadFile("nope", buf, &size));
    EXPECT_TRUE(Logged("VFilePackage::ReadFile(), Can not find file entry [nope]!"));

    uint8_t* data = nullptr;
    uint32_t length = 0;
    MarkLog();
    EXPECT_EQ(pack.OpenSharedFile("Textures\\x.dds", &data, &length, true), nullptr);
    // A missing file under "Textures\" is not logged, whereas the same file name under "other\"
    // is. Both calls return null.
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(pack.OpenSharedFile("other\\x.dds", &data, &length, true), nullptr);
    EXPECT_TRUE(
        Logged("VFilePackage::OpenSharedFile, Failed to find file [other\\x.dds] in package !"));
    SHAREDFILE* shared = pack.OpenSharedFile("dir\\file.txt", &data, &length, false);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(data[0], 'f');
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_FALSE(shared->tempMem);
    // The shared file points back to its entry through an untyped pointer, hence the cast. The
    // entry keeps the spelling used when it was appended.
    EXPECT_STREQ(static_cast<const VFilePackage::FILEENTRY*>(shared->entry)->name, "Dir\\File.txt");
    pack.CloseSharedFile(shared);
    EXPECT_TRUE(pack.Close());
    // Close clears the entries, so a lookup on a closed package simply finds nothing.
    EXPECT_FALSE(pack.IsFileExist("a.dds"));
}

TEST_F(PackageTest, ReplaceAndRemove) {
    MakeTwoFilePackage(Path("e.pck"));
    const uintmax_t before = fs::file_size(Path("e.pck"));
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(Path("e.pck").c_str(), "", PACK_OPEN_EXISTING, false));
        ASSERT_TRUE(pack.ReplaceFile("A/B.txt", "replaced text", 13, false));
        int32_t index = -1;
        VFilePackage::FILEENTRY e;
        ASSERT_TRUE(pack.GetFileEntry("a\\b.txt", &e, &index));
        // Replacing keeps the entry's index and its stored spelling, though the call wrote the
        // name as "A/B.txt".
        EXPECT_EQ(index, 0);
        EXPECT_STREQ(e.name, "a\\b.txt");
        EXPECT_EQ(e.offset, uint32_t(before)); // after the old trailer
        EXPECT_EQ(Read(pack, "a\\b.txt"), "replaced text");
        MarkLog();
        EXPECT_FALSE(pack.ReplaceFile("none", "x", 1, false));
        EXPECT_TRUE(Logged("VFilePackage::ReplaceFile(), Can not find file none"));
        EXPECT_FALSE(pack.RemoveFile("none"));
        EXPECT_TRUE(Logged("VFilePackage::RemoveFile(), Can not find file none"));
        ASSERT_TRUE(pack.RemoveFile("big.bin"));
        EXPECT_FALSE(pack.IsFileExist("big.bin"));
        VFilePackage::FILEENTRY entry;
        // Two entries less one leaves index 0 alone, so asking for index 1 fails.
        EXPECT_FALSE(pack.GetEntry(1, &entry));
        EXPECT_TRUE(pack.Close());
    }
    const Bytes b = ReadBytes(Path("e.pck"));
    // The removed file's bytes and the replaced file's old bytes stay in the file.
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 17), "hello");
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("e.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(pack.GetEntryCount(), 1);
    EXPECT_EQ(Read(pack, "a\\b.txt"), "replaced text");
    EXPECT_FALSE(pack.IsFileExist("big.bin"));
    EXPECT_TRUE(pack.Close());
}

TEST_F(PackageTest, DirectoryConflictStillStoresTheEntry) {
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(Path("d.pck").c_str(), "", PACK_CREATE_NEW, false));
        ASSERT_TRUE(pack.AppendFile("a\\b.txt", "1", 1, false));
        MarkLog();
        // "a\b.txt" is already a file and can't be a folder as well. The append still succeeds and
        // the entry goes into the table, but the name lookup can't reach it.
        EXPECT_TRUE(pack.AppendFile("a\\b.txt\\c.txt", "2", 1, false));
        EXPECT_TRUE(Logged("VFilePackage::InsertFileToDir(), Directory conflict:a\\b.txt\\c.txt"));
        EXPECT_FALSE(pack.IsFileExist("a\\b.txt\\c.txt"));
        EXPECT_TRUE(pack.Close());
    }
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("d.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(pack.GetEntryCount(), 2);
    VFilePackage::FILEENTRY entry;
    // After reopening, the entry can still be had by its index, which does not go through the
    // folder tree.
    ASSERT_TRUE(pack.GetEntry(1, &entry));
    EXPECT_STREQ(entry.name, "a\\b.txt\\c.txt");
    EXPECT_EQ(Read(pack, "a\\b.txt"), "1");
    EXPECT_TRUE(pack.Close());
}

// Each replace operation is named in its own messages.
TEST_F(PackageTest, ReplaceMessagesNameTheirOperation) {
    MakeTwoFilePackage(Path("r.pck"));
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("r.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    MarkLog();
    EXPECT_FALSE(pack.ReplaceFileCompressed("none", "x", 1, 1));
    EXPECT_TRUE(Logged("VFilePackage::ReplaceFileCompressed(), Can not find file none"));
    // The parentheses matter: "ReplaceFile()," can't match inside "ReplaceFileCompressed(),", so
    // this catches the wrong operation being named.
    EXPECT_FALSE(Logged("VFilePackage::ReplaceFile(),"));
    EXPECT_TRUE(pack.Close());
    ASSERT_TRUE(pack.Open(Path("r.pck").c_str(), "", PACK_OPEN_READ_ONLY, false));
    MarkLog();
    EXPECT_FALSE(pack.ReplaceFile("a\\b.txt", "x", 1, false));
    EXPECT_TRUE(Logged("VFilePackage::ReplaceFile(), Read only package, can not replace!"));
    EXPECT_FALSE(Logged("ReplaceFileCompressed"));
    EXPECT_TRUE(pack.Close());
}

// A Close that cannot save the older layout's table first says so once, in the words of the
// step that failed.
TEST_F(PackageTest, AFailedJournalAtCloseIsOneLine) {
    // The longest name whose "-journal" no longer fits in a path.
    const std::string base = Path("");
    // With ".pck" the whole path has 255 characters, and the 8 of "-journal" would bring it to
    // 263.
    const std::string path = base + std::string(255 - base.size() - 4, 'p') + ".pck";
    WriteBytes(path, OldLayoutPackage({{"a.txt", "alpha"}}, false));
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, false));
    // Open and the edit both succeed; the journal is first needed when Close has a changed table
    // to write.
    ASSERT_TRUE(pack.RemoveFile("a.txt"));
    MarkLog();
    EXPECT_FALSE(pack.Close());
    EXPECT_TRUE(Logged("VFilePackage::Close(), Package path too long for its journal ["));
    // The general message would be a second line about the same failure, and the count of line
    // ends below checks that there is exactly one.
    EXPECT_FALSE(Logged("Failed to write package"));
    const std::string log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(PackageTest, ReadOnlyPackageRefusesEveryEdit) {
    const Bytes before = MakeTwoFilePackage(Path("ro.pck"));
    fs::permissions(Path("ro.pck"), fs::perms::owner_read | fs::perms::group_read);
    bool immutable = false;
    // Opening with "r+b" tests for write access without changing the file. It fails for an
    // ordinary user, who needs nothing more, and succeeds for root, who needs the attribute.
    if (std::FILE* f = std::fopen(Path("ro.pck").c_str(), "r+b")) {
        // Permission bits do not stop root; the immutable attribute does.
        std::fclose(f);
        immutable = std::system(("chattr +i '" + Path("ro.pck") + "' 2>/dev/null").c_str()) == 0;
        if (!immutable) GTEST_SKIP() << "cannot make a file read-only here";
    }
    {
        VFilePackage pack;
        // Opening for editing falls back to read only when the file can't be written, and reading
        // works as usual.
        ASSERT_TRUE(pack.Open(Path("ro.pck").c_str(), "", PACK_OPEN_EXISTING, false));
        EXPECT_TRUE(pack.IsReadOnly());
        EXPECT_EQ(Read(pack, "big.bin"), std::string(1000, 'x'));
        MarkLog();
        EXPECT_FALSE(pack.AppendFile("new", "n", 1, false));
        EXPECT_FALSE(pack.AppendFileCompressed("new", "n", 1, 1));
        EXPECT_FALSE(pack.ReplaceFile("big.bin", "n", 1, false));
        EXPECT_FALSE(pack.ReplaceFileCompressed("big.bin", "n", 1, 1));
        EXPECT_FALSE(pack.RemoveFile("big.bin"));
        EXPECT_TRUE(Logged("VFilePackage::AppendFile(), Read only package, can not append!"));
        EXPECT_TRUE(
            Logged("VFilePackage::ReplaceFileCompressed(), Read only package, can not replace!"));
        EXPECT_TRUE(Logged("VFilePackage::RemoveFile(), Read only package, can not remove file!"));
        EXPECT_TRUE(pack.IsFileExist("big.bin"));
        EXPECT_TRUE(pack.Close());
    }
    // The attribute has to go before the fixture's directory can be deleted, as not even root can
    // remove an immutable file.
    if (immutable) {
        EXPECT_EQ(std::system(("chattr -i '" + Path("ro.pck") + "'").c_str()), 0);
    }
    EXPECT_EQ(ReadBytes(Path("ro.pck")), before);
}

TEST_F(PackageTest, OversizedEntryReadsAsEmpty) {
    RawPackage raw;
    raw.files = {Raw("ok.txt", "fine"), Raw("huge.bin", "abc")};
    // The stored length is made far larger than the file, in the table alone; the data remains the
    // three bytes "abc".
    raw.files[1].compressedLength = 0x7FFFFF01;
    WriteBytes(Path("h.pck"), BuildPackage(raw));
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("h.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    MarkLog();
    VFilePackage::FILEENTRY e;
    ASSERT_TRUE(pack.GetFileEntry("huge.bin", &e));
    // The lengths are zeroed when the entry is handed out, so callers that size a buffer from them
    // allocate nothing. One bad entry does not stop the package from opening.
    EXPECT_EQ(e.length, 0u);
    EXPECT_EQ(e.compressedLength, 0u);
    EXPECT_TRUE(Logged("CheckFileEntryValid, file entry [huge.bin]'s length is not correct!"));
    EXPECT_EQ(Read(pack, "huge.bin"), "");
    EXPECT_EQ(Read(pack, "ok.txt"), "fine");
    EXPECT_TRUE(pack.Close());
}

TEST_F(PackageTest, CorruptCompressedFileGoesToBadDat) {
    const std::string same(1000, 'x');
    RawPackage raw;
    RawFile f;
    f.name = "broken.bin";
    f.stored = Deflate(same.data(), same.size());
    f.stored[f.stored.size() / 2] ^= 0xFF;
    f.stored.back() ^= 0xFF; // the checksum no longer matches either way
    f.length = 1000;
    RawFile shortStream;
    shortStream.name = "short.bin";
    // This stream inflates without an error, but to 999 bytes where the entry promises 1000, so
    // the length check alone has to catch it.
    shortStream.stored = Deflate(same.data(), 999); // a sound stream one byte short
    shortStream.length = 1000;
    raw.files = {f, shortStream};
    WriteBytes(Path("bad.pck"), BuildPackage(raw));

    const fs::path cwd = fs::current_path();
    fs::create_directories(dir_ / "logs");
    fs::current_path(dir_); // "logs\bad.dat" is relative to the working directory
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("bad.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    std::string out(1000, '\0');
    uint32_t size = 1000;
    EXPECT_FALSE(pack.ReadFile("broken.bin", out.data(), &size));
    // The stored bytes are kept, not the partly inflated ones. The next failure overwrites them,
    // as the second comparison shows.
    EXPECT_EQ(ReadBytes(dir_ / "logs" / "bad.dat"), f.stored);
    size = 1000;
    EXPECT_FALSE(pack.ReadFile("short.bin", out.data(), &size));
    EXPECT_EQ(ReadBytes(dir_ / "logs" / "bad.dat"), shortStream.stored);
    uint8_t* data;
    uint32_t length;
    MarkLog();
    EXPECT_EQ(pack.OpenSharedFile("short.bin", &data, &length, true), nullptr);
    EXPECT_TRUE(Logged("VFilePackage::OpenSharedFile, Failed to read file data [short.bin] !"));
    EXPECT_TRUE(pack.Close());
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(cwd);
}

TEST_F(PackageTest, CloseReportsAFailedWrite) {
    VPackSetStallTimeout(0);
    VFilePackage pack;
    // A Linux device that refuses writes with "no space left". The Open that takes a folder is
    // used because the one with a path alone demands an extension, which this name lacks.
    ASSERT_TRUE(pack.Open("/dev/full", "", PACK_CREATE_NEW, false));
    // Small enough to stay in the stream's buffer, so the append succeeds and the first write
    // to reach the device is Close's.
    const Bytes data = NoiseBytes(1000, 2);
    EXPECT_TRUE(pack.AppendFile("x.bin", data.data(), uint32_t(data.size()), false));
    MarkLog();
    EXPECT_FALSE(pack.Close());
    EXPECT_TRUE(Logged("VFilePackage::Close(), Failed to write package [/dev/full]!"));
    // A failed Close still closes the package; it can't be retried on the same object.
    EXPECT_FALSE(pack.IsOpen());
    // The timeout is not part of the package object, so it would otherwise stay at 0 for later
    // tests.
    VPackSetStallTimeout(VPACK_STALL_TIMEOUT);
}

TEST_F(PackageTest, CacheFileNameList) {
    // Names are separated by blanks as well as line ends, and leading blanks are skipped, so this
    // list holds four names, two of which differ in case alone.
    WriteBytes(Path("names.txt"), ToBytes("a.txt\nb.txt B.TXT\n  Dir\\C.dds\n"));
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("n.pck").c_str(), "", PACK_CREATE_NEW, false));
    ASSERT_TRUE(pack.ReadCacheFileNameList(Path("names.txt").c_str()));
    const VFilePackage::CACHENAME* b = pack.IsCachedFileName("B.txt");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->name == "b.txt"); // the later B.TXT has the same key and was dropped
    ASSERT_NE(pack.IsCachedFileName("dir\\c.DDS"), nullptr);
    EXPECT_EQ(pack.IsCachedFileName("dir/c.dds"), nullptr); // separators count
    EXPECT_EQ(pack.IsCachedFileName("d.txt"), nullptr);
    MarkLog();
    EXPECT_FALSE(pack.ReadCacheFileNameList(Path("missing.txt").c_str()));
    EXPECT_TRUE(Logged("VFilePackage::ReadCacheFileNameList, Failed to open file "));
    EXPECT_TRUE(pack.Close());
}

TEST_F(PackageTest, AppendCompressedTakesStoredBytesAsTheyAre) {
    const std::string same(5000, 'z');
    const Bytes z = Deflate(same.data(), same.size());
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("ac.pck").c_str(), "", PACK_CREATE_NEW, true));
    // The caller vouches for both lengths: 5000 once inflated, and the size of the stream as
    // given. Reading the file back is what shows that they fit.
    ASSERT_TRUE(pack.AppendFileCompressed("z", z.data(), 5000, uint32_t(z.size())));
    EXPECT_EQ(Read(pack, "z"), same);
    Bytes stored(z.size());
    uint32_t size = uint32_t(stored.size());
    ASSERT_TRUE(pack.ReadCompressedFile("z", stored.data(), &size));
    EXPECT_EQ(stored, z);
    // One byte short of the stored size, which is the size that counts here, not the 5000 of the
    // inflated file.
    size = uint32_t(stored.size()) - 1;
    MarkLog();
    EXPECT_FALSE(pack.ReadCompressedFile("z", stored.data(), &size));
    EXPECT_TRUE(Logged("VFilePackage::ReadCompressedFile(), Buffer is too small!"));
    MarkLog();
    EXPECT_FALSE(pack.AppendFileCompressed("bad", z.data(), 5000, 0x7FFFFF01));
    EXPECT_TRUE(Logged("VFilePackage::AppendFile(), Invalid File Entry!"));
    // Both lengths are 3, which marks the bytes as raw, so the read that follows does not try to
    // inflate them.
    EXPECT_TRUE(pack.ReplaceFileCompressed("z", "raw", 3, 3));
    EXPECT_EQ(Read(pack, "z"), "raw");
    EXPECT_TRUE(pack.Close());
}

TEST_F(PackageTest, OtherConstantsMakeOtherPackages) {
    MakeTwoFilePackage(Path("k.pck"));
    // The choice applies to packages opened or created from here on, including those made by the
    // helpers.
    VSelectPackageConstants(PACK_CONSTANTS_ALTERNATE);
    VFilePackage pack;
    MarkLog();
    // The guard values in the file were written with the other constants, so they don't match and
    // the package is refused.
    EXPECT_FALSE(pack.Open(Path("k.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_TRUE(Logged("VFilePackage::Open(), GuardBytes corrupted [" + Path("k.pck") + "]"));
    MakeTwoFilePackage(Path("alt.pck"), true);
    ASSERT_TRUE(pack.Open(Path("alt.pck").c_str(), "", PACK_OPEN_EXISTING, true));
    EXPECT_EQ(Read(pack, "big.bin"), std::string(1000, 'x'));
    EXPECT_TRUE(pack.Close());
}

TEST_F(PackageTest, ShortReadIsAFailedRead) {
    const Bytes noise = NoiseBytes(100000, 6);
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(Path("cut.pck").c_str(), "", PACK_CREATE_NEW, false));
        // Compression is asked for, but noise does not shrink, so 100000 raw bytes are stored from
        // offset 12, the numbers in the message below.
        ASSERT_TRUE(pack.AppendFile("noise.bin", noise.data(), 100000, true));
        ASSERT_TRUE(pack.Close());
    }
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("cut.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    // Cut after Open, when the table is already in memory: the entry is still found and the
    // failure comes from reading its data.
    fs::resize_file(Path("cut.pck"), 50000); // cut by someone else while open
    Bytes out(100000);
    uint32_t size = 100000;
    MarkLog();
    EXPECT_FALSE(pack.ReadFile("noise.bin", out.data(), &size));
    EXPECT_TRUE(Logged("VFilePackage::ReadFile(), Can not read 100000 bytes at offset 12!"));
    size = 100000;
    EXPECT_FALSE(pack.ReadCompressedFile("noise.bin", out.data(), &size));
    // The count of bytes that could be read is handed back even on failure: the file now ends at
    // 50000 and the data starts at 12, which leaves 49988.
    EXPECT_EQ(size, 50000u - 12);
    EXPECT_TRUE(pack.Close());
}

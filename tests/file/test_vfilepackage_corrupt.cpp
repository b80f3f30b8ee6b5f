// Packages that lie about themselves are refused with a message, without reading out of
// bounds or allocating what their counts claim.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "include/vfilepackage.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

// A sound package: a raw file, a compressed file, and the layout the builder chose.
struct Base {
    RawPackage pack;
    // Positions the builder recorded, valid only for bytes as first built. A record offset points
    // at the length word; the check word is at +4 and the entry itself at +8. Inserting bytes
    // makes any later offset stale.
    RawLayout layout;
    Bytes bytes;
};

// Builds two entries, a.txt first and dir\z.bin second. The cases rely on that order when they
// index files and recordOffsets, and on the total of two when they write a count of 3.
Base MakeBase(bool sizeHeader = true) {
    Base b;
    b.pack.sizeHeader = sizeHeader;
    const std::string same(4000, 's');
    RawFile z;
    z.name = "dir\\z.bin";
    // 4000 equal bytes deflate to very few, so the stored size and the length differ widely. The
    // case that claims 0x7FFF0000 changes only the length, and about 2 GB from so little input
    // exceeds deflate's best ratio of roughly 1032 to 1.
    z.stored = Deflate(same.data(), same.size());
    z.length = 4000;
    b.pack.files = {Raw("a.txt", "alpha"), z};
    b.bytes = BuildPackage(b.pack, &b.layout);
    return b;
}

// Rewrites the first record with entry `e` stored raw (L = 276).
void PutRawEntry(Bytes& bytes, uint32_t at, const PACKFILEENTRY& e) {
    const PACKCONSTANTS& k = VGetPackageConstants();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&e);
    Bytes record;
    // Both words carry the same length, so XORing them gives maskCheck whatever the length is.
    // Changing one word alone breaks that relation.
    AppendLE(record, 276 ^ k.maskOffset);
    AppendLE(record, 276 ^ k.maskOffset ^ k.maskCheck);
    record.insert(record.end(), p, p + 276);
    // Inserts, does not overwrite: everything from `at` on moves up by 284 bytes, 8 for the two
    // words and 276 for the entry. The caller must then raise the count and the size header
    // itself.
    bytes.insert(bytes.begin() + at, record.begin(), record.end());
}

struct Case {
    const char* what;
    // Called from the test body, so no package is built while the static table is being
    // initialised.
    std::function<Bytes()> make;
    const char* message; // null: the open fails without a message
};

// Changes the finished bytes, so nothing derived from them is refreshed: a change that alters the
// size has to update the size header at offset 4 as well.
Bytes Mutate(std::function<void(Base&)> change, bool sizeHeader = true) {
    Base b = MakeBase(sizeHeader);
    change(b);
    return b.bytes;
}

// Rebuilds with one file changed (offsets as given).
Bytes Rebuild(std::function<void(RawPackage&)> change) {
    // The change is made to the description before building, so the lie sits in an otherwise
    // well-formed record and the open gets as far as checking the file entry.
    Base b = MakeBase();
    change(b.pack);
    return BuildPackage(b.pack);
}

// Trailer fields are addressed from the end of the file. The trailer starts at size - 280 with a
// guard; the masked table offset is at +8, the flags at +12, the description at +16 and the second
// guard at +268. The count is at size - 8 and the version at size - 4. A file of 279 bytes is
// therefore one short of holding it.
const Case kCases[] = {
    {"empty file", [] { return Bytes(); }, "VFilePackage::Open(), Incorrect package size ["},
    {"shorter than a trailer", [] { return Bytes(279, 0); },
     "VFilePackage::Open(), Incorrect package size ["},
    {"size header beyond the file",
     [] { return Mutate([](Base& b) { PutLE(b.bytes, 4, uint32_t(b.bytes.size() + 1)); }); },
     "VFilePackage::Open(), Incorrect package size ["},
    {"size header below a trailer", [] { return Mutate([](Base& b) { PutLE(b.bytes, 4, 200); }); },
     "VFilePackage::Open(), Incorrect package size ["},
    {"wrong version",
     [] { return Mutate([](Base& b) { PutLE(b.bytes, b.bytes.size() - 4, 0x00020003); }); },
     "VFilePackage::Open(), Incorrect version!"},
    {"description without the mark",
     [] { return Mutate([](Base& b) { b.bytes[b.bytes.size() - 280 + 16 + 2] = 'X'; }); }, nullptr},
    {"mark after the first zero byte",
     [] { return Mutate([](Base& b) { b.bytes[b.bytes.size() - 280 + 16 + 1] = 0; }); }, nullptr},
    {"scrambling flag set",
     [] {
         return Mutate(
             [](Base& b) { PutLE(b.bytes, b.bytes.size() - 280 + 12, PACK_FLAG_SCRAMBLED); });
     },
     "VFilePackage::Open(), wrong encrypt flag"},
    {"leading guard", [] { return Mutate([](Base& b) { b.bytes[b.bytes.size() - 280] ^= 1; }); },
     "VFilePackage::Open(), GuardBytes corrupted ["},
    {"trailing guard",
     [] { return Mutate([](Base& b) { b.bytes[b.bytes.size() - 280 + 268] ^= 1; }); },
     "VFilePackage::Open(), GuardBytes corrupted ["},
    {"table offset past the trailer",
     [] {
         return Mutate([](Base& b) {
             const size_t at = b.bytes.size() - 280 + 8;
             // XOR on the masked value flips the same bits in the plain offset, so the mask need
             // not be known here.
             PutLE(b.bytes, at, GetLE(b.bytes, at) ^ uint32_t(b.bytes.size()));
         });
     },
     "VFilePackage::Open(), Entry table corrupted ["},
    {"table offset inside the size header",
     [] {
         return Mutate([](Base& b) {
             const size_t at = b.bytes.size() - 280 + 8;
             // Unmasks to 4, which lies within the first 8 bytes, where the size header is.
             PutLE(b.bytes, at, 4 ^ VGetPackageConstants().maskOffset);
         });
     },
     "VFilePackage::Open(), Entry table corrupted ["},
    {"count larger than the table can hold",
     [] { return Mutate([](Base& b) { PutLE(b.bytes, b.bytes.size() - 8, 0x7FFFFFFF); }); },
     "VFilePackage::Open(), Entry table corrupted ["},
    {"one record more than stored",
     [] { return Mutate([](Base& b) { PutLE(b.bytes, b.bytes.size() - 8, 3); }); },
     "VFilePackage::Open(), "},
    {"check word",
     [] { return Mutate([](Base& b) { b.bytes[b.layout.recordOffsets[1] + 4] ^= 0x10; }); },
     "VFilePackage::Open(), Check Byte Error!"},
    {"record length 0",
     [] { return Mutate([](Base& b) { PutRecordLength(b.bytes, b.layout.recordOffsets[0], 0); }); },
     "VFilePackage::Open(), Entry table corrupted!"},
    {"record length 277",
     [] {
         // One more than the 276 bytes of an unpacked entry, the first length too large to be
         // valid.
         return Mutate([](Base& b) { PutRecordLength(b.bytes, b.layout.recordOffsets[0], 277); });
     },
     "VFilePackage::Open(), Entry table corrupted!"},
    {"record running into the trailer",
     [] {
         // 276 is a legal length in itself, but this is the last record and its stored entry is
         // shorter, so the claimed bytes reach past the end of the table.
         return Mutate([](Base& b) { PutRecordLength(b.bytes, b.layout.recordOffsets[1], 276); });
     },
     "VFilePackage::Open(), Entry table corrupted!"},
    {"stored entry that does not inflate",
     [] { return Mutate([](Base& b) { b.bytes[b.layout.recordOffsets[0] + 8 + 3] ^= 0x55; }); },
     "VFilePackage::Open(), decode file entry fail!"},
    {"file bytes beyond the entry table",
     [] {
         return Rebuild([](RawPackage& p) {
             p.files[0].forceOffset = true;
             // Adding the five bytes of "alpha" gives 0xFFFFFFF5, which does not wrap, so this is
             // a plain out-of-range offset. The wrapping sum is covered by the unterminated name
             // case.
             p.files[0].offset = 0xFFFFFFF0;
         });
     },
     "VFilePackage::Open(), file entry [a.txt] is not correct!"},
    {"file bytes overlapping the entry table",
     [] {
         return Rebuild([](RawPackage& p) {
             // Both lengths are raised together so that they still agree. The real data is 5 bytes
             // plus a small deflated block, so 100 bytes from a.txt run into the table.
             p.files[0].length = 100;
             p.files[0].compressedLength = 100;
         });
     },
     "VFilePackage::Open(), file entry [a.txt] is not correct!"},
    {"inflated length beyond what deflate can give",
     [] { return Rebuild([](RawPackage& p) { p.files[1].length = 0x7FFF0000; }); },
     "VFilePackage::Open(), file entry [dir\\z.bin] is not correct!"},
    {"compressed file of no stored bytes",
     [] {
         return Rebuild([](RawPackage& p) {
             p.files[0].length = 5;
             p.files[0].compressedLength = 0;
         });
     },
     "VFilePackage::Open(), file entry [a.txt] is not correct!"},
    {"raw entry name without terminator",
     [] {
         return Mutate([](Base& b) {
             PACKFILEENTRY e = {};
             std::memset(e.name, 'n', sizeof(e.name));
             e.offset = 0xFFFFFF00;
             // Offset plus length is exactly 0x100000000, which is 0 in 32 bits: an end computed
             // in that width would look as if it were inside the file.
             e.length = e.compressedLength = 0x100;
             PutRawEntry(b.bytes, b.layout.tableOffset, e);
             // Taken after the insertion, so both writes below find the moved trailer. The table
             // offset stays right, because the new record went in at the table's start.
             const uint32_t end = uint32_t(b.bytes.size());
             PutLE(b.bytes, end - 8, 3);
             PutLE(b.bytes, 4, end);
         });
     },
     "VFilePackage::Open(), file entry ["},
};

class CorruptPackageTest : public PackFixture, public ::testing::WithParamInterface<Case> {};

} // namespace

TEST_P(CorruptPackageTest, IsRefused) {
    const Case& c = GetParam();
    WriteBytes(Path("bad.pck"), c.make());
    // Set just before the open, as a case with a null message expects the log to be empty
    // afterwards.
    MarkLog();
    VFilePackage pack;
    EXPECT_FALSE(pack.Open(Path("bad.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_FALSE(pack.IsOpen());
    if (c.message)
        EXPECT_TRUE(Logged(c.message)) << Log();
    else
        EXPECT_EQ(Log(), "");
    // A refused package leaves no handle behind: the file can be replaced and opened again.
    WriteBytes(Path("bad.pck"), MakeBase().bytes);
    // The same object is used again on purpose: a refused open must leave it able to open a sound
    // package.
    ASSERT_TRUE(pack.Open(Path("bad.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(pack.GetEntryCount(), 2);
    EXPECT_TRUE(pack.Close());
}

INSTANTIATE_TEST_SUITE_P(Table, CorruptPackageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "record length 0" becomes record_length_0. Names must also be
                             // unique, so two cases must not differ in punctuation alone.
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

class SoundOddPackageTest : public PackFixture {};

TEST_F(SoundOddPackageTest, NegativeCountIsAnEmptyPackage) {
    Base b = MakeBase();
    // Stored as 0xFFFFFFFB. The two records are still in the file but none is listed, whereas the
    // huge positive count in the table above is refused.
    PutLE(b.bytes, b.bytes.size() - 8, uint32_t(-5));
    WriteBytes(Path("neg.pck"), b.bytes);
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("neg.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(pack.GetEntryCount(), 0);
    EXPECT_TRUE(pack.Close());
}

TEST_F(SoundOddPackageTest, RawRecordIsTakenAsIs) {
    Base b = MakeBase(false);
    RawPackage& p = b.pack;
    p.files[0].rawEntry = true;
    WriteBytes(Path("raw.pck"), BuildPackage(p));
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("raw.pck").c_str(), "", PACK_OPEN_EXISTING, false));
    char buf[8];
    // Holds the buffer's capacity going in and the number of bytes read coming out, here 8 and
    // then 5. The string is built from that size, so no terminator is needed.
    uint32_t size = sizeof(buf);
    ASSERT_TRUE(pack.ReadFile("a.txt", buf, &size));
    EXPECT_EQ(std::string(buf, size), "alpha");
    EXPECT_TRUE(pack.Close());
}

// Package constants, content scrambling, entry records and the zlib wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "include/vpackcompress.h"
#include "include/vpackformat.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

// Checks the parts of the package format one at a time: choosing a constants set, scrambling
// content, encoding a file entry with its record head, and packing bytes with zlib. The chosen set
// is state shared by these tests: scrambling and records use it, and their expected values are
// worked out from it. The fixture therefore puts the built-in set back after each of its tests.
// The one-shot compression calls serve as the measure for the reusable deflater.
class ConstantsTest : public ::testing::Test {
protected:
    void TearDown() override { VSetPackageConstants(VDefaultPackageConstants()); }
};

// Swaps the two halves of a word, so 0x11223344 becomes 0x33441122; a second swap gives the word
// back.
uint32_t Rot16(uint32_t w) {
    return w << 16 | w >> 16;
}

} // namespace

TEST_F(ConstantsTest, AlternateAndDerivedSetsDifferFromTheBuiltInOne) {
    // Held by value, since a reference to the current set could change once another set is
    // selected.
    const PACKCONSTANTS base = VGetPackageConstants();
    EXPECT_EQ(std::memcmp(&base, &VDefaultPackageConstants(), sizeof(base)), 0);

    EXPECT_TRUE(VSelectPackageConstants(PACK_CONSTANTS_ALTERNATE));
    const PACKCONSTANTS alt = VGetPackageConstants();
    EXPECT_NE(alt.guardLead, base.guardLead);
    EXPECT_NE(alt.maskOffset, base.maskOffset);
    EXPECT_NE(alt.contentKey, base.contentKey);

    // Derived sets: id * multiplier + addend, so consecutive ids step by the multiplier and
    // the same id always gives the same set.
    VSelectPackageConstants(7);
    const PACKCONSTANTS d7 = VGetPackageConstants();
    VSelectPackageConstants(8);
    const PACKCONSTANTS d8 = VGetPackageConstants();
    VSelectPackageConstants(9);
    const PACKCONSTANTS d9 = VGetPackageConstants();
    // The addend cancels out: (8m + a) - (7m + a) leaves m, the same step as from 8 to 9.
    EXPECT_EQ(d8.guardLead - d7.guardLead, d9.guardLead - d8.guardLead);
    EXPECT_EQ(d8.contentKey - d7.contentKey, d9.contentKey - d8.contentKey);
    EXPECT_NE(d8.guardLead - d7.guardLead, d8.maskCheck - d7.maskCheck);
    VSelectPackageConstants(7);
    EXPECT_EQ(std::memcmp(&d7, &VGetPackageConstants(), sizeof(d7)), 0);
}

TEST(PackScramble, SevenBytesChangeTheFirstWordOnly) {
    uint8_t data[7] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    VPackScramble(data, 7, 7);
    const uint32_t key = 7 + VGetPackageConstants().contentKey;
    // The word is read high byte first, so "abcd" is 0x61626364. It is XORed with length plus
    // contentKey, then its halves are swapped. The three bytes after it fill no word and stay
    // plain.
    const uint32_t expected = Rot16(0x61626364u ^ key);
    const uint8_t be[4] = {uint8_t(expected >> 24), uint8_t(expected >> 16), uint8_t(expected >> 8),
                           uint8_t(expected)};
    EXPECT_EQ(std::memcmp(data, be, 4), 0);
    EXPECT_EQ(std::memcmp(data + 4, "efg", 3), 0);
    VPackUnscramble(data, 7, 7);
    EXPECT_EQ(std::memcmp(data, "abcdefg", 7), 0);
}

TEST(PackScramble, KeyDependsOnTheStoredLength) {
    uint8_t a[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    uint8_t b[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // Only seven of the eight bytes are handed over here. Both calls see the same first word, so
    // the difference can come only from the keys, 7 + contentKey against 8 + contentKey.
    VPackScramble(a, 7, 7);
    VPackScramble(b, 8, 8);
    EXPECT_NE(std::memcmp(a, b, 4), 0);

    uint8_t tiny[3] = {1, 2, 3};
    VPackScramble(tiny, 3, 3);
    EXPECT_EQ(tiny[0], 1);
    EXPECT_EQ(tiny[2], 3);
}

TEST(PackScramble, PiecesWithTheirOffsetsEqualTheWhole) {
    Bytes whole = NoiseBytes(1003, 5);
    Bytes pieces = whole;
    VPackScramble(whole.data(), 1003, 1003);
    // Each piece passes the whole length, which makes the key, and its own offset. 400 is a
    // multiple of four, so the words line up, and 603 leaves a tail of three bytes just as 1003
    // does.
    VPackScramble(pieces.data(), 400, 1003, 0);
    VPackScramble(pieces.data() + 400, 603, 1003, 400);
    EXPECT_EQ(whole, pieces);
}

TEST(PackRecord, EntriesAreCompressedOnlyWhenShorter) {
    PACKFILEENTRY plain = {};
    std::strcpy(plain.name, "a\\b.txt");
    uint8_t stored[PACK_ENTRY_SIZE];
    const uint32_t L = VPackEncodeEntry(plain, stored);
    EXPECT_LT(L, 276u);
    PACKFILEENTRY back = {};
    uint32_t size = sizeof(back);
    EXPECT_EQ(Uncompress(stored, L, &back, &size), VPACK_Z_OK);
    EXPECT_EQ(std::memcmp(&back, &plain, sizeof(plain)), 0);

    // A name of 259 random bytes does not compress into 275 bytes.
    PACKFILEENTRY noisy = {};
    const Bytes noise = NoiseBytes(259, 11);
    // Maps every noise byte into 1 to 255 (254 gives 255, 255 gives 1), so no zero ends the name
    // early.
    for (int i = 0; i < 259; ++i)
        noisy.name[i] = char(1 + noise[i] % 255);
    EXPECT_EQ(VPackEncodeEntry(noisy, stored), 276u);
    EXPECT_EQ(std::memcmp(stored, &noisy, 276), 0);

    uint8_t record[PACK_RECORD_MAX];
    // The record is a head of two four-byte words and then the stored bytes: 8 + 276 = 284.
    EXPECT_EQ(VPackPutRecord(stored, 276, record), 284u);
    const PACKCONSTANTS& k = VGetPackageConstants();
    Bytes r(record, record + 8);
    // Both words hide the stored length under maskOffset, the second under maskCheck as well, so
    // XORing the two leaves maskCheck.
    EXPECT_EQ(GetLE(r, 0), 276u ^ k.maskOffset);
    EXPECT_EQ(GetLE(r, 4), 276u ^ k.maskOffset ^ k.maskCheck);
}

TEST(PackCompress, ResultsOfTheWrappers) {
    const Bytes same(1000, 'x');
    Bytes out(1000);
    // Goes in as the room in the output and comes back as the length written.
    uint32_t size = 1000;
    ASSERT_EQ(Compress(same.data(), 1000, out.data(), &size), VPACK_Z_OK);
    EXPECT_LT(size, 100u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size), Deflate(same.data(), 1000));

    // Inflating into one byte less than the data is a short buffer; the exact size works.
    Bytes back(1000);
    uint32_t small = 999;
    EXPECT_EQ(Uncompress(out.data(), size, back.data(), &small), VPACK_Z_BUF_ERROR);
    uint32_t exact = 1000;
    EXPECT_EQ(Uncompress(out.data(), size, back.data(), &exact), VPACK_Z_OK);
    EXPECT_EQ(exact, 1000u);
    EXPECT_EQ(back, same);

    // Input that ends early is a short buffer too; bytes that are no zlib stream are an error.
    uint32_t cut = 1000;
    // A zlib stream ends in a four-byte checksum, so with three bytes gone it is unfinished even
    // if all the data came out.
    EXPECT_EQ(Uncompress(out.data(), size - 3, back.data(), &cut), VPACK_Z_BUF_ERROR);
    const Bytes junk = ToBytes("this is not a zlib stream");
    uint32_t junkOut = 1000;
    EXPECT_EQ(Uncompress(junk.data(), uint32_t(junk.size()), back.data(), &junkOut), VPACK_Z_ERROR);

    // Noise does not shrink, and zlib's header and checksum come on top, so 1000 bytes of room are
    // too few.
    const Bytes noise = NoiseBytes(1000, 3);
    uint32_t noiseOut = 1000;
    EXPECT_EQ(Compress(noise.data(), 1000, out.data(), &noiseOut), VPACK_Z_BUF_ERROR);
    uint32_t none = 0;
    EXPECT_EQ(Compress(noise.data(), 0, out.data(), &none), VPACK_Z_BUF_ERROR);
}

TEST(PackCompress, AKeptDeflaterGivesWhatCompressGives) {
    // One deflater across inputs of every kind, each call against a fresh Compress: a
    // stream left over from the call before must not show in the next.
    struct Case {
        Bytes data;
        uint32_t capacity;
    };
    const Bytes text = ToBytes("region model texture region model texture shader region");
    // Inputs that run out of room, such as text into 0 bytes, stand between ones that fit, so the
    // deflater must also start afresh after a failure.
    const Case cases[] = {
        {Bytes(1000, 'x'), 1000}, {NoiseBytes(1000, 3), 1000}, {text, 200},
        {Bytes(), 16},            {NoiseBytes(300, 5), 2000},  {text, 0},
        {Bytes(5000, 'y'), 12},   {text, 200},                 {Bytes(1000, 'x'), 1000},
    };
    VPackDeflater deflater;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", case " << i);
            const Case& c = cases[i];
            // The extra byte gives even the zero-capacity case a buffer, and the 0xEE filling lets
            // the comparison cover what lies past the result.
            Bytes want(c.capacity + 1, 0xEE), got(c.capacity + 1, 0xEE);
            uint32_t wantSize = c.capacity, gotSize = c.capacity;
            const int wantResult =
                Compress(c.data.data(), uint32_t(c.data.size()), want.data(), &wantSize);
            EXPECT_EQ(deflater.Compress(c.data.data(), uint32_t(c.data.size()), got.data(),
                                        &gotSize),
                      wantResult);
            if (wantResult != VPACK_Z_OK) continue;
            EXPECT_EQ(gotSize, wantSize);
            EXPECT_EQ(got, want);
        }
        deflater.Release(); // the second round sets the compressor up again
    }

    PACKFILEENTRY entry = {};
    std::strcpy(entry.name, "textures\\stone\\wall.dds");
    entry.offset = 123456;
    entry.length = 999;
    uint8_t plain[PACK_ENTRY_SIZE], kept[PACK_ENTRY_SIZE];
    const uint32_t L = VPackEncodeEntry(entry, plain);
    ASSERT_EQ(VPackEncodeEntry(entry, kept, &deflater), L);
    EXPECT_EQ(std::memcmp(plain, kept, L), 0);
}

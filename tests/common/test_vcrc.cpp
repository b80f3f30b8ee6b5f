// The string CRCs against fixed values and against zlib's crc32 over a table of texts at
// every alignment, so that the word-at-a-time paths agree with the byte-wise definition.
#include "include/vcrc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

namespace {

uint32_t ZlibCRC(const std::string& s) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

std::string FoldCapitals(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 0x20);
    return s;
}

struct KNOWN {
    const char* text;
    uint32_t crc;
    uint32_t folded;
};

TEST(VCrc, KnownValues) {
    const KNOWN cases[] = {
        {"", 0x00000000u, 0x00000000u},
        {"abc", 0x352441C2u, 0x352441C2u},
        {"ABC", 0xA3830348u, 0x352441C2u},
        {"123456789", 0xCBF43926u, 0xCBF43926u},
    };
    for (const KNOWN& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VStrCRC(c.text), c.crc);
        EXPECT_EQ(VStrCRCNoCase(c.text), c.folded);
    }
}

TEST(VCrc, SeparatorsAreHashedAsTheyAre) {
    EXPECT_NE(VStrCRC("data\\map.dat"), VStrCRC("data/map.dat"));
    EXPECT_NE(VStrCRCNoCase("DATA\\MAP.DAT"), VStrCRCNoCase("data/map.dat"));
    EXPECT_EQ(VStrCRCNoCase("DATA\\MAP.DAT"), VStrCRC("data\\map.dat"));
}

TEST(VCrc, OnlyAsciiCapitalsFold) {
    // Every byte value but the terminator, as the name of a file in a double-byte code page
    // may hold any of them (a trail byte of 0x41 folds like any other 'A').
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(char(b));
    for (size_t start = 0; start < all.size(); start += 7) {
        const std::string s = all.substr(start) + all.substr(0, start);
        SCOPED_TRACE(start);
        EXPECT_EQ(VStrCRC(s.c_str()), ZlibCRC(s));
        EXPECT_EQ(VStrCRCNoCase(s.c_str()), ZlibCRC(FoldCapitals(s)));
    }
}

TEST(VCrc, MatchesZlibAtEveryLengthAndAlignment) {
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> byte(1, 255);
    alignas(16) char buffer[320];
    for (size_t length = 0; length <= 300; ++length) {
        std::string s;
        for (size_t i = 0; i < length; ++i)
            s.push_back(char(byte(random)));
        for (size_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(testing::Message() << "length " << length << " offset " << offset);
            memcpy(buffer + offset, s.c_str(), length + 1);
            const char* text = buffer + offset;
            ASSERT_EQ(VStrCRC(text), ZlibCRC(s));
            ASSERT_EQ(VStrCRCNoCase(text), ZlibCRC(FoldCapitals(s)));
            ASSERT_EQ(VCRC32(0, text, length), ZlibCRC(s));
        }
    }
}

// The words are read from an 8-byte boundary: whatever lies before the text or after its
// terminator in them (zeros next to 0x01 bytes, where a borrow could cross bytes; capitals)
// must not count.
TEST(VCrc, BytesAroundTheTextInItsWordsDoNotCount) {
    const std::string texts[] = {
        "",        "\x01",        "\x01\x01\x01\x01\x01\x01\x01\x01\x01", "\001Ab", "Z\x01\x80\x01",
        "abcdefg", "ABCDEFGH\x01"};
    alignas(16) char buffer[48];
    for (const char fill : {'\0', '\x01', 'A', '\xFF'})
        for (const std::string& s : texts)
            for (size_t offset = 0; offset < 16; ++offset) {
                SCOPED_TRACE(testing::Message() << int(fill) << " " << s.size() << " " << offset);
                memset(buffer, fill, sizeof(buffer));
                memcpy(buffer + offset, s.c_str(), s.size() + 1);
                EXPECT_EQ(VStrCRC(buffer + offset), ZlibCRC(s));
                EXPECT_EQ(VStrCRCNoCase(buffer + offset), ZlibCRC(FoldCapitals(s)));
            }
}

TEST(VCrc, BufferFormContinuesLikeZlib) {
    const std::string a = "Interface\\Login\\", b = "Background_01.TGA";
    EXPECT_EQ(VCRC32(VCRC32(0, a.data(), a.size()), b.data(), b.size()), ZlibCRC(a + b));
    EXPECT_EQ(VCRC32(0x12345678u, nullptr, 0), 0u);
    EXPECT_EQ(VCRC32(0, a.data(), 0), 0u);
}

} // namespace

#include "platform/vcodepage.h"

#include <gtest/gtest.h>

#include <string>

// Every code page of the table must open in iconv: plain ASCII never reaches a converter,
// so each one converts a character beyond ASCII both ways.
TEST(VCodePage, EveryKnownCodePageOpens) {
    const uint32_t known[] = {936,   950,   932,   949,   874,   1250,  1251,  1252,  1253,
                              1254,  1255,  1256,  1257,  1258,  20127, 65001, 54936, 28591,
                              28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599, 28605};
    for (uint32_t codePage : known) {
        SCOPED_TRACE(codePage);
        EXPECT_TRUE(VCodePageIsKnown(codePage));
        char narrow[8];
        EXPECT_GT(VUtf16ToCodePage(codePage, u"\u00E9", 1, narrow, sizeof(narrow)), 0);
        char16_t wide[8];
        EXPECT_GT(VCodePageToUtf16(codePage, "\xE9", 1, wide, 8), 0);
    }
    for (uint32_t codePage : {0u, 1u, 1200u, 1201u, 12000u, 437000u}) {
        SCOPED_TRACE(codePage);
        EXPECT_FALSE(VCodePageIsKnown(codePage));
        EXPECT_EQ(VCodePageToUtf16(codePage, "a", 1, nullptr, 0), 0);
    }
}

TEST(VCodePage, LeadBytes) {
    struct Case {
        uint32_t codePage;
        unsigned char byte;
        bool lead;
    };
    const Case cases[] = {
        {936, 0x80, false}, {936, 0x81, true},  {936, 0xFE, true},   {936, 0xFF, false},
        {936, 0x41, false}, {950, 0xA4, true},  {949, 0xB0, true},   {932, 0x81, true},
        {932, 0x9F, true},  {932, 0xA0, false}, {932, 0xDF, false},  {932, 0xE0, true},
        {932, 0xFC, true},  {932, 0xFD, false}, {1252, 0xE9, false}, {65001, 0xE4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " " << int(c.byte));
        EXPECT_EQ(VCodePageIsLeadByte(c.codePage, c.byte), c.lead);
    }
}

TEST(VCodePage, LongTextsCrossTheConvertersChunks) {
    // Longer than one internal chunk in both directions, with a replacement in the middle.
    std::u16string wide;
    for (int i = 0; i < 5000; ++i)
        wide += i == 2500 ? u'\u0E01' : u'中';
    const int bytes = VUtf16ToCodePage(936, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    ASSERT_EQ(bytes, 4999 * 2 + 1);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    ASSERT_EQ(
        VUtf16ToCodePage(936, wide.data(), static_cast<int>(wide.size()), narrow.data(), bytes),
        bytes);
    EXPECT_EQ(narrow[5000], '?');
    const int units = VCodePageToUtf16(936, narrow.data(), bytes, nullptr, 0);
    ASSERT_EQ(units, 5000);
    std::u16string back(static_cast<size_t>(units), u'\0');
    ASSERT_EQ(VCodePageToUtf16(936, narrow.data(), bytes, back.data(), units), units);
    wide[2500] = u'?';
    EXPECT_EQ(back, wide);
    EXPECT_EQ(VCodePageToUtf16(936, narrow.data(), bytes, back.data(), units - 1), 0);
}

// CP1258 and CP1255 hold the last character back in case a combining mark follows; it must
// still come out, and before a replacement that follows it.
TEST(VCodePage, ConvertersThatHoldCharactersBack) {
    char16_t wide[8];
    ASSERT_EQ(VCodePageToUtf16(1258, "a", 1, wide, 8), 1); // ASCII: no converter involved
    ASSERT_EQ(VCodePageToUtf16(1258, "\xE0", 1, wide, 8), 1);
    EXPECT_EQ(wide[0], u'\u00E0');
    ASSERT_EQ(VCodePageToUtf16(1258, "\xE0\xE0", 2, wide, 8), 2);
    EXPECT_EQ(std::u16string(wide, 2), u"\u00E0\u00E0");
    ASSERT_EQ(VCodePageToUtf16(1255, "\xE0\xEA", 2, wide, 8), 2); // alef, kaf
    EXPECT_EQ(std::u16string(wide, 2), u"\u05D0\u05DA");
    // 0xFF is not assigned in 1255: the held-back alef comes out before the replacement.
    ASSERT_EQ(VCodePageToUtf16(1255, "\xE0\xFF", 2, wide, 8), 2);
    EXPECT_EQ(std::u16string(wide, 2), u"\u05D0\uFFFD");
    EXPECT_EQ(VCodePageToUtf16(1258, "\xE0", -1, nullptr, 0), 2);
}

// A path converts exactly or not at all: a replaced character would name another file.
TEST(VCodePage, PathsConvertExactlyOrFail) {
    struct Case {
        const char* from;
        bool toNarrow;
        bool ok;
    };
    const Case cases[] = {
        {"maps/\xe5\x8c\xba\xe5\x9f\x9f.clt", true, true}, // 区域: held by 936
        {"maps/\xf0\x9f\x98\x80.clt", true, false},        // an emoji: 936 lacks it
        {"maps/\xe0\xb8\x81.clt", true, false},            // Thai ko kai: 936 lacks it
        {"bad\xff.clt", true, false},                      // not UTF-8
        {"maps\\\xc7\xf8\xd3\xf2.clt", false, true},       // 区域 in 936
        {"bad\x81.clt", false, false},                     // a lead byte without its trail
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        char out[64] = "x";
        const bool ok = c.toNarrow ? VUtf8ToNarrow(c.from, out, sizeof out)
                                   : VNarrowToUtf8(c.from, out, sizeof out);
        EXPECT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_STREQ(out, "");
        }
    }
}

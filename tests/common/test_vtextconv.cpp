/*
 * Checks conversion between narrow text in a code page and UTF-16, then the UTF-8 path helpers,
 * prefix stripping and the random generator. The two local helpers convert in two calls, one to
 * get the count and one to fill a buffer of that size, so table tests can compare whole strings.
 * Calls that name no code page use the current one, which starts as 936. The test that switches it
 * puts 936 back, because later tests in the same process count on it.
 */
#include "include/vtextconv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcodepage.h"

namespace {

// "中文测试，全角ＡＢＣ。" in UTF-16 and in code page 936.
const char16_t kChineseWide[] = u"中文测试，全角ＡＢＣ。";
// These are 22 bytes for 11 characters, two bytes each. With the terminator that gives the counts
// 23 and 12 used in the counting test.
const char kChinese936[] = "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\xA3\xAC\xC8\xAB\xBD\xC7"
                           "\xA3\xC1\xA3\xC2\xA3\xC3\xA1\xA3";

// The length is passed explicitly, so no terminator is counted or written. A count of 0 skips the
// second call and gives an empty string, so a failed conversion looks the same as empty input
// here.
std::u16string ToWide(uint32_t codePage, const std::string& narrow) {
    const int n = VMultiByteToWideCharCP(codePage, narrow.data(), static_cast<int>(narrow.size()),
                                         nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    if (n > 0) {
        // The filling call must report the same count as the sizing call, since the buffer has
        // exactly that many units.
        EXPECT_EQ(VMultiByteToWideCharCP(codePage, narrow.data(), static_cast<int>(narrow.size()),
                                         out.data(), n),
                  n);
    }
    return out;
}

// Mirrors ToWide. The explicit length lets a high surrogate be the very last unit of the input,
// with no terminator after it.
std::string ToNarrow(uint32_t codePage, const std::u16string& wide) {
    const int n =
        VWideCharToMultiByteCP(codePage, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(VWideCharToMultiByteCP(codePage, wide.data(), static_cast<int>(wide.size()),
                                         out.data(), n),
                  n);
    }
    return out;
}

} // namespace

TEST(VTextConv, DefaultCodePageIs936AndCanBeChanged) {
    EXPECT_EQ(VGetCodePage(), 936u);
    VSetCodePage(65001);
    EXPECT_EQ(VGetCodePage(), 65001u);
    // As UTF-8, C3 gives the bits 3 and A9 gives 0x29, so the result is 3 * 64 + 0x29 = 0xE9,
    // which is é.
    EXPECT_EQ(VToWString("\xC3\xA9"), u"é");
    VSetCodePage(936);
    EXPECT_EQ(VToWString("\xC3\xA9"), u"茅"); // the same two bytes read as 936
}

TEST(VTextConv, ChineseRoundTripIn936) {
    VString narrow = VToString(kChineseWide);
    EXPECT_STREQ(narrow, kChinese936);
    VWString wide = VToWString(narrow);
    EXPECT_EQ(wide, kChineseWide);
    // The length counts UTF-16 units, not the 22 bytes of the narrow form.
    EXPECT_EQ(wide.GetLength(), 11);

    // Mixes one-byte characters, such as the backslash and the euro sign (0x80 in 936), with
    // two-byte ones, so a conversion that loses its place in the bytes shows up.
    const char16_t mixed[] = u"path\\目录\\文件.txt € ·";
    EXPECT_EQ(VToWString(VToString(mixed)), mixed);
    // Traditional characters go through 950, Japanese through 932, Korean through 949.
    const struct {
        uint32_t codePage;
        const char16_t* text;
    } cases[] = {{950, u"中文繁體"}, {932, u"日本語かな"}, {949, u"한국어"},
                 {1251, u"Русский"}, {1252, u"Déjà vu €"}, {65001, u"混合 text 🙂"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        VString n = VToStringCP(c.codePage, c.text);
        EXPECT_FALSE(n.IsEmpty());
        // '?' stands in for a character the code page lacks. None of the sample texts contains
        // one, so finding it means a character was lost.
        EXPECT_EQ(n.Find('?'), -1);
        EXPECT_EQ(VToWStringCP(c.codePage, n), c.text);
    }
}

TEST(VTextConv, CountingRules) {
    char16_t wide[32];
    char narrow[32];
    // -1 includes the terminator; a destination count of 0 asks the needed count.
    EXPECT_EQ(VMultiByteToWideChar("ab", -1, nullptr, 0), 3);
    EXPECT_EQ(VMultiByteToWideChar(kChinese936, -1, nullptr, 0), 12);
    // Four bytes are two characters. With an explicit length no terminator is added to the count.
    EXPECT_EQ(VMultiByteToWideChar(kChinese936, 4, nullptr, 0), 2);
    EXPECT_EQ(VMultiByteToWideChar(kChinese936, -1, wide, 12), 12);
    EXPECT_EQ(std::u16string(wide), kChineseWide);
    // The terminator itself is converted, so an empty string gives 1 and stays distinct from the 0
    // of a failure.
    EXPECT_EQ(VMultiByteToWideChar("", -1, wide, 32), 1);
    EXPECT_EQ(wide[0], u'\0');
    EXPECT_EQ(VWideCharToMultiByte(kChineseWide, -1, nullptr, 0), 23);
    EXPECT_EQ(VWideCharToMultiByte(kChineseWide, -1, narrow, 23), 23);
    EXPECT_STREQ(narrow, kChinese936);
    EXPECT_EQ(VWideCharToMultiByte(u"abc", 2, narrow, 32), 2);

    // Failures report 0.
    EXPECT_EQ(VMultiByteToWideChar(kChinese936, -1, wide, 11), 0); // too small by one
    // Three letters fit, but the terminator needs a fourth unit, and a partial result counts as
    // failure.
    EXPECT_EQ(VMultiByteToWideChar("abc", -1, wide, 3), 0);
    EXPECT_EQ(VWideCharToMultiByte(kChineseWide, -1, narrow, 22), 0);
    EXPECT_EQ(VWideCharToMultiByte(u"abc", -1, narrow, 3), 0);
    // A source length of 0 is a failure, not an empty conversion, and -1 is the negative length
    // that means "up to the terminator".
    EXPECT_EQ(VMultiByteToWideChar("abc", 0, wide, 32), 0);
    EXPECT_EQ(VMultiByteToWideChar("abc", -2, wide, 32), 0);
    EXPECT_EQ(VMultiByteToWideChar(nullptr, -1, wide, 32), 0);
    EXPECT_EQ(VMultiByteToWideChar("abc", -1, wide, -1), 0);
    // A null destination is accepted for asking the count, but not together with a nonzero size.
    EXPECT_EQ(VMultiByteToWideChar("abc", -1, nullptr, 4), 0);
    EXPECT_EQ(VMultiByteToWideCharCP(12345, "abc", -1, wide, 32), 0); // unknown code page
    EXPECT_EQ(VWideCharToMultiByteCP(12345, u"abc", -1, narrow, 32), 0);
    // Code page 0 is rejected here, whereas Win32 reads it as the system default.
    EXPECT_EQ(VMultiByteToWideCharCP(0, "abc", -1, nullptr, 0), 0);
}

TEST(VTextConv, ReplacementCharacters) {
    struct ToNarrowCase {
        uint32_t codePage;
        std::u16string wide;
        std::string narrow;
    };
    // Each unmappable character becomes one '?', and neighbours survive. The 1252 literal is split
    // because a hex escape swallows every hex digit after it, so "\x801" would be read as a single
    // escape.
    const ToNarrowCase toNarrow[] = {
        {936, u"a\u0E01b", "a?b"},                                    // Thai: not in 936
        {936, u"\U0001F600", "?"},                                    // one '?' for the pair
        {936, std::u16string(u"x") + char16_t(0xD800) + u"y", "x?y"}, // lone high surrogate
        {936, std::u16string(1, char16_t(0xDC00)), "?"},              // lone low surrogate
        {936, std::u16string(u"z") + char16_t(0xD83D), "z?"},         // cut-off pair
        {65001, std::u16string(u"a") + char16_t(0xDFFF) + u"b", "a?b"},
        {20127, u"café", "caf?"},
        {1252, u"€1",
         "\x80"
         "1"},
    };
    for (const auto& c : toNarrow) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(ToNarrow(c.codePage, c.wide), c.narrow);
    }

    struct ToWideCase {
        uint32_t codePage;
        std::string narrow;
        std::u16string wide;
    };
    // Bad bytes become U+FFFD, and a valid byte after a bad lead is kept: C3 28 gives the
    // replacement and then '('. The pair E4 B8 gives one replacement when the input ends there,
    // but two when an 'x' follows.
    const ToWideCase toWide[] = {
        {936,
         "a\xFF"
         "b",
         u"a\uFFFD"
         "b"},                           // 0xFF never starts a character
        {936, "\x81\x20x", u"\uFFFD x"}, // bad trail byte: only the lead is lost
        {936, "ok\xD6", u"ok\uFFFD"},    // lead byte cut off at the end
        {936, "\x80", u"€"},
        {65001, "\xC3\x28", u"\uFFFD("},
        {65001, "\xE4\xB8", u"\uFFFD"}, // cut off at the end: one replacement
        {65001, "\xE4\xB8x", u"\uFFFD\uFFFDx"},
        {20127, "a\x80", u"a\uFFFD"},
    };
    for (const auto& c : toWide) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(ToWide(c.codePage, c.narrow), c.wide);
    }
    // Through the string objects as well.
    EXPECT_STREQ(VToString(u"한국어 ok"), "??? ok");
}

TEST(VTextConv, StringObjects) {
    VWString ab = VToWString("ab");
    EXPECT_EQ(ab.GetLength(), 2);
    EXPECT_EQ(ab, u"ab");
    EXPECT_TRUE(VToWString("").IsEmpty());
    EXPECT_TRUE(VToWString(nullptr).IsEmpty());
    EXPECT_TRUE(VToString(u"").IsEmpty());
    EXPECT_TRUE(VToString(nullptr).IsEmpty());
    // The object forms have no count to return, so an unknown code page shows up as an empty
    // string.
    EXPECT_TRUE(VToStringCP(4242, u"abc").IsEmpty());
    EXPECT_TRUE(VToWStringCP(4242, "abc").IsEmpty());
    // 3000 characters of two bytes each must arrive as 6000 bytes, so long text is not cut.
    VString longText = VToString(std::u16string(3000, u'中').c_str());
    EXPECT_EQ(longText.GetLength(), 6000);
    // The returned string is the sole owner of its buffer, with no reference left behind by the
    // conversion.
    EXPECT_EQ(longText.GetRefCount(), 1);
}

TEST(VTextConv, ConvertersAreSafeAcrossThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            // Odd threads use 936 and even ones 65001, so both conversions overlap. Naming the
            // code page keeps the threads off the current setting.
            const uint32_t codePage = t % 2 ? 936 : 65001;
            for (int i = 0; i < 300; ++i) {
                VString n = VToStringCP(codePage, kChineseWide);
                if (VToWStringCP(codePage, n) != kChineseWide) ++failures;
            }
        });
    }
    // Joining comes before the read, so the total is final and no thread outlives the counter it
    // captured by reference.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(VTextConv, PathsToAndFromUtf8) {
    char utf8[64];
    ASSERT_TRUE(VNarrowToUtf8("\xD6\xD0\xCE\xC4\\a", utf8, sizeof(utf8)));
    EXPECT_STREQ(utf8, "\xE4\xB8\xAD\xE6\x96\x87\\a");
    char narrow[64];
    ASSERT_TRUE(VUtf8ToNarrow(utf8, narrow, sizeof(narrow)));
    EXPECT_STREQ(narrow, "\xD6\xD0\xCE\xC4\\a");
    // Two characters take three UTF-8 bytes each, plus the terminator. On this failure the output
    // becomes an empty string, as the next check shows.
    EXPECT_FALSE(VNarrowToUtf8("\xD6\xD0\xCE\xC4", utf8, 6)); // needs 7 bytes
    EXPECT_STREQ(utf8, "");
    EXPECT_TRUE(VNarrowToUtf8("\xD6\xD0\xCE\xC4", utf8, 7));
    EXPECT_FALSE(VNarrowToUtf8(nullptr, utf8, sizeof(utf8)));
    EXPECT_FALSE(VNarrowToUtf8("x", utf8, 0));
    std::string longPath(2000, 'a');
    // Exactly 2000 characters plus the terminator, so the call must use the full size it is given.
    std::string longOut(2001, 'x');
    EXPECT_TRUE(VNarrowToUtf8(longPath.c_str(), longOut.data(), longOut.size()));
    EXPECT_EQ(std::string(longOut.c_str()), longPath);
}

TEST(VTextConv, StripPrefix) {
    struct Case {
        const char* text;
        const char* prefix;
        bool result;
        const char* output;
    };
    // The prefix must match at the very start, and a null or empty one matches everything. On a
    // mismatch the output is empty.
    const Case cases[] = {
        {"abc.txt", "abc", true, ".txt"}, {"abc.txt", "bc", false, ""},
        {"abc.txt", "", true, "abc.txt"}, {"abc.txt", nullptr, true, "abc.txt"},
        {"abc", "abc", true, ""},         {"ab", "abc", false, ""},
        {"xabcabc", "abc", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand, so a mismatch passes only if the call really clears the output.
        char out[32] = "garbage";
        EXPECT_EQ(VStripPrefix(c.text, c.prefix, out, sizeof(out)), c.result);
        EXPECT_STREQ(out, c.output);
        char out2[32] = "garbage";
        EXPECT_EQ(VStripPrefix(c.text, c.prefix, out2), c.result);
        EXPECT_STREQ(out2, c.output);
    }
    char small[4] = "zz";
    EXPECT_FALSE(VStripPrefix("data\\file", "data", small, sizeof(small))); // "\file" needs 6
    EXPECT_STREQ(small, "");
    // "abc" and its terminator fill the four bytes exactly.
    EXPECT_TRUE(VStripPrefix("data\\abc", "data\\", small, sizeof(small)));
    EXPECT_STREQ(small, "abc");
    EXPECT_FALSE(VStripPrefix(nullptr, "a", small, sizeof(small)));
    EXPECT_FALSE(VStripPrefix("a", "a", small, 0));
    // Without a size the array's own bounds the copy.
    EXPECT_FALSE(VStripPrefix("data\\file", "data", small));
    EXPECT_STREQ(small, "");
}

// The generator's state is process-wide: check the first values in a process of their own.
TEST(VRandomDeathTest, ParkMillerFirstValues) {
    // This style runs the test binary again for the child instead of only forking, so numbers
    // drawn by earlier tests do not shift the sequence.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const uint32_t first = VRandom();
            const uint32_t second = VRandom();
            fprintf(stderr, "%u %u\n", first, second);
            exit(first == 2136458046u && second == 1523801282u ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(VRandom, RangesAndSeeding) {
    EXPECT_TRUE(VRandomSeed());
    for (int i = 0; i < 1000; ++i) {
        const uint32_t r = VRandom();
        EXPECT_GT(r, 0u);
        EXPECT_LT(r, 2147483647u);
        EXPECT_EQ(VRandomInt(5, 5), 5);
        const int v = VRandomInt(-3, 3);
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 3);
        // The full range holds 2^32 values, one more than a 32-bit unsigned number can hold.
        const int wide = VRandomInt(INT_MIN, INT_MAX); // the span does not overflow
        (void)wide;
        const float f = VRandomFloat(2.0f, 4.0f);
        // Both ends are allowed, so callers must not assume the result stays below the upper
        // limit.
        EXPECT_GE(f, 2.0f);
        EXPECT_LE(f, 4.0f);
    }
    EXPECT_EQ(VRandomInt(7, 3), 7); // an empty range gives low instead of dividing by zero
    EXPECT_EQ(VRandomFloat(1.5f, 1.5f), 1.5f);
}

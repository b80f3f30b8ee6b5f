/*
 * Pins down the UTF-16 string functions and some byte-string ones: integer parsing, case mapping,
 * comparison, searching and bounded copying. Many checks run from tables, with a trace that names
 * the failing entry. Narrow case conversion depends on the current code page, so its test expects
 * 936 at the start, switches twice and restores 936 at the end.
 */
#include "include/vwchar.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "include/vtextconv.h"

TEST(VWChar, WToIClampsLikeMsvc) {
    struct Case {
        const char16_t* text;
        int value;
    };
    // Parsing skips white space, takes at most one sign and stops at the first non-digit. So "+-3"
    // gives 0, because the '-' after the sign is not a digit. Values beyond the int range clamp:
    // 2147483648 is one too many and gives INT_MAX, while -2147483648 still fits.
    const Case cases[] = {
        {u"42", 42},
        {u"  \t\n-123abc", -123},
        {u"+7", 7},
        {u"", 0},
        {u"-", 0},
        {u"abc", 0},
        {u"2147483647", INT_MAX},
        {u"2147483648", INT_MAX},
        {u"-2147483648", INT_MIN},
        {u"-2147483649", INT_MIN},
        {u"99999999999999999999999", INT_MAX},
        {u"-99999999999999999999999", INT_MIN},
        {u"\u3000\u00A012", 12}, // ideographic and no-break spaces
        {u"1 2", 1},
        {u"+-3", 0},
        {u"\uFF11", 0}, // fullwidth digits are not digits here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
        EXPECT_EQ(VWToI(c.text), c.value);
    }
}

TEST(VWChar, CaseMapping) {
    // All of ASCII is checked, so the characters next to the letter ranges, such as '@' and '[',
    // must stay unchanged.
    for (char16_t ch = 0; ch < 0x80; ++ch) {
        const bool lower = ch >= 'a' && ch <= 'z';
        const bool upper = ch >= 'A' && ch <= 'Z';
        EXPECT_EQ(VWToUpper(ch), lower ? ch - 32 : ch);
        EXPECT_EQ(VWToLower(ch), upper ? ch + 32 : ch);
    }
    struct Pair {
        char16_t upper;
        char16_t lower;
    };
    // The distance between cases varies: 32 for À, 80 for Ё, 1 for Ā, and for Ÿ the capital lies
    // 121 above the small letter. Among the pairs one apart, the capital is even for Ā (U+0100)
    // but odd for Ĺ (U+0139), so one parity rule cannot serve them all.
    const Pair pairs[] = {
        {u'À', u'à'}, {u'Þ', u'þ'}, {u'Ÿ', u'ÿ'}, {u'Ā', u'ā'}, {u'Ĺ', u'ĺ'}, {u'Ň', u'ň'},
        {u'Ŋ', u'ŋ'}, {u'Ž', u'ž'}, {u'Ω', u'ω'}, {u'Я', u'я'}, {u'Ё', u'ё'}, {u'Ａ', u'ａ'},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(static_cast<int>(p.upper));
        EXPECT_EQ(VWToUpper(p.lower), p.upper);
        EXPECT_EQ(VWToLower(p.upper), p.lower);
        EXPECT_EQ(VWToUpper(p.upper), p.upper);
        EXPECT_EQ(VWToLower(p.lower), p.lower);
    }
    // Left as they are.
    for (char16_t ch : {u'×', u'÷', u'ß', u'µ', u'İ', u'ı', u'ĸ', u'ŉ', u'ſ', u'ς', u'中', u'1'}) {
        SCOPED_TRACE(static_cast<int>(ch));
        // × and ÷ lie 32 apart inside the Latin letter block, so a plain range rule would turn one
        // into the other.
        EXPECT_EQ(VWToUpper(ch), ch);
        EXPECT_EQ(VWToLower(ch), ch);
    }
    // A writable array is needed because both calls change the text in place. The second works on
    // the result of the first, so Ĳ ends as ĳ.
    char16_t text[] = u"Grüße, Ĳ! ÿ";
    EXPECT_EQ(std::u16string(VWcsUpr(text)), u"GRÜßE, Ĳ! Ÿ");
    EXPECT_EQ(std::u16string(VWcsLwr(text)), u"grüße, ĳ! ÿ");
}

TEST(VWChar, Comparisons) {
    EXPECT_EQ(VWcsCmp(u"abc", u"abc"), 0);
    EXPECT_LT(VWcsCmp(u"ab", u"abc"), 0);
    EXPECT_GT(VWcsCmp(u"\uFFFF", u"a"), 0); // units compare unsigned
    EXPECT_EQ(VWcsNCmp(u"abcx", u"abcy", 3), 0);
    // The limit exceeds both strings, so the comparison must end at the terminator.
    EXPECT_LT(VWcsNCmp(u"ab", u"abc", 5), 0);
    EXPECT_EQ(VWcsICmp(u"HeLLo ÀÉ", u"hello àé"), 0);
    // '_' is 0x5F, between 'A' (0x41) and 'a' (0x61), so folding to upper would reverse this
    // order.
    EXPECT_LT(VWcsICmp(u"_", u"A"), 0); // folded to lower, as _wcsicmp
    EXPECT_GT(VWcsICmp(u"b", u"A"), 0);
    EXPECT_LT(VWcsICmp(u"a", u"ab"), 0);
    EXPECT_EQ(VWcsNICmp(u"ABCd", u"abcE", 3), 0);
    EXPECT_NE(VWcsNICmp(u"ABCd", u"abcE", 4), 0);

    EXPECT_EQ(VStrICmp("HeLLo", "hello"), 0);
    EXPECT_LT(VStrICmp("_", "A"), 0);
    EXPECT_NE(VStrICmp("\xC4", "\xE4"), 0); // only ASCII folds
    EXPECT_GT(VStrICmp("\xE4", "z"), 0);    // bytes compare unsigned
    EXPECT_EQ(VStrNICmp("PATHx", "pathy", 4), 0);
}

TEST(VWChar, Searching) {
    const char16_t* s = u"abcabc";
    EXPECT_EQ(VWcsLen(s), 6u);
    EXPECT_EQ(VWcsLen(u""), 0u);
    EXPECT_EQ(VWcsChr(s, u'c'), s + 2);
    EXPECT_EQ(VWcsChr(s, u'z'), nullptr);
    // The terminator counts as part of the string when searching for 0.
    EXPECT_EQ(VWcsChr(s, 0), s + 6);
    EXPECT_EQ(VWcsRChr(s, u'a'), s + 3);
    EXPECT_EQ(VWcsRChr(s, 0), s + 6);
    EXPECT_EQ(VWcsRChr(s, u'z'), nullptr);
    EXPECT_EQ(VWcsStr(s, u"ca"), s + 2);
    EXPECT_EQ(VWcsStr(s, u""), s);
    EXPECT_EQ(VWcsStr(s, u"abd"), nullptr);
    EXPECT_EQ(VWcsStr(u"aaab", u"aab"), static_cast<const char16_t*>(u"aaab") + 1);
    EXPECT_EQ(VWcsStr(u"ab", u"abc"), nullptr);
    EXPECT_EQ(VWcsCSpn(s, u"c"), 2u);
    EXPECT_EQ(VWcsCSpn(s, u"xyz"), 6u);
    EXPECT_EQ(VWcsCSpn(s, u""), 6u);
    // 'a' and 'b' are in the set whatever their order there, and 'c' ends the run at 2.
    EXPECT_EQ(VWcsSpn(s, u"ba"), 2u);
    EXPECT_EQ(VWcsSpn(s, u""), 0u);
}

TEST(VWChar, NarrowCaseSkipsTrailBytes) {
    ASSERT_EQ(VGetCodePage(), 936u);
    // 81 61 and D6 41 are two-byte characters whose second bytes look like 'a' and 'A'. Changing
    // those would produce different characters, so only the outer letters may change.
    char text[] = "a\x81\x61\xD6\x41z";
    EXPECT_STREQ(VMbsUpr(text), "A\x81\x61\xD6\x41Z");
    EXPECT_STREQ(VMbsLwr(text), "a\x81\x61\xD6\x41z");
    VSetCodePage(932); // lead bytes 0x81-0x9F and 0xE0-0xFC
    // 82 is a lead byte, so the 61 after it stays. A1 is a single-byte character in 932, so the
    // next 61 is a real 'a' and becomes 41.
    char sjis[] = "\x82\x61\xA1\x61";
    EXPECT_STREQ(VMbsUpr(sjis), "\x82\x61\xA1\x41");
    VSetCodePage(1252); // single-byte: only ASCII changes
    char latin[] = "\xE9t\xE9";
    EXPECT_STREQ(VMbsUpr(latin), "\xE9T\xE9");
    VSetCodePage(936);
}

TEST(VWChar, CopyCutAlwaysTerminatesWithinSize) {
    // The size includes the terminator, while the returned count does not: size 4 keeps three
    // characters of "abcd" and returns 3.
    struct Case {
        const char* text;
        size_t size;
        const char* kept;
        size_t copied;
    } const cases[] = {
        {"abc", 8, "abc", 3}, {"abc", 4, "abc", 3}, {"abcd", 4, "abc", 3},
        {"abc", 1, "", 0},    {nullptr, 8, "", 0},  {"", 8, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // Eight fill characters and a terminator, so index 8 holds '\0' when the size is 8, and
        // smaller sizes find an 'x' just past the end.
        char out[9] = "xxxxxxxx";
        EXPECT_EQ(VStrCopyCut(out, c.size, c.text), c.copied);
        EXPECT_STREQ(out, c.kept);
        EXPECT_EQ(out[c.size], c.size < 8 ? 'x' : '\0'); // nothing written past size
    }
    char untouched[2] = "x";
    // With size 0 there is no room even for a terminator, so nothing is written.
    EXPECT_EQ(VStrCopyCut(untouched, 0, "abc"), 0u);
    EXPECT_STREQ(untouched, "x");
}

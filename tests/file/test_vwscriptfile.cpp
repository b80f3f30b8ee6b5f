// VWScriptFile: opening (byte-order mark, empty and odd files, messages), separators, both
// comment kinds, both quotings, the crossLine rules, the 2047-character limit, peek, match and
// the number readers that convert the last token again.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filetestutil.h"
#include "include/vfileimage.h"
#include "include/vwscriptfile.h"

namespace {

// Runs the UTF-16 tokenizer over short texts and checks tokens, line counts, number conversion and
// the messages logged on opening. The fixture writes each text to a temporary file with a
// byte-order mark, opens it and reads it back as tokens, which this helper turns into plain
// strings with '?' for every unit outside ASCII. The script keeps a cursor, a line count and the
// last token between calls, so the expectations within a test depend on their order. A failed read
// can still move the cursor, while the last token may remain for the number readers.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

class WScriptTest : public ::testing::Test {
protected:
    // Opens a script over the text, written as UTF-16 with byte-order mark.
    void Load(const std::u16string& text) {
        // Drops the text before, so one test can load several in turn under the same file name.
        script.Close();
        const std::string path = dir.Write("script.txt", Utf16Bytes(text));
        ASSERT_TRUE(script.Open(path.c_str()));
        ASSERT_TRUE(script.IsLoaded());
    }
    std::string Next(bool crossLine = true) {
        // A failed read shows as "<fail>", which keeps it apart from an empty quoted token,
        // returned as "".
        return script.GetNextToken(crossLine) ? Narrow(script.GetToken()) : "<fail>";
    }
    std::vector<std::string> All() {
        std::vector<std::string> tokens;
        while (script.GetNextToken(true))
            tokens.push_back(Narrow(script.GetToken()));
        return tokens;
    }
    TempDir dir;
    VWScriptFile script;
};

// Text held in memory reads as the same text in a file does, offsets counted from its start.
TEST_F(WScriptTest, TextInMemoryReadsAsAFile) {
    const std::u16string text = u"a \"b c\"\n/* x */ 7";
    VWScriptFile memory;
    ASSERT_TRUE(memory.OpenText(text.data(), int32_t(text.size())));
    Load(text);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bool read = script.GetNextToken(true);
        ASSERT_EQ(memory.GetNextToken(true), read);
        if (!read) break;
        EXPECT_EQ(Narrow(memory.GetToken()), Narrow(script.GetToken()));
        EXPECT_EQ(memory.GetTokenOffset(), script.GetTokenOffset());
        EXPECT_EQ(memory.GetLineCount(), script.GetLineCount());
    }
    EXPECT_TRUE(memory.IsAtEnd());
    EXPECT_TRUE(memory.OpenText(text.data(), 0)); // nothing loaded: every read fails
    EXPECT_FALSE(memory.IsLoaded());
    EXPECT_FALSE(memory.GetNextToken(true));
    EXPECT_FALSE(memory.OpenText(text.data(), -1));
}

TEST_F(WScriptTest, VersionLineRules) {
    Load(u"version 5\n7");
    EXPECT_EQ(Next(true), "version");
    // The number is on the same line as the word, so it is found without crossing a line.
    EXPECT_EQ(script.GetNextTokenAsInt(false), 5);
    EXPECT_EQ(Next(false), "<fail>"); // stays on the line feed
    EXPECT_EQ(Next(false), "<fail>");
    // A refused read stops in front of the line feed, which is why it is not yet counted.
    EXPECT_EQ(script.GetLineCount(), 0);
    EXPECT_EQ(Next(true), "7");
    EXPECT_EQ(script.GetLineCount(), 1);
    EXPECT_EQ(Next(true), "<fail>");
}

TEST_F(WScriptTest, FailedReadConvertsTheLastTokenAgain) {
    Load(u"version\n3.5\n");
    EXPECT_EQ(Next(true), "version");
    // The line feed blocks the read, so the token stays "version", which has no leading digits and
    // converts to 0.
    EXPECT_EQ(script.GetNextTokenAsInt(false), 0); // "version" again
    EXPECT_FLOAT_EQ(script.GetNextTokenAsFloat(true), 3.5f);
    EXPECT_FLOAT_EQ(script.GetNextTokenAsFloat(false), 3.5f); // line end: 3.5 again
    EXPECT_FLOAT_EQ(script.GetNextTokenAsFloat(true), 3.5f);  // text end: 3.5 again
}

TEST_F(WScriptTest, SeparatorsAndQuoting) {
    // Quotes, parentheses and comment marks have a meaning only where a token starts: x"y stays
    // one token and c//d is no comment. An unterminated quote runs to the end of the text. The
    // literal after \x01 is split so that c is not read as another hex digit.
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<std::string> tokens;
    } const cases[] = {
        {"comma and semicolon", u"a,b;c", {"a", "b", "c"}},
        {"controls",
         u"a\tb\x01"
         u"c\r\nd",
         {"a", "b", "c", "d"}},
        {"double quotes", u"\"a b, c\" d", {"a b, c", "d"}},
        {"parentheses", u"(1 2) x", {"1 2", "x"}},
        {"empty quotes", u"\"\" () z", {"", "", "z"}},
        {"quote inside token", u"a\"b c(d", {"a\"b", "c(d"}},
        {"quote glued", u"x\"y z\"", {"x\"y", "z\""}},
        {"comment marks quoted", u"\"//no /*\" end", {"//no /*", "end"}},
        {"paren holds quote", u"(say \"hi\")", {"say \"hi\""}},
        {"unterminated quote", u"\"abc def", {"abc def"}},
        {"slashes", u"a/b / c//d", {"a/b", "/", "c//d"}},
        {"slash last", u"x /", {"x", "/"}},
        {"chinese", u"\u4E2D\u6587,\u533A\u57DF", {"??", "??"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.text);
        EXPECT_EQ(All(), c.tokens);
    }
}

TEST_F(WScriptTest, QuotedLineFeedsAreNotCounted) {
    Load(u"\"a\nb\" c");
    EXPECT_EQ(Next(false), "a\nb");
    EXPECT_EQ(Next(false), "c");
    // The line feed inside the quotes became part of the token, so the count stays at 0.
    EXPECT_EQ(script.GetLineCount(), 0);
}

TEST_F(WScriptTest, LineComments) {
    Load(u"a // note, here\nb // last");
    EXPECT_EQ(Next(), "a");
    EXPECT_EQ(Next(false), "<fail>");
    EXPECT_EQ(script.GetLineCount(), 0);
    EXPECT_EQ(Next(true), "b");
    EXPECT_EQ(script.GetLineCount(), 1);
    EXPECT_EQ(Next(true), "<fail>"); // the comment runs to the end of the text
    // The failed read left the last token in place.
    EXPECT_EQ(std::string(Narrow(script.GetToken())), "b");
}

TEST_F(WScriptTest, BlockComments) {
    Load(u"a /* one\ntwo */ b /* same line */ c");
    EXPECT_EQ(Next(), "a");
    EXPECT_EQ(Next(false), "<fail>"); // consumed, its line feed counted
    EXPECT_EQ(script.GetLineCount(), 1);
    EXPECT_EQ(Next(false), "b"); // the cursor is past the comment now
    EXPECT_EQ(Next(false), "c");

    Load(u"a /* one\ntwo */ b");
    EXPECT_EQ(Next(), "a");
    EXPECT_EQ(Next(true), "b");
    EXPECT_EQ(script.GetLineCount(), 1);

    Load(u"a /* never closed\n b");
    EXPECT_EQ(Next(), "a");
    // A comment that is never closed swallows the rest of the text, b included.
    EXPECT_EQ(Next(true), "<fail>");
    EXPECT_EQ(Next(true), "<fail>");

    Load(u"/*/ x */y");
    EXPECT_EQ(All(), std::vector<std::string>{"y"});
}

TEST_F(WScriptTest, TokenLimit) {
    const std::u16string longest(2047, u'x');
    // 2047 characters is the longest token, and the quotes around the second one do not count
    // towards it.
    Load(longest + u" " + u"\"" + longest + u"\" next");
    ASSERT_TRUE(script.GetNextToken(true));
    EXPECT_EQ(std::u16string(script.GetToken()), longest);
    ASSERT_TRUE(script.GetNextToken(true));
    EXPECT_EQ(std::u16string(script.GetToken()), longest);
    EXPECT_EQ(Next(), "next");

    Load(std::u16string(2048, u'y') + u" z");
    EXPECT_FALSE(script.GetNextToken(true));
    EXPECT_LT(std::u16string(script.GetToken()).size(), 2048u);
    EXPECT_EQ(Next(), "y"); // the cursor stood on the 2048th character

    // The limit holds inside parentheses too.
    Load(u"(" + std::u16string(2048, u'q') + u")");
    EXPECT_FALSE(script.GetNextToken(true));
}

TEST_F(WScriptTest, PeekMatchSkipReset) {
    Load(u"one two [region] three\nfour five");
    ASSERT_TRUE(script.PeekNextToken(true));
    EXPECT_EQ(Narrow(script.GetToken()), "one");
    EXPECT_EQ(Next(), "one");
    EXPECT_EQ(Next(), "two");
    // The search ignores case and leaves the cursor behind the match, so three comes next.
    EXPECT_TRUE(script.MatchToken(u"[REGION]"));
    EXPECT_EQ(Next(), "three");
    EXPECT_TRUE(script.SkipLine()); // from the line end of line 0 past its line feed
    EXPECT_EQ(script.GetLineCount(), 1);
    EXPECT_EQ(Next(false), "four");
    // A search without a match reads on to the end of the text, so the peek after it finds nothing
    // until the script is reset.
    EXPECT_FALSE(script.MatchToken(u"missing"));
    EXPECT_FALSE(script.PeekNextToken(true));
    script.ResetScriptFile();
    EXPECT_EQ(script.GetLineCount(), 0);
    EXPECT_EQ(Next(), "one");
    EXPECT_TRUE(script.SkipLine());
    EXPECT_TRUE(script.SkipLine()); // no more line feeds: to the end, counted all the same
    EXPECT_EQ(script.GetLineCount(), 2);
    EXPECT_EQ(Next(), "<fail>");
}

TEST_F(WScriptTest, PeekKeepsTheLineCount) {
    Load(u"a\n\nb");
    EXPECT_EQ(Next(), "a");
    // The peek has to pass two line feeds to reach b, but puts the count back to 0 along with the
    // cursor. The real read then counts both.
    ASSERT_TRUE(script.PeekNextToken(true));
    EXPECT_EQ(script.GetLineCount(), 0);
    EXPECT_EQ(Next(true), "b");
    EXPECT_EQ(script.GetLineCount(), 2);
}

TEST_F(WScriptTest, IntReader) {
    // Conversion stops at the first character that does not fit: 12abc gives 12, and 0x1F gives 0
    // because hexadecimal is not read. Values out of range stop at INT_MAX or INT_MIN instead of
    // wrapping round.
    struct Case {
        std::u16string text;
        int32_t value;
    } const cases[] = {
        {u"42", 42},
        {u"-17", -17},
        {u"+8", 8},
        {u"12abc", 12},
        {u"abc", 0},
        {u"\"  -3\"", -3},
        {u"99999999999", INT_MAX},
        {u"-99999999999", INT_MIN},
        {u"0x1F", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text.c_str()));
        Load(c.text);
        EXPECT_EQ(script.GetNextTokenAsInt(true), c.value);
    }
}

// The float reader gives what strtof gives in the C locale for the token narrowed to ASCII.
TEST_F(WScriptTest, FloatReaderMatchesStrtof) {
    // The list goes to the edges of float: 3.4028235e38 is the largest finite value while
    // 3.4028236e38 rounds to infinity, 1.4e-45 is the smallest above zero, and 16777217 (2^24 + 1)
    // has no exact float. Broken forms such as "1e+" and "0x" convert only the part before the
    // fault, giving 1 and 0.
    const char* tokens[] = {
        "1.5",
        "-2.5e3",
        "+3",
        "abc",
        "1.5abc",
        ".5",
        "5.",
        "-.e1",
        "1e",
        "1e+",
        "0x1p3",
        "-0x1.8p1",
        "0x",
        "0xg",
        "1e39",
        "-1e39",
        "1e-50",
        "1e-40",
        "1.4e-45",
        "3.4028235e38",
        "3.4028236e38",
        "inf",
        "-Infinity",
        "nan",
        "16777217",
        "0.1",
        "-0",
        "1e400",
        "1e-400",
        "+-1",
        "00012.5",
        "1000000000000000000000000000000000000000000",
        "0.0000000000000000000000000000000000000000000000000001",
    };
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        std::u16string text;
        for (const char* p = token; *p; ++p)
            text += static_cast<char16_t>(*p);
        Load(text);
        const float value = script.GetNextTokenAsFloat(true);
        const float expected = strtof(token, nullptr);
        // A NaN may differ in its sign and payload bits, so only its being a NaN is compared.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            // Comparing the bytes tells -0 from 0, which == would take as equal.
            EXPECT_EQ(memcmp(&value, &expected, sizeof(float)), 0) << value << " vs " << expected;
        }
    }
    Load(u"\"  2.25\" 7\u00B2");
    EXPECT_EQ(script.GetNextTokenAsFloat(true), 2.25f); // leading white space of a quote
    EXPECT_EQ(script.GetNextTokenAsFloat(true), 7.0f);  // a non-ASCII unit ends the number
}

TEST_F(WScriptTest, EndOfTextTellsFromLineEnd) {
    Load(u"1.25 x\n// tail");
    EXPECT_FALSE(script.IsAtEnd());
    ASSERT_TRUE(script.GetNextToken(true));
    // Converts the token already read and does not move the cursor, so x is still the next one.
    EXPECT_EQ(script.GetTokenAsFloat(), 1.25f);
    ASSERT_TRUE(script.GetNextToken(false));
    EXPECT_FALSE(script.GetNextToken(false));
    EXPECT_FALSE(script.IsAtEnd()); // a line end
    EXPECT_FALSE(script.GetNextToken(true));
    EXPECT_TRUE(script.IsAtEnd()); // the comment ran to the end of the text
}

TEST_F(WScriptTest, OpeningRules) {
    ErrorLogScope log(dir);
    // A null message means that opening must log nothing. ok and loaded are separate because an
    // empty file opens with success but loads no text, while a file holding just the mark is
    // loaded and has no tokens.
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        bool loaded;
        const char* message;
    } const cases[] = {
        {"mark only", "\xFF\xFE", true, true, nullptr},
        {"no mark", std::string("ab\0c", 4), false, false,
         "VWScriptFile::Open, Couldn't handle non-unicode file !"},
        {"big endian", std::string("\xFE\xFF\0a", 4), false, false, "non-unicode"},
        {"one byte", "\xFF", false, false, "non-unicode"},
        {"empty", "", true, false, "VWScriptFile::Open, Empty ini file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("open.txt", c.bytes);
        // The log keeps growing over the cases, so its length is noted here and only the text
        // added after it is checked.
        const size_t before = log.Text().size();
        VWScriptFile one;
        VFile file;
        ASSERT_TRUE(file.Open(path.c_str(), VF_READ));
        EXPECT_EQ(one.Open(&file), c.ok);
        EXPECT_EQ(one.IsLoaded(), c.loaded);
        EXPECT_FALSE(one.GetNextToken(true));
        const std::string added = log.Text().substr(before);
        if (c.message) {
            EXPECT_NE(added.find(c.message), std::string::npos) << added;
        } else {
            EXPECT_EQ(added, "");
        }
    }
    // Through a path: an empty file is refused by the file image first.
    const std::string empty = dir.Write("empty.txt", "");
    VWScriptFile one;
    EXPECT_FALSE(one.Open(empty.c_str()));
    EXPECT_FALSE(one.Open(dir.File("missing.txt").c_str()));
    EXPECT_NE(log.Text().find("VFileImage::Can not open file ["), std::string::npos);
}

TEST_F(WScriptTest, OddLengthDropsTheLastByte) {
    // Five bytes are the mark, one whole unit for a, and half a unit. The half is dropped, so b
    // never shows up as a token.
    const std::string path = dir.Write("odd.txt", std::string("\xFF\xFE"
                                                              "a\0b",
                                                              5));
    ASSERT_TRUE(script.Open(path.c_str()));
    EXPECT_EQ(All(), std::vector<std::string>{"a"});
}

TEST_F(WScriptTest, ReopenAfterClose) {
    Load(u"first");
    script.Close();
    EXPECT_FALSE(script.IsLoaded());
    // With nothing loaded, a read simply fails.
    EXPECT_FALSE(script.GetNextToken(true));
    EXPECT_TRUE(script.SkipLine()); // harmless while closed
    // Load closes the script once more before opening, so a second Close in a row must do no harm
    // either.
    Load(u"second");
    EXPECT_EQ(Next(), "second");
}

} // namespace

namespace {

// Where each token stood, quotes included, and a failed read leaving the last one's place.
TEST_F(WScriptTest, TokenOffsetsAndSeek) {
    Load(u"a \"b c\"\n(d) /* x */ ef");
    EXPECT_EQ(script.GetTokenOffset(), -1);
    const int32_t spans[][2] = {{0, 1}, {2, 7}, {8, 11}, {20, 22}};
    for (const auto& span : spans) {
        ASSERT_TRUE(script.GetNextToken(true));
        EXPECT_EQ(script.GetTokenOffset(), span[0]);
        EXPECT_EQ(script.GetTokenEndOffset(), span[1]);
        EXPECT_EQ(script.GetCursorOffset(), span[1]);
    }
    EXPECT_FALSE(script.GetNextToken(true));
    EXPECT_EQ(script.GetTokenOffset(), 20);
    EXPECT_EQ(script.GetTextUnits(), 22);
    EXPECT_EQ(script.GetDataLength(), 46);
    script.Seek(2);
    EXPECT_EQ(Next(), "b c");
    EXPECT_EQ(script.GetLineCount(), 0);
    script.Seek(1000); // held to the text
    EXPECT_EQ(Next(), "<fail>");
}

} // namespace

// The plain decimals every region file is full of take a short way to their float: it must
// give strtof's float for every spelling, wherever the token stands (near the end of the text
// too, where fewer than sixteen units follow it) and whatever follows it.
TEST_F(WScriptTest, PlainDecimalsMatchStrtof) {
    std::mt19937 rng(77);
    std::u16string text;
    std::vector<std::string> spelt;
    for (int i = 0; i < 20000; ++i) {
        std::string s = rng() % 2 ? "-" : "";
        const int whole = int(rng() % 10), fraction = int(rng() % 11);
        for (int d = 0; d < whole; ++d)
            s += char('0' + rng() % 10);
        if (fraction > 0 || rng() % 4 == 0) s += '.';
        for (int d = 0; d + 1 < fraction; ++d)
            s += char('0' + rng() % 10);
        if (rng() % 50 == 0) s += "1e3";
        if (s.empty() || s == "-") s += '7';
        spelt.push_back(s);
        text += std::u16string(s.begin(), s.end());
        text += i % 7 == 0 ? u"\r\n" : i % 3 ? u"\t" : u",";
    }
    Load(text);
    for (const std::string& s : spelt) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(script.GetNextToken(true));
        const float expected = strtof(s.c_str(), nullptr);
        const float value = script.GetTokenAsFloat();
        EXPECT_EQ(memcmp(&value, &expected, sizeof(float)), 0) << value << " vs " << expected;
        float plain = 0;
        if (script.GetTokenAsPlainDecimal(plain)) {
            EXPECT_EQ(memcmp(&plain, &expected, sizeof(float)), 0);
        }
    }
}

// Open(image) takes over the bytes the image read for itself, which leaves it empty; the text
// reads as it would from a copy.
TEST_F(WScriptTest, ImageBytesAreTakenOver) {
    const std::string path = dir.Write("taken.txt", Utf16Bytes(u"version 8\r\n1.5"));
    VFileImage image;
    ASSERT_TRUE(image.Open("", path.c_str(), VF_READ | VF_BINARY));
    VWScriptFile taken;
    ASSERT_TRUE(taken.Open(image));
    EXPECT_EQ(image.GetData(), nullptr);
    EXPECT_EQ(image.GetLength(), 0);
    ASSERT_TRUE(taken.GetNextToken(true));
    EXPECT_EQ(Narrow(taken.GetToken()), "version");
    EXPECT_EQ(taken.GetNextTokenAsInt(false), 8);
    EXPECT_EQ(taken.GetNextTokenAsFloat(true), 1.5f);
    // Bytes of the temporary arena are copied; the image keeps them.
    VFileImage temporary;
    ASSERT_TRUE(temporary.Open("", path.c_str(), VF_READ | VF_BINARY | VF_TEMP_BUFFER));
    VWScriptFile copied;
    ASSERT_TRUE(copied.Open(temporary));
    EXPECT_NE(temporary.GetData(), nullptr);
    EXPECT_EQ(copied.GetTextUnits(), taken.GetTextUnits());
}

// VScriptFile: the byte tokenizer with the wide one's rules, any content accepted, bytes of
// 0x80 and above as token bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filetestutil.h"
#include "include/vfile.h"
#include "include/vscriptfile.h"

namespace {

// Runs the byte tokenizer over small texts and compares the tokens, the line count and the
// cursor's place after each call. Every text goes through a real file in a temporary folder, and
// one script object is reused for all the texts of a test, so reading depends on what the calls
// before it consumed.
class ScriptTest : public ::testing::Test {
protected:
    // Closing first lets a test load several texts in turn under one file name. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void Load(const std::string& bytes) {
        script.Close();
        const std::string path = dir.Write("list.txt", bytes);
        ASSERT_TRUE(script.Open(path.c_str()));
    }
    std::string Next(bool crossLine = true) {
        return script.GetNextToken(crossLine) ? std::string(script.GetToken()) : "<fail>";
    }
    std::vector<std::string> All() {
        std::vector<std::string> tokens;
        while (script.GetNextToken(true))
            tokens.emplace_back(script.GetToken());
        return tokens;
    }
    TempDir dir;
    VScriptFile script;
};

TEST_F(ScriptTest, Tokens) {
    // The literals are split after "\xFE" because a hex escape would take the letters a, b and c
    // as further digits. The zero-byte case passes its length, or the string would end at the
    // zero.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> tokens;
    } const cases[] = {
        {"byte-order mark is text",
         "\xFF\xFE"
         "abc d",
         {"\xFF\xFE"
          "abc",
          "d"}},
        {"multibyte name", "\xCA\xFD\xBE\xDD.txt \x81\x5C", {"\xCA\xFD\xBE\xDD.txt", "\x81\x5C"}},
        {"separators", "a,b;c\td\x7F", {"a", "b", "c", "d\x7F"}},
        {"quotes", "\"a b\" (c;d) \"\"", {"a b", "c;d", ""}},
        {"comments", "a // x\nb /* y\n z */ c", {"a", "b", "c"}},
        {"slash", "a/b /", {"a/b", "/"}},
        {"zero byte separates", std::string("a\0b", 3), {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.bytes);
        EXPECT_EQ(All(), c.tokens);
    }
}

TEST_F(ScriptTest, LinesAndCrossLine) {
    Load("a.txt\nb.txt");
    EXPECT_EQ(Next(true), "a.txt");
    EXPECT_EQ(Next(false), "<fail>");
    EXPECT_EQ(Next(true), "b.txt");
    EXPECT_EQ(script.GetLineCount(), 1);

    Load("a /* 1\n2 */ b // c\nd");
    EXPECT_EQ(Next(), "a");
    // The comment holds a line feed, so this read fails, yet the comment is consumed and its line
    // counted; the next read finds b.
    EXPECT_EQ(Next(false), "<fail>");
    EXPECT_EQ(script.GetLineCount(), 1);
    EXPECT_EQ(Next(false), "b");
    EXPECT_EQ(Next(false), "<fail>");
    EXPECT_EQ(Next(true), "d");
    EXPECT_EQ(script.GetLineCount(), 2);
}

TEST_F(ScriptTest, MatchPeekSkip) {
    Load("x abc y\nz");
    // Passes over x to find abc, ignoring case, and leaves the cursor behind it.
    EXPECT_TRUE(script.MatchToken("ABC"));
    ASSERT_TRUE(script.PeekNextToken(false));
    EXPECT_STREQ(script.GetToken(), "y");
    EXPECT_EQ(Next(false), "y");
    script.ResetScriptFile();
    EXPECT_TRUE(script.SkipLine());
    EXPECT_EQ(Next(false), "z");
    EXPECT_FALSE(script.MatchToken("abc"));
}

TEST_F(ScriptTest, TokenLimit) {
    const std::string longest(2047, 'x');
    Load(longest + " \"" + longest + "\"");
    EXPECT_EQ(Next(), longest);
    EXPECT_EQ(Next(), longest);
    Load(std::string(2048, 'y'));
    EXPECT_FALSE(script.GetNextToken(true));
    EXPECT_LT(std::string(script.GetToken()).size(), 2048u);
    // The failed read took 2047 characters and left the cursor on the last one.
    EXPECT_EQ(Next(), "y");
}

TEST_F(ScriptTest, OpeningRules) {
    ErrorLogScope log(dir);
    const std::string path = dir.Write("empty.txt", "");
    VFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VF_READ));
    // An empty file opens with success but leaves nothing loaded, so IsLoaded must be asked
    // separately.
    EXPECT_TRUE(script.Open(&file));
    EXPECT_FALSE(script.IsLoaded());
    EXPECT_FALSE(script.GetNextToken(true));
    EXPECT_NE(log.Text().find("VScriptFile::Open, Empty ini file"), std::string::npos);
    EXPECT_FALSE(script.Open(dir.File("missing.txt").c_str()));
    Load("one");
    EXPECT_EQ(Next(), "one");
}

} // namespace

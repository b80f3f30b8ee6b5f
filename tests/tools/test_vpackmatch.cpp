// The patterns of vpack's names: one table of pattern, name and answer, anchored (the names
// list, extract, remove and check take) and not (--exclude).
#include <gtest/gtest.h>

#include "vpackmatch.h"

namespace {

TEST(VPackPattern, Table) {
    const struct {
        const char* pattern;
        const char* name;
        bool anchored; // as selection; false: as --exclude
        bool matches;
    } cases[] = {
        {"readme.txt", "readme.txt", true, true},
        {"README.TXT", "readme.txt", true, true},     // ASCII letters without case
        {"data/a.txt", "data\\a.txt", true, true},    // either separator
        {"data\\a.txt", "data/a.txt", true, true},    //
        {"./data//a.txt", "data\\a.txt", true, true}, // leading "./" and doubled separators
        {"data/", "data\\sub\\a.txt", true, true},    // a folder: everything below it
        {"data", "data\\sub\\a.txt", true, true},     //
        {"Data/Sub", "data\\sub\\a.txt", true, true}, //
        {"dat", "data\\a.txt", true, false},          // a folder is a whole part
        {"data/a", "data\\a.txt", true, false},       //
        {"*.txt", "a.txt", true, true},               //
        {"*.txt", "data\\a.txt", true, false},        // '*' stays within a folder
        {"data/*.txt", "data\\a.TXT", true, true},    //
        {"data/*.txt", "data\\sub\\a.txt", true, false},
        {"data/*", "data\\sub\\a.txt", true, true},   // matches the folder sub
        {"**/*.txt", "a.txt", true, true},            // "**/": no folder too
        {"**/*.txt", "x\\y\\z\\a.txt", true, true},   //
        {"data/**/a.txt", "data\\a.txt", true, true}, //
        {"data/**/a.txt", "data\\1\\2\\a.txt", true, true},
        {"data/**/a.txt", "database\\a.txt", true, false},
        {"data/**", "data\\1\\2\\a.txt", true, true}, //
        {"d**t", "data\\1\\t", true, true},           // "**" inside a part crosses too
        {"?.txt", "a.txt", true, true},               //
        {"?.txt", "ab.txt", true, false},             //
        {"?.txt", "界.txt", true, true},              // '?' is one character, not a byte
        {"ui/?面.txt", "ui\\界面.txt", true, true},   //
        {"[abc].txt", "B.txt", true, true},           // sets without case
        {"[a-c].txt", "d.txt", true, false},          //
        {"[!a-c].txt", "d.txt", true, true},          //
        {"[^a-c].txt", "a.txt", true, false},         //
        {"[]x].txt", "].txt", true, true},            // ']' first is in the set
        {"[界面].txt", "面.txt", true, true},         //
        {"a[/]b", "a\\b", true, false},               // no set takes a separator
        {"[ab", "[ab", true, true},                   // an unclosed '[' is itself
        {"*", "anything\\below", true, true},         //
        {"", "a\\b.txt", true, true},                 // the root
        {".", "a\\b.txt", true, true},                //
        {"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true, false},
        {"*.tmp", "x\\y\\z.tmp", false, true},       // --exclude: the last part anywhere
        {"cache", "a\\cache\\b.txt", false, true},   // a folder anywhere
        {"cache", "a\\cached\\b.txt", false, false}, //
        {"a/*.tmp", "x\\a\\z.tmp", false, false},    // with a separator: from the root
        {"a/*.tmp", "a\\z.tmp", false, true},        //
        {"", "a\\b.txt", false, false},              // nothing to leave out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name + (c.anchored ? "" : " (exclude)"));
        const VPackPattern pattern(c.pattern, c.anchored);
        EXPECT_EQ(pattern.Matches(c.name), c.matches);
    }
}

TEST(VPackPattern, LiteralsAndLists) {
    EXPECT_TRUE(VPackPattern("data/a.txt").IsLiteral());
    EXPECT_FALSE(VPackPattern("data/*.txt").IsLiteral());
    EXPECT_FALSE(VPackPattern("[ab].txt").IsLiteral());
    const VPackPatterns list({"*.dds", "models"}, true);
    EXPECT_TRUE(list.Matches("sky.DDS"));
    EXPECT_TRUE(list.Matches("models\\tree.ski"));
    EXPECT_FALSE(list.Matches("gfx\\sky.dds"));
    EXPECT_TRUE(VPackPatterns().Empty());
    EXPECT_EQ(VPackMatchForm(".\\a\\\\b\\"), "a/b");
}

} // namespace

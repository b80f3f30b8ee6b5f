// Load's warnings: every number it cannot read (a token that is not wholly a number, or one
// missing from its line) and every coordinate it reads as infinite or not a number is listed
// with its line, column, record and field, while the values and the result stay those of the
// reader without warnings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regiontestutil.h"

namespace {

// One row of the table, compared field by field with a RegionWarning. Line and column count from
// 1. A row that stops before nonFinite gets false, which means the token was not wholly a number
// or was missing.
struct Expected {
    int line;
    int column;
    RegionRecordKind kind;
    // Counted from 0 within its own kind: a guild building that follows a transport box is still
    // record 0.
    int record;
    const char* field;
    // Index of the point within its region, or -1 for a field of a record line and for the vectors
    // of boxes and buildings.
    int point;
    // A missing number has an empty token and a column two past the end of its line, where it
    // would start after one space: "4 5" has 3 characters, so its z is reported at column 5.
    bool missing;
    std::u16string token;
    bool nonFinite = false;
};

struct Case {
    const char* what;
    std::u16string text;
    bool loads;
    std::vector<Expected> warnings;
};

constexpr RegionRecordKind kDoc = RegionRecordKind::Document;
constexpr RegionRecordKind kRegion = RegionRecordKind::Region;
constexpr RegionRecordKind kBox = RegionRecordKind::TransportBox;
constexpr RegionRecordKind kGuild = RegionRecordKind::GuildBuilding;

TEST(RegionWarnings, UnreadNumbersWithLineAndColumn) {
    // A token in parentheses counts as one, reported at the parenthesis but quoted without it: in
    // "7 8 (9 0)" that is column 5 and "9 0". NaN(x) keeps its parentheses because they stand
    // inside the word. What a record line must hold depends on the version: a version 2 [trans]
    // line with one value draws no warning, while version 7 expects a fifth value.
    const Case cases[] = {
        {"a clean file",
         u"version 8\r\n0\r\n[region] a 0 3\r\n0 0 0\r\n1 0 0\r\n0 0 1\r\n",
         true,
         {}},
        {"a word for a coordinate",
         u"version 8\r\n0\r\n[region] a 0 3\r\n0 0 0\r\n1 abc 0\r\n0 0 1\r\n",
         true,
         {{5, 3, kRegion, 0, "y", 1, false, u"abc"}}},
        {"the header value",
         u"version 4\r\nxyz\r\n",
         true,
         {{2, 1, kDoc, 0, "headerValue", -1, false, u"xyz"}}},
        {"a region type and a point count",
         u"version 2\r\n[region] a t1 2x\r\n0 0 0\r\n1 0 0\r\n",
         true,
         {{2, 12, kRegion, 0, "type", -1, false, u"t1"},
          {2, 15, kRegion, 0, "point count", -1, false, u"2x"}}},
        {"a missing point count and z",
         u"version 2\r\n[region] a 0 1\r\n0 0 0\r\n[region] b 0\r\n[region] c 0 1\r\n4 5\r\n",
         true,
         {{4, 14, kRegion, 1, "point count", -1, true, u""},
          {6, 5, kRegion, 2, "z", 0, true, u""}}},
        {"a missing valueE of a transport box",
         u"version 7\r\n5\r\n[trans] 1 2 3 4\r\n1 2 3\r\n4 5 6\r\n7 8 9\r\n",
         true,
         {{3, 17, kBox, 0, "valueE", -1, true, u""}}},
        {"transport box points",
         u"version 2\r\n[trans] 1\r\n1 2 3\r\n4 -- 6\r\n7 8\r\n",
         true,
         {{4, 3, kBox, 0, "vectorC.y", -1, false, u"--"},
          {5, 5, kBox, 0, "vectorA.z", -1, true, u""}}},
        {"guild building fields",
         u"version 3\r\n[trans] 1 1\r\n0 0 0\r\n0 0 0\r\n0 0 0\r\n"
         u"[GuildBuilding] 1 1.5\r\n1 2 3\r\n4 5 6\r\n7 8 (9 0)\r\n",
         true,
         {{6, 19, kGuild, 0, "valueB", -1, false, u"1.5"},
          {6, 23, kGuild, 0, "valueC", -1, true, u""},
          {9, 5, kGuild, 0, "vectorC.z", -1, false, u"9 0"}}},
        {"numbers the readers take whole",
         u"version 2\r\n[region] a +3 2\r\n1e5 .5 5.\r\n-1E-3 +7 0x1p3\r\n",
         true,
         {}},
        {"coordinates read as infinite or not a number",
         u"version 2\r\n[region] a +3 2\r\n1e5 .5 5.\r\n-inf NaN(x) 0x1p3\r\n"
         u"[trans] 1\r\n1 2 1e39\r\n4 5 6\r\n7 8 9\r\n",
         true,
         {{4, 1, kRegion, 0, "x", 1, false, u"-inf", true},
          {4, 6, kRegion, 0, "y", 1, false, u"NaN(x)", true},
          {6, 5, kBox, 0, "vectorB.z", -1, false, u"1e39", true}}},
        {"decimals the readers cut short",
         u"version 2\r\n[region] a 0 1\r\n1e 1.2.3 -\r\n",
         true,
         {{3, 1, kRegion, 0, "x", 0, false, u"1e"},
          {3, 4, kRegion, 0, "y", 0, false, u"1.2.3"},
          {3, 10, kRegion, 0, "z", 0, false, u"-"}}},
        {"a region a failure drops",
         u"version 2\r\n[region] a 0 3\r\n0 zz 0\r\n",
         false,
         {{3, 3, kRegion, 0, "y", 0, false, u"zz"}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same file but loads it into a new Region, so no warning can be
        // left from the case before.
        const std::string path = dir.File("w.clt");
        WriteUtf16(path, c.text);
        Region doc;
        EXPECT_EQ(doc.Load(path.c_str()), c.loads) << doc.GetLastErrorText();
        const VVector<RegionWarning>& got = doc.GetLoadWarnings();
        // An assertion, because the loop below indexes the expected rows by got's size. A wrong
        // size ends the whole test, so the cases after it do not run.
        ASSERT_EQ(got.size(), c.warnings.size());
        for (uint32_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const RegionWarning& w = got[i];
            const Expected& e = c.warnings[i];
            EXPECT_EQ(w.line, e.line);
            EXPECT_EQ(w.column, e.column);
            EXPECT_EQ(w.kind, e.kind);
            EXPECT_EQ(w.record, e.record);
            // Compares the characters; EXPECT_EQ would compare the addresses of the two strings.
            EXPECT_STREQ(w.field, e.field);
            EXPECT_EQ(w.point, e.point);
            EXPECT_EQ(w.missing, e.missing);
            EXPECT_EQ(w.nonFinite, e.nonFinite);
            EXPECT_EQ(std::u16string(w.token), e.token);
        }
    }
}

TEST(RegionWarnings, ValuesAreThoseOfTheReader) {
    TempDir dir;
    const std::string path = dir.File("v.clt");
    // Five numbers are unread here: abc, the z after "4 5", the fifth value of [trans], 2x and the
    // third value of [GuildBuilding]. A missing number takes the value read before it, so valueE
    // becomes 4.
    WriteUtf16(path, u"version 7\r\n5\r\n[region] a 0 2\r\n1 abc 7\r\n4 5\r\n"
                     u"[trans] 1 2 3 4\r\n1 2 3\r\n4 5 6\r\n7 8 9\r\n"
                     u"[GuildBuilding] 1 2x\r\n1 2 3\r\n4 5 6\r\n7 8 9\r\n");
    Region doc;
    ASSERT_TRUE(doc.Load(path.c_str())) << doc.GetLastErrorText();
    EXPECT_EQ(doc.GetLoadWarnings().size(), 5u);
    const Region& r = *doc.allRegions[0];
    ExpectSamePoint(r.points[0], {1, 0, 7}); // a word reads as 0
    ExpectSamePoint(r.points[1], {4, 5, 5}); // a missing z repeats y
    EXPECT_EQ(doc.transportBoxes[0]->valueE, 4);
    // 2x gives the digits before the letter, and the missing valueC then repeats that 2.
    EXPECT_EQ(doc.guildBuildings[0]->valueB, 2);
    EXPECT_EQ(doc.guildBuildings[0]->valueC, 2);

    // A new Load starts a new list.
    WriteUtf16(path, u"version 2\r\n[region] a 0 0\r\n");
    ASSERT_TRUE(doc.Load(path.c_str()));
    EXPECT_EQ(doc.GetLoadWarnings().size(), 0u);
}

TEST(RegionWarnings, LongTokensAreCut) {
    TempDir dir;
    const std::string path = dir.File("l.clt");
    // The word stands where the type belongs, so it gives one warning; the point count 0 after it
    // is read normally.
    const std::u16string word(300, u'q');
    WriteUtf16(path, u"version 2\r\n[region] a " + word + u" 0\r\n");
    Region doc;
    ASSERT_TRUE(doc.Load(path.c_str()));
    ASSERT_EQ(doc.GetLoadWarnings().size(), 1u);
    // Of the 300 characters the warning keeps the first 63.
    EXPECT_EQ(std::u16string(doc.GetLoadWarnings()[0].token), word.substr(0, 63));
}

} // namespace

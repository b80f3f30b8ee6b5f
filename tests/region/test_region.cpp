// Region records, the document and Load.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

#include "include/vwscriptfile.h"
#include "regiontestutil.h"

namespace {

// Fixture for tests that go through a file: LoadText writes the text into the temporary directory
// and loads it into doc, and the test then looks at doc's lists, header value or error. GoogleTest
// builds a new fixture for each test, so doc starts unloaded. The table-driven tests take only dir
// from here and make a new Region per case, so records or an error from one case can't carry over
// into the next.
class RegionLoad : public ::testing::Test {
protected:
    // Writes text (with byte-order mark) to a file and loads it into doc.
    bool LoadText(const std::u16string& text) {
        // The name is fixed, so a second call in the same test writes to the same path.
        const std::string path = dir.File("region.clt");
        WriteUtf16(path, text);
        return doc.Load(path.c_str());
    }

    // Members are destroyed in reverse order, so doc goes before the directory that holds its
    // file.
    TempDir dir;
    Region doc;
};

// Compares with exact float equality, so expected values must be floats that the text converts to
// exactly, such as 2.25. A NaN would fail here and -0 would pass as 0; tests that care about those
// use signbit, isnan or memcmp. A mismatch is reported at these lines, so callers in loops set a
// SCOPED_TRACE to tell which case failed.
void ExpectPoint(const Vector3& p, float x, float y, float z) {
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.z, z);
}

// Region serves both as a single record (name, type, points) and as the document that owns lists
// of records, so both halves are checked.
TEST(RegionDocument, NewDocumentIsEmpty) {
    Region doc;
    EXPECT_EQ(doc.name.GetLength(), 0);
    EXPECT_EQ(doc.points.size(), 0u);
    EXPECT_EQ(doc.allRegions.size(), 0u);
    EXPECT_EQ(doc.typeZeroRegions.size(), 0u);
    EXPECT_EQ(doc.typeOneRegions.size(), 0u);
    EXPECT_EQ(doc.transportBoxes.size(), 0u);
    EXPECT_EQ(doc.guildBuildings.size(), 0u);
    EXPECT_EQ(doc.GetLastError(), RegionError::None);
}

TEST(RegionDocument, AddSortsByTypeAndNumbersBoxes) {
    Region doc;
    // Types 0 and 1 have a list of their own; 7 has none and must end up in allRegions alone. The
    // two 1s, with the 7 between them, show that a type list keeps the order of adding.
    const int types[] = {0, 1, 7, 1};
    for (int t : types) {
        Region* r = new Region;
        r->type = t;
        // The document owns the region from here on, so the test must not delete it.
        ASSERT_TRUE(doc.AddRegion(r));
    }
    ASSERT_EQ(doc.allRegions.size(), 4u);
    ASSERT_EQ(doc.typeZeroRegions.size(), 1u);
    ASSERT_EQ(doc.typeOneRegions.size(), 2u);
    // These compare pointers: the type lists refer to the same objects as allRegions. With types
    // 0, 1, 7, 1 the type-one entries are positions 1 and 3 of allRegions.
    EXPECT_EQ(doc.typeZeroRegions[0], doc.allRegions[0]);
    EXPECT_EQ(doc.typeOneRegions[0], doc.allRegions[1]);
    EXPECT_EQ(doc.typeOneRegions[1], doc.allRegions[3]);
    for (int i = 0; i < 3; ++i) {
        TransportBox* box = new TransportBox;
        // A wrong index is set first to show that AddTransportBox overwrites it with the box's
        // position: 0, 1, then 2.
        box->index = 99;
        ASSERT_TRUE(doc.AddTransportBox(box));
        EXPECT_EQ(box->index, i);
    }
    EXPECT_TRUE(doc.AddGuildBuilding(new GuildBuilding()));
    EXPECT_FALSE(doc.AddRegion(nullptr));
    // The destructor frees each region once although two lists hold it (checked by ASan/LSan).
}

// A point counts as non-finite if one of its coordinates is, and then the whole point is left out
// of the range, not just that coordinate.
TEST(RegionPoints, NonFinitePointsAreFoundAndLeftOutOfTheRange) {
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* what;
        std::vector<Vector3> points;
        bool nonFinite;
        bool ranged;
        Vector3 low, high;
    };
    // In the case with one NaN, {nan, 9, 9} must not lend its 9s: the range comes from {1, 2, 3}
    // and {4, 0, 1}, giving low {1, 0, 1} and high {4, 2, 3}. In the last case both points have
    // finite coordinates, yet neither point is usable, so there is no range. Where ranged is
    // false, low and high are not compared.
    const Case cases[] = {
        {"no points", {}, false, false, {}, {}},
        {"finite", {{1, 2, 3}, {-1, 5, 0}}, false, true, {-1, 2, 0}, {1, 5, 3}},
        {"one nan among finite",
         {{1, 2, 3}, {nan, 9, 9}, {4, 0, 1}},
         true,
         true,
         {1, 0, 1},
         {4, 2, 3}},
        {"an infinity", {{0, 0, 0}, {1, 1, -inf}, {2, 2, 2}}, true, true, {0, 0, 0}, {2, 2, 2}},
        {"nothing finite", {{nan, 0, 0}, {0, inf, 0}}, true, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Region r;
        for (const Vector3& p : c.points)
            ASSERT_TRUE(r.points.push_back(p));
        EXPECT_EQ(RegionHasNonFinitePoint(r), c.nonFinite);
        // Starting from 7 shows two things: the outputs stay as they were when there is no range,
        // and they are replaced rather than merged when there is one. Merged, the high of the
        // finite case would be 7, 7, 7 instead of 1, 5, 3.
        Vector3 low{7, 7, 7}, high{7, 7, 7};
        ASSERT_EQ(FinitePointRange(r.points, &low, &high), c.ranged);
        if (!c.ranged) {
            ExpectPoint(low, 7, 7, 7); // untouched
            continue;
        }
        ExpectPoint(low, c.low.x, c.low.y, c.low.z);
        ExpectPoint(high, c.high.x, c.high.y, c.high.z);
    }
}

// The line after the version is the header value. A box is five integers and three vectors, a
// guild building three integers and three vectors. The coordinates are exact in binary, so plain
// equality holds.
TEST_F(RegionLoad, VersionEightWithOneRecordOfEachKind) {
    ASSERT_TRUE(LoadText(u"version 8\r\n"
                         u"42\r\n"
                         u"[region] 长安城 0 3\r\n"
                         u"1.5 2.25 -3\r\n"
                         u"4 5 6\r\n"
                         u"7 8 9\r\n"
                         u"[trans] 11 12 13 14 15\r\n"
                         u"1 2 3\r\n4 5 6\r\n7 8 9\r\n"
                         u"[GuildBuilding] 21 22 23\r\n"
                         u"-1 -2 -3\r\n-4 -5 -6\r\n-7 -8 -9\r\n"))
        << doc.GetLastErrorText();
    EXPECT_EQ(doc.GetLastError(), RegionError::None);
    EXPECT_EQ(doc.GetFileVersion(), 8);
    EXPECT_EQ(doc.headerValue, 42);
    ASSERT_EQ(doc.allRegions.size(), 1u);
    ASSERT_EQ(doc.typeZeroRegions.size(), 1u);
    EXPECT_EQ(doc.typeOneRegions.size(), 0u);
    const Region& r = *doc.allRegions[0];
    EXPECT_EQ(Wide(r.name), u"长安城");
    EXPECT_EQ(r.type, 0);
    ASSERT_EQ(r.points.size(), 3u);
    ExpectPoint(r.points[0], 1.5f, 2.25f, -3.0f);
    ExpectPoint(r.points[2], 7, 8, 9);
    ASSERT_EQ(doc.transportBoxes.size(), 1u);
    const TransportBox& b = *doc.transportBoxes[0];
    // The index is not in the file; it is the box's place in the list.
    EXPECT_EQ(b.index, 0);
    EXPECT_EQ(b.valueA, 11);
    EXPECT_EQ(b.valueB, 12);
    EXPECT_EQ(b.valueC, 13);
    EXPECT_EQ(b.valueD, 14);
    EXPECT_EQ(b.valueE, 15);
    // The file lists vectorB, vectorC, then vectorA.
    ExpectPoint(b.vectorB, 1, 2, 3);
    ExpectPoint(b.vectorC, 4, 5, 6);
    ExpectPoint(b.vectorA, 7, 8, 9);
    ASSERT_EQ(doc.guildBuildings.size(), 1u);
    const GuildBuilding& g = *doc.guildBuildings[0];
    EXPECT_EQ(g.valueA, 21);
    EXPECT_EQ(g.valueB, 22);
    EXPECT_EQ(g.valueC, 23);
    // Unlike the box, the building has vectorA first in the file and vectorC last.
    ExpectPoint(g.vectorA, -1, -2, -3);
    ExpectPoint(g.vectorC, -7, -8, -9);
}

// Every version, with the transport-box fields it holds; the others take their defaults.
TEST_F(RegionLoad, EveryVersion) {
    // b to e are the values expected after loading, whether read or defaulted; valueA is in each
    // of these versions and is 10 throughout.
    struct Case {
        int version;
        const char16_t* box; // the [trans] line's integers
        int b, c, d, e;
    };
    // valueB is read from version 3 on, valueC from 5, valueD from 6 and valueE from 7. So version
    // 2 reads only 10 and keeps the defaults 1, 1, 0, 0, while version 5 reads 10 20 30 and
    // defaults only the last two to 0. Version 4 has the same box as 3 and differs by the header
    // value. Version 1 has no keys and is tested separately.
    const Case cases[] = {
        {2, u"10", 1, 1, 0, 0},
        {3, u"10 20", 20, 1, 0, 0},
        {4, u"10 20", 20, 1, 0, 0},
        {5, u"10 20 30", 20, 30, 0, 0},
        {6, u"10 20 30 40", 20, 30, 40, 0},
        {7, u"10 20 30 40 50", 20, 30, 40, 50},
        {8, u"10 20 30 40 50", 20, 30, 40, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Region d;
        const std::string path = dir.File("v.clt");
        // Makes a single digit, so this works only for versions 0 to 9.
        std::u16string text = u"version " + std::u16string(1, char16_t(u'0' + c.version)) + u"\r\n";
        // The header value exists from version 4 on. In an older file this token would stand where
        // the first record key is expected.
        if (c.version >= 4) text += u"-5\r\n";
        text +=
            u"[region] a 1 1\r\n1 2 3\r\n[trans] " + std::u16string(c.box) +
            u"\r\n1 1 1\r\n2 2 2\r\n3 3 3\r\n[GuildBuilding] 1 2 3\r\n0 0 0\r\n0 0 0\r\n0 0 0\r\n";
        WriteUtf16(path, text);
        ASSERT_TRUE(d.Load(path.c_str())) << d.GetLastErrorText();
        EXPECT_EQ(d.headerValue, c.version >= 4 ? -5 : 0);
        ASSERT_EQ(d.allRegions.size(), 1u);
        EXPECT_EQ(d.typeOneRegions.size(), 1u);
        ASSERT_EQ(d.transportBoxes.size(), 1u);
        const TransportBox& b = *d.transportBoxes[0];
        EXPECT_EQ(b.valueA, 10);
        EXPECT_EQ(b.valueB, c.b);
        EXPECT_EQ(b.valueC, c.c);
        EXPECT_EQ(b.valueD, c.d);
        EXPECT_EQ(b.valueE, c.e);
        // vectorA is the last of the box's vectors, so it also shows that the integers before were
        // consumed: one left unread would be taken as a coordinate and push the vectors along.
        ExpectPoint(b.vectorA, 3, 3, 3);
        EXPECT_EQ(d.guildBuildings.size(), 1u);
    }
}

// In version 1 a record starts directly with its name, so "[trans] 7 1" is a region named [trans]
// of type 7 with one point, not a transport box.
TEST_F(RegionLoad, VersionOneHasNoKeys) {
    ASSERT_TRUE(LoadText(u"version 1\r\n"
                         u"[trans] 7 1\r\n5 5 5\r\n"
                         u"second 0 0\r\n"))
        << doc.GetLastErrorText();
    ASSERT_EQ(doc.allRegions.size(), 2u);
    EXPECT_EQ(Wide(doc.allRegions[0]->name), u"[trans]");
    EXPECT_EQ(doc.allRegions[0]->type, 7);
    EXPECT_EQ(doc.typeZeroRegions.size(), 1u);
    EXPECT_EQ(doc.transportBoxes.size(), 0u);
    EXPECT_EQ(doc.headerValue, 0);
}

TEST_F(RegionLoad, KeysInAnyCase) {
    ASSERT_TRUE(LoadText(u"VERSION 2\r\n"
                         u"[REGION] a 7 0\r\n"
                         u"[Trans] 1\r\n0 0 0\r\n0 0 0\r\n0 0 0\r\n"
                         u"[TRANS] 2\r\n0 0 0\r\n0 0 0\r\n0 0 0\r\n"
                         u"[guildbuilding] 1 2 3\r\n0 0 0\r\n0 0 0\r\n0 0 0\r\n"))
        << doc.GetLastErrorText();
    ASSERT_EQ(doc.allRegions.size(), 1u);
    // Type 7 is only in allRegions.
    EXPECT_EQ(doc.typeZeroRegions.size() + doc.typeOneRegions.size(), 0u);
    ASSERT_EQ(doc.transportBoxes.size(), 2u);
    EXPECT_EQ(doc.transportBoxes[1]->index, 1);
    EXPECT_EQ(doc.transportBoxes[1]->valueA, 2);
    EXPECT_EQ(doc.guildBuildings.size(), 1u);
}

TEST_F(RegionLoad, LeadingTokensCommentsAndQuotedNames) {
    // Tokens before the version word are skipped. If the commented "version 9" were read, the load
    // would fail as out of range. Comma and semicolon separate like blanks, and quotes or
    // parentheses keep a name with spaces as one token.
    ASSERT_TRUE(LoadText(u"/* block\r\n comment */ stray words, here;\r\n"
                         u"// version 9 in a comment is skipped\r\n"
                         u"version 3 // the version\r\n"
                         u"[region] \"东城 市场\" 0 1 /* inline */\r\n"
                         u"1,2;3\r\n"
                         u"[region] (a \"b\" c) 1 0\r\n"
                         u"[region] \"\" 2 0\r\n"))
        << doc.GetLastErrorText();
    ASSERT_EQ(doc.allRegions.size(), 3u);
    EXPECT_EQ(Wide(doc.allRegions[0]->name), u"东城 市场");
    ExpectPoint(doc.allRegions[0]->points[0], 1, 2, 3);
    // Inside parentheses the quote characters are ordinary text and stay in the name.
    EXPECT_EQ(Wide(doc.allRegions[1]->name), u"a \"b\" c");
    // An empty pair of quotes still counts as a token. If it were dropped, 2 would become the name
    // and the fields after it would shift.
    EXPECT_EQ(Wide(doc.allRegions[2]->name), u"");
    EXPECT_EQ(doc.allRegions[2]->type, 2);
}

TEST_F(RegionLoad, UnquotedNameWithSpacesSplits) {
    // Without quotes the second word is read as the type (0), the type as the count, and the
    // count is left over where the next record's key should be.
    EXPECT_FALSE(LoadText(u"version 2\r\n[region] 东城 市场 0 0\r\n"));
    EXPECT_EQ(doc.GetLastError(), RegionError::UnknownRecordKey);
    // A failed Load keeps the records completed before the error.
    ASSERT_EQ(doc.allRegions.size(), 1u);
    EXPECT_EQ(Wide(doc.allRegions[0]->name), u"东城");
    EXPECT_EQ(doc.allRegions[0]->type, 0);
    EXPECT_EQ(doc.allRegions[0]->points.size(), 0u);
}

TEST_F(RegionLoad, MissingValueRepeatsTheTokenBefore) {
    // y and z missing from their line take x's value; the last point needs no line end.
    ASSERT_TRUE(LoadText(u"version 2\r\n[region] a 0 2\r\n5\r\n1 2 3")) << doc.GetLastErrorText();
    ASSERT_EQ(doc.allRegions[0]->points.size(), 2u);
    // The reader does not fetch y and z from the next line, so the second point still begins at
    // its own 1.
    ExpectPoint(doc.allRegions[0]->points[0], 5, 5, 5);
    ExpectPoint(doc.allRegions[0]->points[1], 1, 2, 3);
}

TEST_F(RegionLoad, ExtremeNumbers) {
    // The type is above 2147483647. The coordinates cover the largest float, a value that rounds
    // to the smallest subnormal, negative zero, an overflow to infinity, a token without a number
    // (0, not an error) and hexadecimal.
    ASSERT_TRUE(LoadText(u"version 2\r\n[region] a 99999999999 2\r\n"
                         u"3.4028235e38 1e-45 -0\r\n"
                         u"1e39 x 0x10\r\n"));
    const Region& r = *doc.allRegions[0];
    EXPECT_EQ(r.type, INT32_MAX); // clamped as _wtoi does
    EXPECT_EQ(r.points[0].x, 3.4028235e38f);
    EXPECT_EQ(r.points[0].y, 1e-45f);
    // Equality can't tell -0 from 0, so the sign bit is checked.
    EXPECT_TRUE(std::signbit(r.points[0].z));
    EXPECT_TRUE(std::isinf(r.points[1].x));
    EXPECT_EQ(r.points[1].y, 0.0f);
    EXPECT_EQ(r.points[1].z, 16.0f);
}

// Coordinates convert as strtof converts the token (the C library's "%f" scan).
TEST_F(RegionLoad, CoordinatesReadAsStrtof) {
    // The tokens sit on the edges of conversion. 16777217 is 2^24 + 1, which no float holds, and
    // rounds to 16777216. 3.4028236e38 is just past the point where rounding gives infinity, and
    // 1e-46 falls to 0. "1.5e" and "12abc" convert as far as they make sense, 1.5 and 12, and "-"
    // and "." give 0. A token added here must not contain a separator or quote, as it is written
    // three times on a line.
    const char* tokens[] = {
        "0",
        "-0",
        ".5",
        "5.",
        "-.5",
        "16777216",
        "16777217",
        "0.1",
        "123.45",
        "-9876.54321",
        "123456789",
        "1234567890",
        "0.000000001",
        "3.4028236e38",
        "1e-46",
        "+1.5",
        "0x1p3",
        "1.5e",
        "1e5",
        "-",
        ".",
        "nan",
        "-inf",
        "12abc",
        "1.17549435e-38",
        "7.0064923e-46",
        "99999999999999999999",
        "0000000000000001.5",
    };
    // One point per token, the token as x, y and z.
    std::u16string points;
    for (const char* t : tokens) {
        // Widening char by char is correct only because the tokens are ASCII.
        const std::u16string w(t, t + std::strlen(t));
        points += w + u" " + w + u" " + w + u"\r\n";
    }
    // The count must match the lines written: a larger one fails as a truncated record, a smaller
    // one leaves a coordinate where a key is expected.
    const std::u16string count = [&] {
        const std::string n = std::to_string(sizeof tokens / sizeof tokens[0]);
        return std::u16string(n.begin(), n.end());
    }();
    ASSERT_TRUE(LoadText(u"version 2\r\n[region] n 0 " + count + u"\r\n" + points))
        << doc.GetLastErrorText();
    const Region& r = *doc.allRegions[0];
    ASSERT_EQ(r.points.size(), sizeof tokens / sizeof tokens[0]);
    for (size_t i = 0; i < r.points.size(); ++i) {
        SCOPED_TRACE(tokens[i]);
        const float expected = std::strtof(tokens[i], nullptr);
        // NaNs can differ in their bits, so only being NaN is required.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(r.points[i].x));
            continue;
        }
        // Comparing bytes tells -0 from 0 and catches an error in the last bit.
        EXPECT_EQ(std::memcmp(&r.points[i].x, &expected, sizeof expected), 0)
            << r.points[i].x << " " << expected;
        EXPECT_EQ(std::memcmp(&r.points[i].z, &expected, sizeof expected), 0);
    }
}

// Reads records without a document: the text has no version line, and each call carries on where
// the one before stopped, so the order of the calls matters.
TEST(RegionReadRecord, FromAnOpenScriptFile) {
    TempDir dir;
    const std::string path = dir.File("r.clt");
    WriteUtf16(path, u"[region] x 1 1\r\n1 2 3\r\n[region] y 0 0\r\n");
    VWScriptFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    Region first, second;
    EXPECT_TRUE(first.ReadRecord(file, 2));
    EXPECT_TRUE(second.ReadRecord(file, 2));
    EXPECT_EQ(Wide(second.name), u"y");
    Region third;
    EXPECT_FALSE(third.ReadRecord(file, 2)); // no key left
}

// Load failures: the reason, the line, and the records read before.
TEST_F(RegionLoad, Failures) {
    // regions is how many records survive the failure. It is compared with typeZeroRegions too, so
    // the regions kept in a case must be of type 0.
    struct Case {
        const char* what;
        std::u16string text;
        RegionError error;
        int line;
        unsigned regions;
    };
    const std::u16string head = u"version 8\r\n0\r\n[region] a 0 1\r\n1 2 3\r\n"; // lines 1-4
    const Case cases[] = {
        {"no version", u"just words\r\n", RegionError::NoVersion, 0, 0},
        {"bom only", u"", RegionError::NoVersion, 0, 0},
        {"version without number", u"\r\nversion\r\n8\r\n", RegionError::NoVersion, 2, 0},
        {"version 9", u"version 9\r\n[region] a 0 0\r\n", RegionError::VersionOutOfRange, 1, 0},
        {"version 0", u"version 0\r\n[region] a 0 0\r\n", RegionError::VersionOutOfRange, 1, 0},
        {"version -1", u"version -1\r\n", RegionError::VersionOutOfRange, 1, 0},
        {"unknown key", head + u"[regoin] b 0 0\r\n", RegionError::UnknownRecordKey, 5, 1},
        {"unknown key after comment", head + u"/* x\r\n */ foo\r\n", RegionError::UnknownRecordKey,
         6, 1},
        {"huge count", head + u"[region] b 0 2147483647\r\n1 2 3\r\n", RegionError::TruncatedRecord,
         5, 1},
        {"count beyond text", head + u"[region] b 0 3\r\n1 2 3\r\n4 5 6\r\n// end\r\n",
         RegionError::TruncatedRecord, 5, 1},
        {"text ends inside a point", head + u"[region] b 0 1\r\n1 2", RegionError::TruncatedRecord,
         5, 1},
        {"text ends in a block comment", head + u"[region] b 0 1\r\n1 2 /* 3",
         RegionError::TruncatedRecord, 5, 1},
        {"version 1 stray token", u"version 1\r\na 0 0\r\n5\r\n", RegionError::TruncatedRecord, 3,
         1},
        {"too long key", head + std::u16string(2048, u'k') + u"\r\n[region] c 0 0\r\n",
         RegionError::TokenTooLong, 5, 1},
        {"too long coordinate", head + u"[region] b 0 1\r\n" + std::u16string(3000, u'1'),
         RegionError::TokenTooLong, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Region d;
        const std::string path = dir.File("f.clt");
        WriteUtf16(path, c.text);
        EXPECT_FALSE(d.Load(path.c_str()));
        EXPECT_EQ(d.GetLastError(), c.error) << d.GetLastErrorText();
        EXPECT_EQ(d.GetLastErrorLine(), c.line) << d.GetLastErrorText();
        EXPECT_GT(std::strlen(d.GetLastErrorText()), 0u);
        EXPECT_EQ(d.allRegions.size(), c.regions);
        EXPECT_EQ(d.typeZeroRegions.size(), c.regions);
    }
}

TEST_F(RegionLoad, FileLevelFailures) {
    struct Case {
        const char* what;
        const char* bytes; // null: no file at all
        // The length is given because the bytes contain zeros, where a C string would end.
        size_t size;
        RegionError error;
    };
    // Empty is only for a file of no bytes; a single byte is already refused as not UTF-16.
    const Case cases[] = {
        {"missing", nullptr, 0, RegionError::CannotOpen},
        {"empty", "", 0, RegionError::Empty},
        {"one byte", "\xFF", 1, RegionError::NotUtf16},
        {"no byte-order mark",
         "v\0e\0r\0s\0i\0o\0n\0 \0"
         "8\0",
         18, RegionError::NotUtf16},
        {"big-endian mark", "\xFE\xFF\0v", 4, RegionError::NotUtf16},
        {"UTF-8", "\xEF\xBB\xBFversion 8\r\n", 14, RegionError::NotUtf16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Region d;
        // Each case has its own file name, so the missing file can't have been left by another
        // case.
        const std::string path = dir.File(std::string("file-") + c.what);
        if (c.bytes) WriteBytes(path, std::string(c.bytes, c.size));
        EXPECT_FALSE(d.Load(path.c_str()));
        EXPECT_EQ(d.GetLastError(), c.error) << d.GetLastErrorText();
        // These files are refused before a line of text is read, so the line stays 0.
        EXPECT_EQ(d.GetLastErrorLine(), 0);
    }
    Region d;
    EXPECT_FALSE(d.Load(dir.Path().string().c_str())); // a directory
    EXPECT_EQ(d.GetLastError(), RegionError::CannotOpen);
}

// Load tells why a file could not be read, from the reason the file image kept: a FIFO is
// refused at once rather than waited on.
TEST_F(RegionLoad, CannotOpenSaysWhy) {
    const std::string fifo = dir.File("fifo.clt"), device = dir.File("device.clt");
    // The FIFO has no writer, so an ordinary blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Creating a device node normally needs privilege; where that is denied, this assertion ends
    // the test before the cases run.
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    // The first two reasons are the system's own texts, taken from strerror rather than spelled
    // out; the other two are the same fixed text for a FIFO and a device.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir.File("missing.clt"), std::strerror(ENOENT)},
        {dir.Path().string(), std::strerror(EISDIR)},
        {fifo, "not a regular file"},
        {device, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Region d;
        EXPECT_FALSE(d.Load(c.path.c_str()));
        EXPECT_EQ(d.GetLastError(), RegionError::CannotOpen);
        EXPECT_NE(std::string(d.GetLastErrorText()).find(": " + c.reason), std::string::npos)
            << d.GetLastErrorText();
    }
}

TEST(RegionSample, LoadsTheCommittedSample) {
    Region doc;
    // ZW_SAMPLES_DIR must be a string literal, since it is joined to the file name at compile
    // time.
    ASSERT_TRUE(doc.Load(ZW_SAMPLES_DIR "/region.clt")) << doc.GetLastErrorText();
    EXPECT_EQ(doc.GetFileVersion(), 8);
    EXPECT_GE(doc.allRegions.size(), 24u);
    EXPECT_GT(doc.typeZeroRegions.size(), 0u);
    EXPECT_GT(doc.typeOneRegions.size(), 0u);
    // A region is in at most one type list, so a strictly larger total means that the sample holds
    // at least one region of another type.
    EXPECT_GT(doc.allRegions.size(), doc.typeZeroRegions.size() + doc.typeOneRegions.size());
    EXPECT_GT(doc.transportBoxes.size(), 0u);
    EXPECT_GT(doc.guildBuildings.size(), 0u);
    // Three points is a property of this sample, not a rule of Load, which accepts regions with
    // none.
    for (const Region* r : doc.allRegions)
        EXPECT_GE(r->points.size(), 3u);
}

} // namespace

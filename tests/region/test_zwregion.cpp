// zwregion: the JSON form, the checks, and the commands (in-process and as the built program).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "include/vfilepackage.h"
#include "include/vfilepackman.h"
#include "region/regioncheck.h"
#include "region/regionjson.h"
#include "regioncommands.h"
#include "regiontestutil.h"

namespace {

// Dumps the bare number as a whole JSON text, so the tests see the same float formatting that
// DumpJson gives inside a document.
std::string FloatJsonText(float value) {
    RegionJson j = value;
    return DumpJson(j);
}

TEST(RegionJsonFloats, ShortestAndExact) {
    struct Case {
        float value;
        const char* text;
    };
    // The values sit at the edges of the format: negative zero must keep its sign, FLT_TRUE_MIN is
    // the smallest denormal, and 16777216 is 2 to the power 24, beyond which a float no longer
    // holds every whole number. A whole number gets ".0" so that it still reads as a float.
    const Case cases[] = {
        {2.154e9f, "2.154e+09"}, // the library's own dump prints 2.1539999e+09
        {-0.0f, "-0.0"},
        {40.0f, "40.0"},
        {0.1f, "0.1"},
        {FLT_TRUE_MIN, "1e-45"},
        {FLT_MAX, "3.4028235e+38"},
        {16777216.0f, "16777216.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FloatJsonText(c.value), c.text);
        // Compares bits rather than values, since -0.0f == 0.0f would hide a lost sign.
        EXPECT_TRUE(SameBits(RegionJson::parse(c.text).get<float>(), c.value));
    }
    // JSON has no infinity. The number comes out as null, which the reader of documents refuses as
    // a coordinate, so a document with such a value cannot make the round trip.
    EXPECT_EQ(FloatJsonText(INFINITY), "null");
    // Random bit patterns: the text is as short as the shortest form and reads back exactly.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t bits = random();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        // About one pattern in 256 has all exponent bits set, meaning infinity or NaN. Those dump
        // as null and would make get<float> throw below.
        if (!std::isfinite(f)) continue;
        char shortest[32];
        const auto r = std::to_chars(shortest, shortest + sizeof shortest, f);
        const std::string text = FloatJsonText(f);
        // The two spare characters are for the ".0" added to whole numbers: to_chars gives "40"
        // where the dump gives "40.0".
        ASSERT_LE(text.size(), size_t(r.ptr - shortest) + 2) << text;
        const RegionJson back = RegionJson::parse(text);
        ASSERT_TRUE(SameBits(back.get<float>(), f)) << text;
    }
}

TEST(RegionJson, DocumentRoundTrip) {
    Region doc;
    ASSERT_TRUE(doc.Load(ZW_SAMPLES_DIR "/region.clt")) << doc.GetLastErrorText();
    // Adds what the sample may lack: a name with quotes, a space and a character outside the
    // 16-bit range, which UTF-16 stores as two units, and floats that a careless conversion would
    // round, flush to zero or strip of their sign.
    doc.AddRegion(MakeRegion(u"edge \"values\" 😀", 9,
                             {{-0.0f, FLT_TRUE_MIN, 2.154e9f}, {FLT_MAX, 1e-40f, 0.1f}}));
    const std::string text = DumpJson(LoadResultToJson(doc, true));
    Region back;
    std::string error;
    // The text is the whole load result, with the document under its "document" key.
    // DocumentFromJson accepts that wrapper as well as a bare document, so the output of a dump
    // can be fed straight back.
    ASSERT_TRUE(DocumentFromJson(RegionJson::parse(text), back, error)) << error;
    ExpectSameDocument(doc, back);
}

// The text forms the editor's clipboard uses: the dump's text, read back; anything else
// refused with a reason and no exception.
TEST(RegionJson, TextForms) {
    Region doc;
    ASSERT_TRUE(doc.Load(ZW_SAMPLES_DIR "/region.clt")) << doc.GetLastErrorText();
    std::string text;
    ASSERT_TRUE(DumpDocumentText(doc, doc.GetFileVersion(), text));
    // Both ways to the text must agree byte for byte, otherwise the clipboard and the dump command
    // would drift into two formats.
    EXPECT_EQ(text, DumpJson(LoadResultToJson(doc, true)));
    Region back;
    std::string error;
    ASSERT_TRUE(DocumentFromJsonText(text, back, error)) << error;
    ExpectSameDocument(doc, back);

    const struct {
        const char* text;
        const char* error; // the start of it
    } refused[] = {
        {"长安城 0 3", "not JSON: "},
        {"", "not JSON: "},
        {R"({"regions": [)", "not JSON: "},
        {R"({"regions": 3})", "/regions: expected an array"},
    };
    // The first three texts fail in the JSON parser, the last one parses but has the wrong shape.
    // Both kinds must come back as false with a message, where RegionJson::parse alone would throw
    // on the first three.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        Region none;
        EXPECT_FALSE(DocumentFromJsonText(c.text, none, error));
        // Searching backwards from position 0 can match there and nowhere else, so this tests that
        // the error starts with the given text. The rest of the message is free to change.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(RegionJson, ResultOfAFailedLoad) {
    TempDir dir;
    const std::string path = dir.File("bad.clt");
    // The fourth line is no known record. The region above it is complete by then and must survive
    // in the result.
    WriteUtf16(path, u"version 8\r\n0\r\n[region] 长安 0 0\r\n[oops]\r\n");
    Region doc;
    ASSERT_FALSE(doc.Load(path.c_str()));
    const RegionJson j = RegionJson::parse(DumpJson(LoadResultToJson(doc, false)));
    // The keys are ok, error, line and document. A key added to the result breaks this count and
    // needs a check of its own here.
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j["ok"], false);
    EXPECT_TRUE(j["error"].is_string());
    EXPECT_NE(j["error"].get<std::string>().find("[oops]"), std::string::npos);
    EXPECT_EQ(j["line"], 4);
    const RegionJson& d = j["document"];
    EXPECT_EQ(d["version"], 8);
    EXPECT_EQ(d["headerValue"], 0);
    ASSERT_EQ(d["regions"].size(), 1u);
    EXPECT_EQ(d["regions"][0]["name"], "长安");
    // A kind without records is still an empty array, so a program that reads the JSON can loop
    // over it without testing for null.
    EXPECT_TRUE(d["transportBoxes"].is_array());
    EXPECT_TRUE(d["guildBuildings"].is_array());

    // A file that cannot be opened has no failing line and no version. Both keys stay present with
    // null, so the shape of the result is the same as for a failure inside the file.
    Region missing;
    ASSERT_FALSE(missing.Load(dir.File("none.clt").c_str()));
    const RegionJson m = RegionJson::parse(DumpJson(LoadResultToJson(missing, false)));
    EXPECT_TRUE(m["line"].is_null());
    EXPECT_TRUE(m["document"]["version"].is_null());
}

TEST(RegionJson, RefusedDocuments) {
    struct Case {
        const char* json;
        const char* where; // the start of the error
    };
    // Each error starts with the path of the offending value, as keys and indexes joined by
    // slashes, so the user can find it in a large document. 2147483648 is one more than a 32-bit
    // integer holds. Unknown keys are refused rather than ignored, which catches a misspelt one. A
    // document inside a load result keeps "/document" in its path.
    const Case cases[] = {
        {R"([])", "/: expected an object"},
        {R"({"regions": {}})", "/regions: expected an array"},
        {R"({"extra": 1})", "/extra: unknown key"},
        {R"({"headerValue": 2147483648})", "/headerValue: expected a 32-bit integer"},
        {R"({"headerValue": 1.5})", "/headerValue: expected a 32-bit integer"},
        {R"({"regions": [{"name": 5, "type": 0}]})", "/regions/0/name: expected a text"},
        {R"({"regions": [{"name": "a"}]})", "/regions/0/type: missing"},
        {R"({"regions": [{"name": "a", "type": 0, "points": [[1, 2]]}]})",
         "/regions/0/points/0: expected [x, y, z]"},
        {R"({"regions": [{"name": "a", "type": 0, "points": [[1, 2, null]]}]})",
         "/regions/0/points/0/2: expected a number"},
        {R"({"regions": [{"name": "a", "type": 0, "colour": 1}]})",
         "/regions/0/colour: unknown key"},
        {R"({"transportBoxes": [{"index": 1, "valueA": 1, "vectorA": [0,0,0],
             "vectorB": [0,0,0], "vectorC": [0,0,0]}]})",
         "/transportBoxes/0/index: must be the box's position 0"},
        {R"({"transportBoxes": [{"valueA": 1, "vectorA": [0,0,0], "vectorB": [0,0,0]}]})",
         "/transportBoxes/0/vectorC: missing"},
        {R"({"guildBuildings": [{"valueA": 1, "valueB": 2, "vectorA": [0,0,0],
             "vectorB": [0,0,0], "vectorC": [0,0,0]}]})",
         "/guildBuildings/0/valueC: missing"},
        {R"({"ok": true, "document": {"regions": 1}})", "/document/regions: expected an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Region doc;
        std::string error;
        EXPECT_FALSE(DocumentFromJson(RegionJson::parse(c.json), doc, error));
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << error;
    }
    // Defaults of the fields older versions lack.
    Region doc;
    std::string error;
    // The box gives just valueA and the vectors. valueB and valueC default to 1, valueD and valueE
    // to 0. This leniency is for transport boxes: the table above refuses a guild building without
    // valueC.
    ASSERT_TRUE(DocumentFromJson(RegionJson::parse(R"({"transportBoxes": [{"valueA": 4,
        "vectorA": [1,2,3], "vectorB": [4,5,6], "vectorC": [7,8,9]}]})"),
                                 doc, error))
        << error;
    EXPECT_EQ(doc.headerValue, 0);
    const TransportBox& b = *doc.transportBoxes[0];
    EXPECT_EQ(b.valueB, 1);
    EXPECT_EQ(b.valueC, 1);
    EXPECT_EQ(b.valueD, 0);
    EXPECT_EQ(b.valueE, 0);
    EXPECT_EQ(b.vectorC.z, 9.0f);
}

// Makes an outline from pairs of x and z. The height is 5 at each point, so what the checks find
// comes from the ground plane alone. The last point joins the first without being repeated.
VVector<Vector3> Outline(std::initializer_list<std::pair<float, float>> xz) {
    VVector<Vector3> points;
    for (const auto& p : xz)
        points.push_back({p.first, 5.0f, p.second});
    return points;
}

TEST(RegionCheck, SelfIntersection) {
    struct Case {
        const char* what;
        VVector<Vector3> points;
        bool crossing;
    };
    // A point repeated next to itself, or the first point repeated at the end, is an edge of no
    // length and does not count. Touching does count: in "corner on an edge" the point (2, 0) lies
    // on the edge from (0, 0) to (4, 0). In the bow tie the edges (0, 0)-(1, 1) and (1, 0)-(0, 1)
    // cross at (0.5, 0.5). Going straight on is fine, but the spike runs back over its own edge.
    Case cases[] = {
        {"square", Outline({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), false},
        {"triangle", Outline({{0, 0}, {4, 0}, {0, 3}}), false},
        {"bow tie", Outline({{0, 0}, {1, 1}, {1, 0}, {0, 1}}), true},
        {"concave", Outline({{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}), false},
        {"repeated point", Outline({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}), false},
        {"spike back along an edge", Outline({{0, 0}, {2, 0}, {1, 0}, {1, 1}}), true},
        {"touching at a corner", Outline({{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}), true},
        {"corner on an edge", Outline({{0, 0}, {4, 0}, {4, 2}, {2, 0}, {0, 2}}), true},
        {"collinear straight", Outline({{0, 0}, {1, 0}, {2, 0}, {2, 2}}), false},
        {"two points", Outline({{0, 0}, {1, 0}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both last arguments are null: a caller who needs just the yes or no may leave them out.
        EXPECT_EQ(FindSelfIntersection(c.points, nullptr, nullptr), c.crossing);
    }
}

// One document with six faults, to fix both the wording and the order: regions first, then
// transport boxes, each in document order. The third region has a sound outline, so its one
// problem is the name.
TEST(RegionCheck, Problems) {
    Region doc;
    doc.AddRegion(MakeRegion(u"a", 0, {{0, 0, 0}, {1, 0, 0}}));
    doc.AddRegion(MakeRegion(u"b", 1, {{0, 0, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}}));
    doc.AddRegion(MakeRegion(u"a", 2, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}));
    doc.AddTransportBox(MakeBox(1, 1, 1, 0, 0, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}));
    // vectorA and vectorB are the same point here, which is the fault expected for box 1.
    doc.AddTransportBox(MakeBox(1, 1, 1, 0, 0, {0, 0, 0}, {0, 0, 0}, {2, 2, 2}));
    doc.AddTransportBox(MakeBox(1, 1, 1, 0, 0, {0, 0, NAN}, {1, 1, 1}, {2, 2, 2}));
    // Set by hand to clash with box 0. Box 2 therefore has two problems, this index and the NaN in
    // its vectorA, reported in that order.
    doc.transportBoxes[2]->index = 0;
    const std::vector<RegionProblem> problems = CheckDocument(doc);
    ASSERT_EQ(problems.size(), 6u);
    EXPECT_EQ(problems[0].record, "region 0 \"a\"");
    EXPECT_NE(problems[0].text.find("fewer than 3"), std::string::npos);
    EXPECT_NE(problems[1].text.find("self-intersecting"), std::string::npos);
    // The duplicate is reported at the later region and names the earlier one, so a pair of equal
    // names gives one problem and not two.
    EXPECT_NE(problems[2].text.find("duplicate name (also region 0)"), std::string::npos);
    EXPECT_NE(problems[3].text.find("vectorA and vectorB"), std::string::npos);
    EXPECT_EQ(problems[4].record, "transport box 2");
    EXPECT_NE(problems[4].text.find("same index 0"), std::string::npos);
    EXPECT_NE(problems[5].text.find("not a number"), std::string::npos);
}

// The commands in-process, through the whole command line.
class ZwregionCommands : public ::testing::Test {
protected:
    // Runs a command line as main would get it, with the program name put in front. Both streams
    // are emptied first, so the checks after a call see the output of that call alone; text needed
    // later must be copied before the next Run. Temporary strings passed by c_str() live until the
    // call has returned.
    int Run(std::initializer_list<const char*> args) {
        std::vector<const char*> argv{"zwregion"};
        argv.insert(argv.end(), args);
        out.str("");
        err.str("");
        return RunZwregion(int(argv.size()), argv.data(), out, err);
    }

    // The test framework builds a new fixture for each test, so each one starts with its own
    // folder and file names may repeat between tests.
    TempDir dir;
    std::ostringstream out, err;
};

// These command lines are wrong in themselves, so they end with the usage code before the names a
// and b matter. Help that was asked for is a success and goes to standard output.
TEST_F(ZwregionCommands, Usage) {
    EXPECT_EQ(Run({}), kExitUsage);
    EXPECT_EQ(Run({"frobnicate"}), kExitUsage);
    EXPECT_EQ(Run({"dump"}), kExitUsage);
    EXPECT_EQ(Run({"convert", "a", "b"}), kExitUsage);
    EXPECT_EQ(Run({"convert", "a", "b", "--version", "9"}), kExitUsage);
    EXPECT_EQ(Run({"from-json", "a", "b", "--version", "x"}), kExitUsage);
    EXPECT_EQ(Run({"check", "a", "b"}), kExitUsage);
    EXPECT_EQ(Run({"--help"}), kExitOk);
    EXPECT_NE(out.str().find("from-json"), std::string::npos);
}

TEST_F(ZwregionCommands, DumpConvertFromJsonCheck) {
    const std::string sample = ZW_SAMPLES_DIR "/region.clt";
    EXPECT_EQ(Run({"dump", sample.c_str()}), kExitOk) << err.str();
    EXPECT_NE(out.str().find("34 regions"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("长安城"), std::string::npos);

    EXPECT_EQ(Run({"dump", "--json", sample.c_str()}), kExitOk);
    const std::string json = out.str();
    // parse throws when more text follows the first value, so getting past it proves that the
    // output is a single object.
    const RegionJson parsed = RegionJson::parse(json); // exactly one object
    EXPECT_EQ(parsed["ok"], true);
    const std::string jsonPath = dir.File("sample.json");
    WriteBytes(jsonPath, json);

    const std::string converted = dir.File("v8.clt"), fromJson = dir.File("json.clt");
    // In the file's own version convert keeps the file as it is; --reformat writes the
    // normal form, as from-json does.
    EXPECT_EQ(Run({"convert", sample.c_str(), converted.c_str(), "--version", "8"}), kExitOk)
        << err.str();
    // Equal bytes, so comments, spacing and the way numbers are written have all come through
    // unchanged.
    EXPECT_EQ(ReadBytes(converted), ReadBytes(sample));
    EXPECT_EQ(Run({"convert", sample.c_str(), converted.c_str(), "--version", "8", "--reformat"}),
              kExitOk)
        << err.str();
    EXPECT_EQ(Run({"from-json", jsonPath.c_str(), fromJson.c_str(), "--version", "8"}), kExitOk)
        << err.str();
    // Two routes to the same normal form: straight from the file, and by way of JSON. Comparing
    // inside EXPECT_TRUE keeps a failure from printing both files in full.
    EXPECT_TRUE(ReadBytes(converted) == ReadBytes(fromJson));

    EXPECT_EQ(Run({"check", sample.c_str()}), kExitOk) << out.str();
    // Version 3 cannot hold the sample's header value.
    EXPECT_EQ(Run({"convert", sample.c_str(), converted.c_str(), "--version", "3"}), kExitFailed);
    EXPECT_NE(err.str().find("header value"), std::string::npos) << err.str();
}

TEST_F(ZwregionCommands, Failures) {
    const std::string bad = dir.File("bad.clt");
    // The second region promises 9 points and the file ends after one. The first region is
    // complete, but with 2 points it is too small to be an area.
    WriteUtf16(bad,
               u"version 2\r\n[region] a 0 2\r\n0 0 0\r\n1 1 1\r\n[region] a 0 9\r\n1 2 3\r\n");
    EXPECT_EQ(Run({"dump", bad.c_str()}), kExitFailed);
    EXPECT_NE(err.str().find("truncated record"), std::string::npos) << err.str();
    EXPECT_EQ(Run({"dump", "--json", bad.c_str()}), kExitFailed);
    const RegionJson j = RegionJson::parse(out.str());
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["line"], 5);
    EXPECT_EQ(j["document"]["regions"].size(), 1u);
    // check still examines what was read before the failure, so the small first region is listed
    // although the load failed.
    EXPECT_EQ(Run({"check", bad.c_str()}), kExitFailed);
    EXPECT_NE(out.str().find("fewer than 3 points"), std::string::npos) << out.str();

    const std::string jsonPath = dir.File("broken.json");
    // The file can be read but holds broken JSON, hence kExitFailed. A file that cannot be read at
    // all gives kExitUsage.
    WriteBytes(jsonPath, "{\"regions\": [");
    EXPECT_EQ(Run({"from-json", jsonPath.c_str(), dir.File("o.clt").c_str(), "--version", "2"}),
              kExitFailed);
    EXPECT_NE(err.str().find("parse error"), std::string::npos) << err.str();
    // The raw string needs the delimiter j because the name ends in a parenthesis followed by a
    // quote, which would close a plain one. The name holds quotes, a space and parentheses
    // together, and no way of writing it in a region file would read back the same.
    WriteBytes(jsonPath, R"j({"regions": [{"name": "a\"b\" (c)", "type": 0}]})j");
    EXPECT_EQ(Run({"from-json", jsonPath.c_str(), dir.File("o.clt").c_str(), "--version", "2",
                   "--allow-partial"}),
              kExitFailed);
    EXPECT_NE(err.str().find("name not writable"), std::string::npos) << err.str();
    // Neither failed run may leave an output file, not even with --allow-partial.
    EXPECT_FALSE(std::filesystem::exists(dir.File("o.clt")));
}

TEST_F(ZwregionCommands, CheckReportsEveryProblem) {
    const std::string file = dir.File("p.clt");
    WriteUtf16(file, u"version 2\r\n[region] a 0 3\r\n0 0 0\r\n9 q 0\r\n0 0 9\r\n"
                     u"[region] a 0 4\r\n0 0 0\r\n1 0 1\r\n1 0 0\r\n0 0 1\r\n");
    EXPECT_EQ(Run({"check", file.c_str()}), kExitFailed);
    // The problem starts with file, line and column in the form compilers use, so editors can jump
    // to the place.
    EXPECT_NE(out.str().find(file + ":4:3: region 0 \"a\": point 1 y:"), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("3 problems"), std::string::npos) << out.str();

    // The bounds add a fourth problem. Two points of region 0 lie outside 0 to 5, (9, 0) and (0,
    // 9), but the region is reported once, at the first of them.
    EXPECT_EQ(Run({"check", "--json", "--bounds", "0", "0", "5", "5", file.c_str()}), kExitFailed);
    const RegionJson j = RegionJson::parse(out.str());
    // ok tells whether the file loaded, not whether it has problems; the exit code and the list
    // tell that.
    EXPECT_EQ(j["ok"], true);
    const RegionJson& p = j["problems"];
    ASSERT_EQ(p.size(), 4u) << out.str();
    // The order is by record: the first two kinds belong to region 0, the last two to region 1.
    const char* kinds[] = {"unread number", "outside bounds", "self-intersection",
                           "duplicate name"};
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(p[i]["kind"], kinds[i]) << i;
    EXPECT_EQ(p[0]["line"], 4);
    EXPECT_EQ(p[0]["column"], 3);
    EXPECT_EQ(p[0]["point"], 1);
    EXPECT_EQ(p[1]["record"], "region");
    EXPECT_EQ(p[1]["index"], 0);
    EXPECT_EQ(p[1]["point"], 1);
    // A self-intersection belongs to the outline as a whole and has no line, so the key is there
    // with null.
    EXPECT_TRUE(p[2]["line"].is_null());

    // The command and the library agree, problem for problem.
    Region doc;
    ASSERT_TRUE(doc.Load(file.c_str()));
    RegionCheckOptions bounds;
    bounds.useBounds = true;
    // Just the maxima are set. The minima keep their defaults, where the command line above gives
    // 0 and 0.
    bounds.maxX = bounds.maxZ = 5;
    const std::vector<RegionProblem> direct = CheckDocument(doc, bounds);
    ASSERT_EQ(direct.size(), p.size());
    for (size_t i = 0; i < direct.size(); ++i)
        EXPECT_EQ(p[i]["message"], direct[i].text);
    // One bound short: the file name falls in the place of the fourth number.
    EXPECT_EQ(Run({"check", "--bounds", "0", "0", "5", file.c_str()}), kExitUsage);
}

TEST_F(ZwregionCommands, PathsInTheCodePage) {
    // UTF-8 on the command line, code page 936 inside the engine.
    std::filesystem::create_directory(dir.Path() / "区域");
    // The folder and the file both have Chinese names, so each part of the path has to be
    // converted, not just the last.
    const std::string target = (dir.Path() / "区域" / "地图.clt").string();
    EXPECT_EQ(Run({"convert", ZW_SAMPLES_DIR "/region.clt", target.c_str(), "--version", "8"}),
              kExitOk)
        << err.str();
    // Looks for the file under its UTF-8 name. Had the code page bytes reached the disk, the
    // command could have succeeded and still written a file with another name.
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(Run({"dump", target.c_str()}), kExitOk) << err.str();
    // Code page 936 has no emoji.
    const std::string emoji = dir.File("😀.clt");
    // The name cannot be converted, so the command must say so rather than write to a path with a
    // replacement character.
    EXPECT_EQ(Run({"convert", ZW_SAMPLES_DIR "/region.clt", emoji.c_str(), "--version", "8"}),
              kExitFailed);
    EXPECT_NE(err.str().find("code page"), std::string::npos) << err.str();
}

// A package holding the sample as maps\region.clt and a text that is no region file.
std::string MakeRegionPackage(const TempDir& dir, bool scrambled) {
    const std::string path = dir.File(scrambled ? "scrambled.pck" : "maps.pck");
    const std::string sample = ReadBytes(ZW_SAMPLES_DIR "/region.clt");
    VFilePackage pack;
    EXPECT_TRUE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, scrambled));
    EXPECT_TRUE(pack.AppendFile("maps\\region.clt", sample.data(), uint32_t(sample.size()), true));
    EXPECT_TRUE(pack.AppendFile("readme.txt", "hello", 5, false));
    // The package is closed here, before a command opens it again by its path.
    EXPECT_TRUE(pack.Close());
    return path;
}

TEST_F(ZwregionCommands, FilesInsidePackages) {
    const std::string pack = MakeRegionPackage(dir, false);
    // A file in a package is written as the package's path, a colon and the name inside. The name
    // differs here from the stored one in separator and case.
    const std::string member = pack + ":maps/REGION.clt"; // any separator, any case
    EXPECT_EQ(Run({"dump", member.c_str()}), kExitOk) << err.str();
    EXPECT_NE(out.str().find("34 regions"), std::string::npos) << out.str();
    EXPECT_EQ(Run({"check", member.c_str()}), kExitOk) << err.str();
    const std::string copy = dir.File("copy.clt");
    EXPECT_EQ(Run({"convert", member.c_str(), copy.c_str(), "--version", "8"}), kExitOk)
        << err.str();
    const std::string direct = dir.File("direct.clt");
    EXPECT_EQ(Run({"convert", ZW_SAMPLES_DIR "/region.clt", direct.c_str(), "--version", "8"}),
              kExitOk);
    EXPECT_EQ(ReadBytes(copy), ReadBytes(direct));
    // g_PackMan is shared by the whole process. A package left open by one command would still be
    // there for the next one, and for later tests.
    EXPECT_EQ(g_PackMan.GetPackageCount(), 0); // each command closes its package

    // Two files of one package in one command: the package is opened once for both.
    EXPECT_EQ(Run({"diff", member.c_str(), (pack + ":maps\\region.clt").c_str()}), kExitOk)
        << err.str();
    // The second member can be read but is no region file, and that is reported like a file that
    // cannot be opened. The package must be closed on this path too.
    EXPECT_EQ(Run({"diff", member.c_str(), (pack + ":readme.txt").c_str()}), kExitUsage);
    EXPECT_EQ(g_PackMan.GetPackageCount(), 0);

    const std::string scrambled = MakeRegionPackage(dir, true) + ":maps\\region.clt";
    EXPECT_EQ(Run({"dump", "--json", scrambled.c_str()}), kExitOk) << err.str();
    EXPECT_EQ(RegionJson::parse(out.str())["document"]["regions"].size(), 34u);
}

// A file that cannot be read at all: one message on standard error, nothing on standard
// output, exit 2, for every command.
TEST_F(ZwregionCommands, UnreadableFiles) {
    const std::string pack = MakeRegionPackage(dir, false);
    const std::string notRegion = dir.File("narrow.clt");
    // Plain bytes without the UTF-16 mark, so the file is no region file although its text looks
    // like one.
    WriteBytes(notRegion, "version 8\r\n");
    const std::string missing = dir.File("missing.clt");
    const std::string noMember = pack + ":maps\\other.clt";
    const std::string notInPack = pack + ":readme.txt";
    const std::string noPack = dir.File("none.pck") + ":region.clt";
    const std::string copy = dir.File("o.clt");
    // The five ways to fail: no file, a file of another kind, no such name in the package, a
    // member of another kind, and no package.
    for (const std::string& file : {missing, notRegion, noMember, notInPack, noPack}) {
        SCOPED_TRACE(file);
        const std::vector<std::vector<const char*>> commands = {
            {"dump", file.c_str()},
            {"dump", "--json", file.c_str()},
            {"check", file.c_str()},
            {"check", "--json", file.c_str()},
            {"convert", file.c_str(), copy.c_str(), "--version", "8"},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0]);
            // The same steps as Run, written out because Run takes an initializer list and the
            // commands here are vectors.
            std::vector<const char*> argv{"zwregion"};
            argv.insert(argv.end(), command.begin(), command.end());
            out.str("");
            err.str("");
            EXPECT_EQ(RunZwregion(int(argv.size()), argv.data(), out, err), kExitUsage);
            EXPECT_EQ(out.str(), "");
            const std::string message = err.str();
            // One newline means one message: no second error from an inner layer and no usage text
            // after it.
            EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(Run({"from-json", missing.c_str(), copy.c_str(), "--version", "8"}), kExitUsage);
}

TEST_F(ZwregionCommands, Locate) {
    const std::string file = dir.File("l.clt");
    // big is a square from -10 to 10 with area 20 * 20 = 400 and heights from 0 to 9. small one is
    // a triangle with area 4 * 4 / 2 = 8, flat at height 0, lying inside the square.
    WriteUtf16(file, u"version 2\r\n[region] big 1 4\r\n-10 0 -10\r\n10 9 -10\r\n10 0 10\r\n"
                     u"-10 0 10\r\n[region] \"small one\" 7 3\r\n0 0 0\r\n4 0 0\r\n0 0 4\r\n");
    EXPECT_EQ(Run({"locate", "1", "1", file.c_str()}), kExitOk) << err.str();
    // Both regions hold the point. The smaller one comes first although it is later in the file,
    // so the most specific answer leads.
    EXPECT_EQ(out.str(), "1 1: region 1 \"small one\": type 7, area 8\n"
                         "1 1: region 0 \"big\": type 1, area 400\n");
    // The point is a corner of the square, and a point on the border counts as inside.
    EXPECT_EQ(Run({"locate", "-10", "-10", file.c_str()}), kExitOk) << err.str();
    EXPECT_EQ(out.str(), "-10 -10: region 0 \"big\": type 1, area 400\n");
    // Finding no region is an answer and not an error, so the exit code stays kExitOk.
    EXPECT_EQ(Run({"locate", "50", "0", file.c_str()}), kExitOk);
    EXPECT_EQ(out.str(), "50 0: no region\n");
    // With a height the flat triangle at 0 drops out, while 5 lies within the square's 0 to 9.
    EXPECT_EQ(Run({"locate", "--y", "5", "1", "1", file.c_str()}), kExitOk);
    EXPECT_EQ(out.str(), "1 1: region 0 \"big\": type 1, area 400\n");

    const std::string points = dir.File("points.txt");
    // Comment lines and empty lines are skipped, a comma separates as well as a space, and both
    // line endings are accepted. Three points remain.
    WriteBytes(points, "# x z\n1 1\n\n50,0\r\n-10 10\n");
    EXPECT_EQ(Run({"locate", "--json", "--points", points.c_str(), file.c_str()}), kExitOk)
        << err.str();
    const RegionJson j = RegionJson::parse(out.str());
    ASSERT_EQ(j["points"].size(), 3u);
    EXPECT_EQ(j["points"][0]["regions"].size(), 2u);
    EXPECT_EQ(j["points"][0]["regions"][0]["name"], "small one");
    EXPECT_EQ(j["points"][0]["regions"][0]["type"], 7);
    EXPECT_EQ(j["points"][1]["regions"].size(), 0u);
    EXPECT_EQ(j["points"][2]["regions"][0]["index"], 0);
    // The points file gives x and z, so the height is null and not 0, which would be a height of
    // its own.
    EXPECT_TRUE(j["points"][2]["y"].is_null());

    WriteBytes(points, "1 1\n1 one\n");
    EXPECT_EQ(Run({"locate", "--points", points.c_str(), file.c_str()}), kExitUsage);
    EXPECT_NE(err.str().find(":2: expected two numbers"), std::string::npos) << err.str();
    // The first point was good, yet nothing is printed: the whole points file is read before any
    // answer goes out.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(Run({"locate", "1", file.c_str()}), kExitUsage);
    EXPECT_EQ(Run({"locate", "1", "x", file.c_str()}), kExitUsage);
    EXPECT_EQ(Run({"locate", "1", "1", dir.File("none.clt").c_str()}), kExitUsage);
}

TEST_F(ZwregionCommands, Diff) {
    const std::string sample = ZW_SAMPLES_DIR "/region.clt";
    EXPECT_EQ(Run({"diff", sample.c_str(), sample.c_str()}), kExitOk) << err.str();
    EXPECT_EQ(out.str(), "");
    // The same document written anew (other bytes, no comments) is equal too.
    const std::string rewritten = dir.File("rewritten.clt");
    EXPECT_EQ(Run({"convert", sample.c_str(), rewritten.c_str(), "--version", "8"}), kExitOk);
    EXPECT_EQ(Run({"diff", "--json", sample.c_str(), rewritten.c_str()}), kExitOk);
    EXPECT_EQ(RegionJson::parse(out.str())["equal"], true);

    const std::string a = dir.File("a.clt"), b = dir.File("b.clt");
    // Between the two files the version changes, the second point moves by 0.5 in z, a point is
    // inserted after it, valueB of the box changes and a guild building is added: five
    // differences.
    WriteUtf16(a, u"version 7\r\n1\r\n[region] 城 0 3\r\n0 0 0\r\n4 0 0\r\n0 0 4\r\n"
                  u"[trans] 1 1 1 0 0\r\n0 0 0\r\n1 1 1\r\n2 2 2\r\n");
    WriteUtf16(b, u"version 8\r\n1\r\n[region] 城 0 4\r\n0 0 0\r\n4 0 0.5\r\n2 0 2\r\n0 0 4\r\n"
                  u"[trans] 1 3 1 0 0\r\n0 0 0\r\n1 1 1\r\n2 2 2\r\n"
                  u"[GuildBuilding] 1 2 3\r\n0 0 0\r\n0 0 0\r\n0 0 0\r\n");
    EXPECT_EQ(Run({"diff", a.c_str(), b.c_str()}), kExitFailed) << err.str();
    // Points are matched as a sequence. The last point, (0, 0, 4), is recognised although its
    // index went from 2 to 3, so the new point shows as an insertion and not as a change of all
    // that follow.
    EXPECT_EQ(out.str(), "version: 7 -> 8\n"
                         "region \"城\": point 1 moved: (4, 0, 0) -> (4, 0, 0.5)\n"
                         "region \"城\": point 2 of B inserted: (2, 0, 2)\n"
                         "transport box 0: valueB: 1 -> 3\n"
                         "guild building 0: added (0 in B)\n");
    // The files are swapped, so each difference must turn round: "from" is now 8, and what was
    // added or inserted is removed.
    EXPECT_EQ(Run({"diff", "--json", b.c_str(), a.c_str()}), kExitFailed);
    const RegionJson j = RegionJson::parse(out.str());
    EXPECT_EQ(j["equal"], false);
    const RegionJson& d = j["differences"];
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0]["field"], "version");
    EXPECT_EQ(d[0]["from"], 8);
    EXPECT_EQ(d[2]["change"], "removed");
    EXPECT_EQ(d[2]["pointA"], 2);
    // The removed point has an index in the first file, 2, and none in the second.
    EXPECT_TRUE(d[2]["pointB"].is_null());
    EXPECT_EQ(d[2]["name"], "城");
    EXPECT_EQ(d[4]["record"], "guild building");
    EXPECT_EQ(d[4]["change"], "removed");

    // Inside a package, and files that cannot be read.
    const std::string member = MakeRegionPackage(dir, false) + ":maps\\region.clt";
    EXPECT_EQ(Run({"diff", member.c_str(), sample.c_str()}), kExitOk) << err.str();
    const std::string other = MakeRegionPackage(dir, true) + ":maps\\region.clt";
    // The two packages store the file differently, but the documents in them are equal.
    EXPECT_EQ(Run({"diff", member.c_str(), other.c_str()}), kExitOk) << err.str();
    EXPECT_EQ(Run({"diff", member.c_str(), a.c_str()}), kExitFailed);
    EXPECT_EQ(Run({"diff", a.c_str(), dir.File("none.clt").c_str()}), kExitUsage);
    EXPECT_EQ(out.str(), "");
    const std::string truncated = dir.File("t.clt");
    WriteUtf16(truncated, u"version 2\r\n[region] a 0 9\r\n");
    // A file that loads in part is refused here, while dump gives kExitFailed for it. kExitFailed
    // already means "different" for diff, so a failed load needs the other code.
    EXPECT_EQ(Run({"diff", truncated.c_str(), a.c_str()}), kExitUsage);
    EXPECT_NE(err.str().find("truncated record"), std::string::npos) << err.str();
}

// The built program: its exit codes and that --json prints exactly one object.
TEST(ZwregionProgram, ExitCodesAndOutput) {
    TempDir dir;
    // Runs the built program through the shell and returns its exit code, with both outputs sent
    // to files in the folder. The single quotes keep paths with spaces whole. Each run overwrites
    // the files, so read them before the next one.
    auto run = [&](const std::string& args) {
        const std::string cmd = std::string("'") + ZWREGION_PATH + "' " + args + " >'" +
                                dir.File("out") + "' 2>'" + dir.File("err") + "'";
        // std::system gives the wait status: the exit code in bits 8-15 after a normal exit.
        const int status = std::system(cmd.c_str());
        // An exit code of 2 arrives as 512, and 512 >> 8 is 2. A program ended by a signal has its
        // number in the low 7 bits, and a negative status means the shell was not started; both
        // give -1, which matches no expected code.
        return status >= 0 && (status & 0x7F) == 0 ? (status >> 8) & 0xFF : -1;
    };
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("dump --json '" ZW_SAMPLES_DIR "/region.clt'"), 0);
    const RegionJson j = RegionJson::parse(ReadBytes(dir.File("out")));
    EXPECT_EQ(j["document"]["regions"].size(), 34u);
    EXPECT_EQ(run("dump '" + dir.File("missing.clt") + "'"), 2);
    EXPECT_EQ(ReadBytes(dir.File("out")), "");
    EXPECT_NE(ReadBytes(dir.File("err")).find("cannot open"), std::string::npos);
    EXPECT_EQ(run("check '" ZW_SAMPLES_DIR "/region.clt'"), 0);
}

// What cannot be read is refused at once by every command that reads a file: a folder, a
// FIFO without a writer, a device, a missing file and one the user may not read (the run is
// as `nobody`) end with exit 2, "zwregion: FILE: cannot open: REASON" and nothing written.
TEST(ZwregionProgram, WhatCannotBeReadIsRefusedAtOnce) {
    TempDir dir;
    // Another user must be able to enter the folder, otherwise the run as nobody would be stopped
    // at the folder and not at the locked file.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    const std::string fifo = dir.File("fifo.clt"), device = dir.File("device.clt");
    const std::string locked = dir.File("locked.clt"), good = dir.File("good.clt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Creating a device needs the rights of root, as does changing the user further down. Without
    // them the test stops here.
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    std::filesystem::copy_file(ZW_SAMPLES_DIR "/region.clt", good);
    std::filesystem::copy_file(ZW_SAMPLES_DIR "/region.clt", locked);
    // Root may read a file whatever its permission bits say, so this input needs the run as
    // another user.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const struct {
        std::string path;
        const char* reason;
        bool asNobody;
    } inputs[] = {
        {dir.Path().string(), "Is a directory", false},
        {fifo, "not a regular file", false},
        {device, "not a regular file", false},
        {dir.File("missing.clt"), "No such file or directory", false},
        {locked, "Permission denied", true},
    };
    // A folder with the name of a package, for the last loop of the test.
    std::filesystem::create_directory(dir.File("folder.pck"));
    const std::string out = dir.File("written.clt");
    // F stands for the input.
    const char* const commands[] = {"dump F",
                                    "dump --json F",
                                    "check F",
                                    "check --json F",
                                    "convert --version 8 F OUT",
                                    "from-json --version 8 F OUT",
                                    "locate 0 0 F",
                                    "locate --points F GOOD",
                                    "diff F GOOD",
                                    "diff GOOD F",
                                    "edit F -o OUT --delete x"};
    for (const auto& input : inputs) {
        for (std::string command : commands) {
            // Replaces the first place where the word stands, in quotes for the shell, and does
            // nothing when the command lacks it. No command uses a placeholder twice.
            const auto put = [&command](const std::string& word, const std::string& path) {
                const size_t at = command.find(word);
                if (at != std::string::npos) command.replace(at, word.size(), "'" + path + "'");
            };
            put("GOOD", good);
            put("OUT", out);
            put("F", input.path);
            SCOPED_TRACE(command);
            // Opening a FIFO to read waits until someone opens it to write. Should a command do
            // that, timeout ends it after 20 seconds with a code other than 2, and the test fails
            // instead of hanging.
            const std::string cmd =
                std::string("timeout 20 ") +
                (input.asNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") +
                "'" ZWREGION_PATH "' " + command + " >'" + dir.File("out") + "' 2>'" +
                dir.File("err") + "'";
            const int status = std::system(cmd.c_str());
            EXPECT_EQ(status >= 0 && (status & 0x7F) == 0 ? (status >> 8) & 0xFF : -1, 2);
            const std::string err = ReadBytes(dir.File("err"));
            // The message names the input even when it is the second file of a diff or the points
            // file of locate, so the user knows which one to look at.
            EXPECT_NE(err.find("zwregion: " + input.path + ": cannot open: " + input.reason),
                      std::string::npos)
                << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_EQ(ReadBytes(dir.File("out")), "");
            // Checked after each command, so one that creates its output before it has opened the
            // input is caught by name.
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
    // A package that cannot be read, as the file's package.
    for (const std::string& pack : {dir.File("folder.pck"), dir.File("none.pck")}) {
        SCOPED_TRACE(pack);
        const std::string cmd =
            "'" ZWREGION_PATH "' dump '" + pack + ":region.clt' 2>'" + dir.File("err") + "'";
        EXPECT_EQ(std::system(cmd.c_str()) >> 8, 2);
        EXPECT_NE(
            ReadBytes(dir.File("err"))
                .find("zwregion: " + pack + ": cannot open: " +
                      (pack.find("folder") != std::string::npos ? "Is a directory"
                                                                : "No such file or directory")),
            std::string::npos)
            << ReadBytes(dir.File("err"));
    }
}

} // namespace

namespace {

// UTF-16 bytes (after the mark) as UTF-8, for comparing texts in messages.
std::string TextOf(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    return Utf16ToUtf8(text.data(), int(text.size()));
}

TEST_F(ZwregionCommands, EditKeepsTheFileButTheEditedRecords) {
    // Two regions are called a, so an operation by name has to reach both. The comments and the
    // mixed ways of writing numbers show whether untouched text is kept.
    const std::u16string file = u"// map\r\nversion 8\r\n0\r\n"
                                u"[region] a 0 3 // first\r\n1 2 3\r\n4 5 6\r\n7 8 9\r\n"
                                u"[region] \"b c\" 1 3\r\n1.5 2.5 3.5\r\n4 5 6\r\n7 8 9\r\n"
                                u"[region] a 2 3\r\n1 1 1\r\n2 2 2\r\n3 3 3\r\n";
    struct Case {
        std::vector<const char*> operations;
        int exit;
        const char* expected; // the text written, "" when nothing is
    };
    // Operations run from left to right on the result of the one before. --translate adds to x and
    // z: 10 and -1 turn "1 2 3" into "11 2 2", with the height unchanged. --move-point counts from
    // 0, so point 3 of a region with 3 points does not exist. Well-formed operations that cannot
    // be carried out give kExitFailed; a word for a number, or no operation, gives kExitUsage.
    const Case cases[] = {
        {{"--rename", "a", "z"},
         kExitOk,
         "// map\r\nversion 8\r\n0\r\n[region] z 0 3 // first\r\n1 2 3\r\n4 5 6\r\n7 8 "
         "9\r\n[region] \"b c\" 1 3\r\n1.5 2.5 3.5\r\n4 5 6\r\n7 8 9\r\n[region] z 2 3\r\n1 1 "
         "1\r\n2 2 2\r\n3 3 3\r\n"},
        {{"--set-type", "b c", "4", "--move-point", "b c", "0", "-1.25", "0", "3.5"},
         kExitOk,
         "// map\r\nversion 8\r\n0\r\n[region] a 0 3 // first\r\n1 2 3\r\n4 5 6\r\n7 8 "
         "9\r\n[region] \"b c\" 4 3\r\n-1.25 0.0 3.5\r\n4 5 6\r\n7 8 9\r\n[region] a 2 3\r\n1 1 "
         "1\r\n2 2 2\r\n3 3 3\r\n"},
        {{"--translate", "*", "10", "-1", "--delete", "b c"},
         kExitOk,
         "// map\r\nversion 8\r\n0\r\n[region] a 0 3 // first\r\n11 2 2\r\n14 5 5\r\n17 8 "
         "8\r\n[region] a 2 3\r\n11 1 0\r\n12 2 1\r\n13 3 2\r\n"},
        // In order: the region renamed first is no longer found by its old name.
        {{"--rename", "a", "z", "--delete", "a"}, kExitFailed, ""},
        {{"--rename", "none", "z"}, kExitFailed, ""},
        {{"--move-point", "a", "3", "0", "0", "0"}, kExitFailed, ""},
        {{"--translate", "a", "x", "1"}, kExitUsage, ""},
        {{}, kExitUsage, ""},
    };
    const std::string path = dir.File("edit.clt"), copy = dir.File("out.clt");
    for (const Case& c : cases) {
        // The last case has no operations, so there is no first element to name it by.
        SCOPED_TRACE(c.operations.empty() ? "none" : c.operations[0]);
        WriteUtf16(path, file);
        // Takes away the output of the case before, otherwise the check that a failed edit writes
        // nothing would find that old file.
        std::filesystem::remove(copy);
        std::vector<const char*> argv{"zwregion", "edit", path.c_str(), "-o", copy.c_str()};
        argv.insert(argv.end(), c.operations.begin(), c.operations.end());
        out.str("");
        err.str("");
        EXPECT_EQ(RunZwregion(int(argv.size()), argv.data(), out, err), c.exit) << err.str();
        if (c.exit != kExitOk) {
            EXPECT_FALSE(std::filesystem::exists(copy));
            continue;
        }
        // Compares the whole text and not just the edited record, so a change to any other line
        // shows up.
        EXPECT_EQ(TextOf(ReadBytes(copy)), c.expected);
        EXPECT_EQ(ReadBytes(path), Utf16Bytes(file)); // the input stays as it was
    }

    // Without -o the file itself is replaced; a file inside a package too.
    WriteUtf16(path, file);
    ASSERT_EQ(Run({"edit", path.c_str(), "--rename", "b c", "d"}), kExitOk) << err.str();
    // The name keeps the quotes of the one it replaces.
    EXPECT_NE(TextOf(ReadBytes(path)).find("[region] \"d\" 1 3\r\n1.5 2.5"), std::string::npos);
    // The same edit on a file in a package: the member is replaced inside it, and the package must
    // be closed afterwards.
    const std::string member = MakeRegionPackage(dir, false) + ":maps\\region.clt";
    ASSERT_EQ(Run({"edit", member.c_str(), "--rename", "长安城", "长安京"}), kExitOk) << err.str();
    EXPECT_EQ(g_PackMan.GetPackageCount(), 0);
    // Converting to the file's own version copies it unchanged, which brings the edited member out
    // of the package for comparison.
    ASSERT_EQ(Run({"convert", member.c_str(), copy.c_str(), "--version", "8"}), kExitOk);
    std::string sample = TextOf(ReadBytes(ZW_SAMPLES_DIR "/region.clt"));
    // The tabs on both sides make this match the whole name and not part of a longer one. The
    // edited file must equal the sample with just this one replacement.
    sample.replace(sample.find("\t长安城\t"), strlen("\t长安城\t"), "\t长安京\t");
    EXPECT_TRUE(TextOf(ReadBytes(copy)) == sample);
}

} // namespace

// Region::Save: the layout it writes, Save -> Load round trips for every version, refusals.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "region/regionformat.h"
#include "region/regionwriter.h"
#include "regiontestutil.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Names that need each writing form, and floats at the edges of the format.
void FillDocument(Region& doc, int version) {
    // Versions before 4 have no place for this value, and Save refuses a document where it is not
    // 0.
    doc.headerValue = version >= 4 ? -123456 : 0;
    // Blanks, separators, quotes, parentheses, comment openers, tags and line breaks: what a
    // reader could take for syntax if the name were written bare.
    const std::u16string names[] = {
        u"plain",      u"长安城 东市", u"",           u"a,b",          u"x;y",     u"tab\there",
        u"say \"hi\"", u"a)b c",       u"\"quoted",   u"(paren",       u"//slash", u"/*star",
        u"[trans]",    u"[region]",    u"version",    u"line\r\nfeed", u"a\"b",    u"(x)",
        u"/",          u"落霞村",      u"\U0001F600", u"x(y",          u"z)w",
    };
    // Counts up with the names, so the 23 regions get types -2 to 20 and a mix-up of two records
    // shows.
    int type = -2;
    for (const std::u16string& n : names)
        doc.AddRegion(MakeRegion(n, type++, {{1.5f, -2.25f, 3.0f}, {0.1f, 0.2f, 0.3f}}));
    // Largest, smallest normal and smallest denormal values, a negative zero and both infinities.
    // 16777217 is 2^24 + 1, which a float cannot hold, so the document really contains 16777216.
    // NaN is left out because it never equals itself; NotANumberStaysNotANumber covers it.
    doc.AddRegion(MakeRegion(u"extremes", 0,
                             {{FLT_MAX, -FLT_MAX, FLT_MIN},
                              {FLT_TRUE_MIN, -FLT_TRUE_MIN, -0.0f},
                              {kInf, -kInf, 0.0f},
                              {1e-40f, 16777217.0f, 3.14159274f},
                              {123456.789f, -0.000123f, 1e30f}}));
    // A count of 0 with no point lines after it.
    doc.AddRegion(MakeRegion(u"no points", 1, {}));
    if (version < 2) return;
    // A field departs from its default (1, 1, 0, 0) only from the version that stores it, since
    // Save refuses anything the version would lose. Version 5, for example, gets 7, -8, 0, 0.
    const int b = version >= 3 ? 7 : 1, c = version >= 5 ? -8 : 1;
    const int d = version >= 6 ? 9 : 0, e = version >= 7 ? INT32_MIN : 0;
    for (int i = 0; i < 3; ++i)
        doc.AddTransportBox(MakeBox(INT32_MAX - i, b, c, d, e, {1, 2, 3}, {0.5f, -FLT_MAX, 4},
                                    {FLT_TRUE_MIN, 7, -0.0f}));
    GuildBuilding* g = new GuildBuilding{-1, 0, 1, {9, 8, 7}, {6, 5, 4}, {3e-38f, 2, 1}};
    doc.AddGuildBuilding(g);
}

// The writer's numbers and layout the straightforward way, as the reference the fast writer
// must give byte for byte: a float with the fewest of 0 to 4 decimals that reads back
// (std::nearbyint, a float division), else std::to_chars' shortest form.
std::string ReferenceFloat(float v) {
    static const float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f};
    const float magnitude = std::fabs(v);
    char text[64];
    // Infinity and NaN fail the magnitude test at once and go to to_chars, like everything from a
    // million up. Example: -2.25 gives 2 with no decimals, then 22.5 rounds to the even 22 and 2.2
    // does not match, then 225 / 100 does, so the text is -2.25.
    for (int k = 0; magnitude < 1e6f && k < 5; ++k) {
        const double scaled = std::nearbyint(double(magnitude) * double(kPowers[k]));
        // Beyond 2^24 a float no longer holds every integer, so the division below would not start
        // from the exact digits. 838861.25 stops here at two decimals, where it scales to
        // 83886125.
        if (scaled >= double(1 << 24)) break;
        // Both operands are exact floats, so the quotient is the float nearest to the decimal, the
        // same one a correct reader gets from the text.
        if (float(scaled) / kPowers[k] != magnitude) continue;
        // The sign comes from signbit, not from a comparison with zero, so that -0.0f is written
        // as -0 and keeps its sign on loading.
        std::snprintf(text, sizeof text, "%s%.*f", std::signbit(v) ? "-" : "", k,
                      scaled / double(kPowers[k]));
        return text;
    }
    // to_chars writes no terminating zero, so the returned end pointer bounds the string.
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// Collects ASCII in out and moves it to the wide text only at a flush. Nothing may go straight
// into text while out holds something, or the pieces would change places.
std::u16string ReferenceNormalForm(const Region& doc, int version) {
    std::string out = "version\t" + std::to_string(version) + "\r\n";
    if (version >= 4) out += std::to_string(doc.headerValue) + "\r\n";
    std::u16string text;
    auto flush = [&] {
        for (char c : out)
            text += char16_t(static_cast<unsigned char>(c));
        out.clear();
    };
    auto point = [&](const Vector3& p) {
        out +=
            ReferenceFloat(p.x) + "\t" + ReferenceFloat(p.y) + "\t" + ReferenceFloat(p.z) + "\r\n";
    };
    for (const Region* r : doc.allRegions) {
        if (version >= 2) out += "[region]\t";
        // The tag has to reach the text before the name is added to it directly.
        flush();
        const std::u16string name = Wide(r->name);
        // The form is asked of the code under test, so a wrong choice of form would not show here,
        // only wrong bytes around the name.
        const RegionNameForm form = ChooseRegionNameForm(r->name); // its own tests elsewhere
        text += form == RegionNameForm::Plain           ? name
                : form == RegionNameForm::Parenthesized ? u"(" + name + u")"
                                                        : u"\"" + name + u"\"";
        out += "\t" + std::to_string(r->type) + "\t" + std::to_string(r->points.size()) + "\r\n";
        for (const Vector3& p : r->points)
            point(p);
    }
    for (const TransportBox* b : doc.transportBoxes) {
        out += "[trans]\t" + std::to_string(b->valueA);
        // Field i is written from version from[i] on: version 5 writes valueB and valueC, version
        // 7 all four. The box index is not written at all, which is why it has to equal the
        // position.
        const int32_t later[4] = {b->valueB, b->valueC, b->valueD, b->valueE};
        const int from[4] = {3, 5, 6, 7};
        for (int i = 0; i < 4; ++i)
            if (version >= from[i]) out += "\t" + std::to_string(later[i]);
        out += "\r\n";
        // The file order is B, C, A, not the order of the names.
        point(b->vectorB);
        point(b->vectorC);
        point(b->vectorA);
    }
    for (const GuildBuilding* g : doc.guildBuildings) {
        out += "[GuildBuilding]\t" + std::to_string(g->valueA) + "\t" + std::to_string(g->valueB) +
               "\t" + std::to_string(g->valueC) + "\r\n";
        point(g->vectorA);
        point(g->vectorB);
        point(g->vectorC);
    }
    // Without this last flush everything after the last region name would be missing.
    flush();
    return text;
}

class RegionSave : public ::testing::Test {
protected:
    TempDir dir;
};

// FillDocument keeps to what each version can store, so every save must succeed and nothing may be
// lost on the way back. No temporary file may remain beside the result.
TEST_F(RegionSave, RoundTripEveryVersion) {
    for (int version = 1; version <= 8; ++version) {
        SCOPED_TRACE(version);
        Region doc;
        FillDocument(doc, version);
        const std::string path = dir.File("out.clt");
        ASSERT_TRUE(doc.Save(path.c_str(), version)) << doc.GetLastErrorText();
        EXPECT_EQ(doc.GetLastError(), RegionError::None);
        Region back;
        ASSERT_TRUE(back.Load(path.c_str())) << back.GetLastErrorText();
        EXPECT_EQ(back.GetFileVersion(), version);
        ExpectSameDocument(doc, back);
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
}

TEST_F(RegionSave, RandomFloatsReadBackExactly) {
    std::mt19937 random(11);
    Region doc;
    Region* r = MakeRegion(u"random", 0, {});
    std::uniform_real_distribution<float> coordinate(-3000.0f, 3000.0f);
    const float scales[] = {1, 10, 100, 1000, 10000, 100000};
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach denormals, infinities and huge exponents, which a distribution
        // over a range would hardly give. The casts cut the generator's result to 32 bits, as its
        // type may be wider.
        const uint32_t bits[3] = {uint32_t(random()), uint32_t(random()), uint32_t(random())};
        Vector3 p;
        std::memcpy(&p, bits, sizeof p);
        // NaN is dropped because the documents are compared by value afterwards.
        if (!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z)) r->points.push_back(p);
        // Values with a few decimals, as region files usually hold.
        const float s = scales[i % 6];
        r->points.push_back({std::round(coordinate(random) * s) / s,
                             std::round(coordinate(random) * s) / s, float(i) / s});
    }
    doc.AddRegion(r);
    const std::string path = dir.File("random.clt");
    ASSERT_TRUE(doc.Save(path.c_str(), 8)) << doc.GetLastErrorText();
    Region back;
    ASSERT_TRUE(back.Load(path.c_str())) << back.GetLastErrorText();
    ExpectSameDocument(doc, back);
}

// The normal form is the reference writer's, byte for byte: every version of the edge cases,
// the sample, and floats of every kind (few decimals, ties of the rounding, any bits).
TEST_F(RegionSave, NormalFormIsTheReferenceBytes) {
    const std::string path = dir.File("normal.clt");
    // An ASSERT inside the lambda leaves only the lambda, so the test goes on with the next
    // document after a failed save.
    auto expectReference = [&](const Region& doc, int version) {
        ASSERT_TRUE(doc.Save(path.c_str(), version, RegionSaveForm::Normal))
            << doc.GetLastErrorText();
        // Comparing inside EXPECT_TRUE keeps two very long texts out of the failure message.
        EXPECT_TRUE(ReadBytes(path) == Utf16Bytes(ReferenceNormalForm(doc, version)));
    };
    for (int version = 1; version <= 8; ++version) {
        SCOPED_TRACE(version);
        Region doc;
        FillDocument(doc, version);
        expectReference(doc, version);
    }
    Region sample;
    ASSERT_TRUE(sample.Load(ZW_SAMPLES_DIR "/region.clt"));
    expectReference(sample, 8);

    std::mt19937 random(23);
    Region doc;
    // Ties where the rounding rule shows in the bytes. 131072.125 at two decimals scales to
    // 13107212.5; half to even gives 131072.12, half away from zero would give 131072.13, and both
    // read back as the same float. Only a byte comparison can tell them apart.
    Region* r = MakeRegion(u"floats", 0, {{131072.125f, -131072.125f, 838861.25f}});
    std::uniform_real_distribution<float> coordinate(-200000.0f, 200000.0f);
    const float scales[] = {1, 10, 100, 1000, 10000};
    for (int i = 0; i < 20000; ++i) {
        const uint32_t bits[3] = {uint32_t(random()), uint32_t(random()), uint32_t(random())};
        Vector3 p;
        std::memcpy(&p, bits, sizeof p);
        // NaN patterns stay in here, since bytes are compared and not values.
        r->points.push_back(p);
        const float s = scales[i % 5];
        // Halves of the last decimal kept: the ties of the rounding to that many decimals.
        r->points.push_back({std::round(coordinate(random) * s) / s,
                             (std::round(coordinate(random) * s) + 0.5f) / s,
                             float(int32_t(random())) / s});
    }
    doc.AddRegion(r);
    doc.AddTransportBox(MakeBox(INT32_MIN, -1, 0, INT32_MAX, 5, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}));
    expectReference(doc, 8);
}

// A text of many pieces (regions cut between their points, boxes, buildings) comes out the
// same on any number of threads as on the calling thread alone, and as the reference writes
// it; a sink that stops ends the save on threads too.
TEST_F(RegionSave, ThreadsWriteTheBytesOfOneThread) {
    std::mt19937 random(5);
    Region doc;
    doc.headerValue = 17;
    std::uniform_real_distribution<float> coordinate(-3000.0f, 3000.0f);
    for (int i = 0; i < 1000; ++i) {
        // Every third name has a space and needs wrapping; the others vary in length, so records
        // do not line up with any fixed size.
        Region* r = MakeRegion(i % 3 ? u"r" + std::u16string(size_t(i % 9), u'x') : u"a b", i, {});
        // Every seventh region has 300 points, the others at most 39, so the text mixes long runs
        // of points with many short records.
        for (int j = i % 7 ? i % 40 : 300; j > 0; --j)
            r->points.push_back(
                {std::round(coordinate(random) * 10) / 10, coordinate(random), float(i)});
        doc.AddRegion(r);
    }
    for (int i = 0; i < 300; ++i)
        doc.AddTransportBox(
            MakeBox(i, 1, 2, 3, 4, {1, 2, 3}, {0.5f, coordinate(random), 4}, {7, 8, 9}));
    for (int i = 0; i < 300; ++i)
        doc.AddGuildBuilding(
            new GuildBuilding{i, -i, 1, {9, 8, 7}, {6, 5, coordinate(random)}, {3, 2, 1}});
    // Runs the writer with a sink that collects the bytes and returns false on call number
    // stopAfter. The piece of that call is still kept: with 3, three pieces are collected before
    // the writer is told to stop. SIZE_MAX never stops it.
    auto text = [&](int threads, size_t stopAfter) {
        std::string bytes;
        size_t pieces = 0;
        const bool ok = RegionWriteNormalText(
            doc, 8,
            [&](const void* data, size_t size) {
                bytes.append(static_cast<const char*>(data), size);
                return ++pieces < stopAfter;
            },
            threads);
        return std::make_pair(ok, bytes);
    };
    const auto one = text(1, SIZE_MAX);
    ASSERT_TRUE(one.first);
    // More than 2 MiB of text. A short document would make too few pieces for several threads to
    // have work at the same time.
    ASSERT_GT(one.second.size(), size_t(16) * 128 * 1024); // some sixteen pieces
    EXPECT_TRUE(one.second == Utf16Bytes(ReferenceNormalForm(doc, 8)));
    for (int threads : {0, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(text(threads, SIZE_MAX) == one);
        const auto stopped = text(threads, 3);
        EXPECT_FALSE(stopped.first);
        // A stopped save must leave a prefix of the full text, so pieces have to reach the sink in
        // file order however the threads finish.
        EXPECT_TRUE(one.second.compare(0, stopped.second.size(), stopped.second) == 0);
    }
}

// NaN needs its own test because equality fails on it. Only being NaN is checked, not its sign,
// and the 1 after it shows that the reader goes on correctly to the next field.
TEST_F(RegionSave, NotANumberStaysNotANumber) {
    Region doc;
    doc.AddRegion(MakeRegion(u"n", 0, {{std::nanf(""), -std::nanf(""), 1}}));
    const std::string path = dir.File("nan.clt");
    ASSERT_TRUE(doc.Save(path.c_str(), 2));
    Region back;
    ASSERT_TRUE(back.Load(path.c_str()));
    EXPECT_TRUE(std::isnan(back.allRegions[0]->points[0].x));
    EXPECT_TRUE(std::isnan(back.allRegions[0]->points[0].y));
    EXPECT_EQ(back.allRegions[0]->points[0].z, 1.0f);
}

// The expected text is spelt out by hand, so this test also holds if ReferenceNormalForm and the
// writer shared a mistake. The vector passed first, 7 8 9, comes last in the box, and valueE has
// to be 0 because version 6 does not store it.
TEST_F(RegionSave, WritesTheReadersLayout) {
    Region doc;
    doc.headerValue = 5;
    doc.AddRegion(MakeRegion(u"东 市", 1, {{0.1f, -2, 1e30f}}));
    doc.AddTransportBox(MakeBox(1, 2, 3, 4, 0, {7, 8, 9}, {1, 2, 3}, {4, 5, 6}));
    doc.guildBuildings.push_back(new GuildBuilding{1, 2, 3, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    const std::string path = dir.File("layout.clt");
    ASSERT_TRUE(doc.Save(path.c_str(), 6)) << doc.GetLastErrorText();
    EXPECT_EQ(ReadBytes(path), Utf16Bytes(u"version\t6\r\n"
                                          u"5\r\n"
                                          u"[region]\t\"东 市\"\t1\t1\r\n"
                                          u"0.1\t-2\t1e+30\r\n"
                                          u"[trans]\t1\t2\t3\t4\r\n"
                                          u"1\t2\t3\r\n"
                                          u"4\t5\t6\r\n"
                                          u"7\t8\t9\r\n"
                                          u"[GuildBuilding]\t1\t2\t3\r\n"
                                          u"1\t1\t1\r\n2\t2\t2\r\n3\t3\t3\r\n"));
}

TEST_F(RegionSave, SampleRoundTrip) {
    Region doc;
    ASSERT_TRUE(doc.Load(ZW_SAMPLES_DIR "/region.clt")) << doc.GetLastErrorText();
    const std::string path = dir.File("sample.clt");
    ASSERT_TRUE(doc.Save(path.c_str(), 8)) << doc.GetLastErrorText();
    Region back;
    ASSERT_TRUE(back.Load(path.c_str())) << back.GetLastErrorText();
    ExpectSameDocument(doc, back);
}

// Each refusal names its reason and leaves the existing file as it was.
TEST_F(RegionSave, Refusals) {
    struct Case {
        const char* what;
        int version;
        // A plain function pointer, so the lambdas below cannot capture anything.
        void (*build)(Region&);
        RegionError error;
    };
    // Each version case uses the last version that lacks the field and changes that one field from
    // its default, so no other value can cause the refusal. The name with quotes and parentheses
    // has no form left: its spaces rule out the plain one, and its own characters rule out both
    // wrappers.
    const Case cases[] = {
        {"version 0", 0, [](Region&) {}, RegionError::VersionOutOfRange},
        {"version 9", 9, [](Region&) {}, RegionError::VersionOutOfRange},
        {"header value before 4", 3, [](Region& d) { d.headerValue = 1; },
         RegionError::VersionCannotHold},
        {"box in version 1", 1,
         [](Region& d) { d.AddTransportBox(MakeBox(1, 1, 1, 0, 0, {}, {}, {})); },
         RegionError::VersionCannotHold},
        {"building in version 1", 1, [](Region& d) { d.AddGuildBuilding(new GuildBuilding{}); },
         RegionError::VersionCannotHold},
        {"valueB before 3", 2,
         [](Region& d) { d.AddTransportBox(MakeBox(1, 2, 1, 0, 0, {}, {}, {})); },
         RegionError::VersionCannotHold},
        {"valueC before 5", 4,
         [](Region& d) { d.AddTransportBox(MakeBox(1, 1, 0, 0, 0, {}, {}, {})); },
         RegionError::VersionCannotHold},
        {"valueD before 6", 5,
         [](Region& d) { d.AddTransportBox(MakeBox(1, 1, 1, 1, 0, {}, {}, {})); },
         RegionError::VersionCannotHold},
        {"valueE before 7", 6,
         [](Region& d) { d.AddTransportBox(MakeBox(1, 1, 1, 0, -1, {}, {}, {})); },
         RegionError::VersionCannotHold},
        {"zero in a name", 8,
         [](Region& d) { d.AddRegion(MakeRegion(std::u16string(u"a\0b", 3), 0, {})); },
         RegionError::NameNotWritable},
        {"name of 2048 characters", 8,
         [](Region& d) { d.AddRegion(MakeRegion(std::u16string(2048, u'n'), 0, {})); },
         RegionError::NameNotWritable},
        {"quote and parenthesis", 8,
         [](Region& d) { d.AddRegion(MakeRegion(u"a \"b\" (c)", 0, {})); },
         RegionError::NameNotWritable},
        {"box index not its position", 8,
         [](Region& d) {
             d.AddTransportBox(MakeBox(1, 1, 1, 0, 0, {}, {}, {}));
             // Changed after adding: the box stands at position 0 but claims index 3.
             d.transportBoxes[0]->index = 3;
         },
         RegionError::InconsistentDocument},
        {"empty entry", 8, [](Region& d) { d.allRegions.push_back(nullptr); },
         RegionError::InconsistentDocument},
    };
    const std::string path = dir.File("keep.clt");
    const std::string old = Utf16Bytes(u"version 2\r\n[region] old 0 0\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for every case, so that a save which damaged the file fails only its own
        // case.
        WriteBytes(path, old);
        Region doc;
        c.build(doc);
        EXPECT_FALSE(doc.Save(path.c_str(), c.version));
        EXPECT_EQ(doc.GetLastError(), c.error) << doc.GetLastErrorText();
        EXPECT_GT(std::strlen(doc.GetLastErrorText()), 0u);
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
}

// A name at the length limit, with a space that forces quotes. The box holds the defaults 1, 1, 0,
// 0 that version 2 does not store, so loading has to put them back for the documents to match.
TEST_F(RegionSave, LongestWritableNameAndDefaultsInOldVersions) {
    Region doc;
    doc.AddRegion(MakeRegion(std::u16string(2045, u'n') + u" x", 0, {})); // 2047 quoted
    doc.AddTransportBox(MakeBox(5, 1, 1, 0, 0, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}));
    const std::string path = dir.File("long.clt");
    ASSERT_TRUE(doc.Save(path.c_str(), 2)) << doc.GetLastErrorText();
    Region back;
    ASSERT_TRUE(back.Load(path.c_str())) << back.GetLastErrorText();
    ExpectSameDocument(doc, back);
}

TEST_F(RegionSave, CannotWrite) {
    Region doc;
    // Save must not create the missing folder but report the failure.
    const std::string path = dir.File("missing-folder/region.clt");
    EXPECT_FALSE(doc.Save(path.c_str(), 8));
    EXPECT_EQ(doc.GetLastError(), RegionError::CannotWrite);
    // A directory in the way of the rename.
    const std::string folder = dir.File("folder.clt");
    std::filesystem::create_directory(folder);
    // Something inside the folder, so the last check on it shows that the failed save did not
    // empty it or put a file in its place.
    std::filesystem::create_directory(folder + "/inside");
    EXPECT_FALSE(doc.Save(folder.c_str(), 8));
    EXPECT_EQ(doc.GetLastError(), RegionError::CannotWrite);
    // The save fails only at its end, so the temporary file has to be removed again.
    EXPECT_FALSE(std::filesystem::exists(folder + ".tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
    EXPECT_FALSE(doc.Save("", 8));
    EXPECT_EQ(doc.GetLastError(), RegionError::CannotWrite);
    EXPECT_FALSE(doc.Save(nullptr, 8));
    EXPECT_EQ(doc.GetLastError(), RegionError::CannotWrite);
}

// The old content is not a region file at all; saving over it must not depend on reading it.
TEST_F(RegionSave, ReplacesAnExistingFile) {
    const std::string path = dir.File("region.clt");
    WriteBytes(path, "old bytes");
    Region doc;
    doc.AddRegion(MakeRegion(u"new", 0, {{1, 2, 3}}));
    ASSERT_TRUE(doc.Save(path.c_str(), 1));
    Region back;
    ASSERT_TRUE(back.Load(path.c_str()));
    ExpectSameDocument(doc, back);
}

// Saving keeps what the user set up around the file: its group mode, the link that names it,
// a file of the writer's old temporary name; and leaves a read-only file alone.
TEST_F(RegionSave, KeepsModeLinksAndNeighbours) {
    namespace fs = std::filesystem;
    Region doc;
    doc.AddRegion(MakeRegion(u"new", 0, {{1, 2, 3}}));
    fs::create_directory(dir.Path() / "real");
    const std::string real = dir.File("real/region.clt");
    WriteBytes(real, "old bytes");
    // Set explicitly, so the umask plays no part. A newly created file would commonly get 0644, so
    // a save that replaced the file without carrying its mode over would fail the check below.
    fs::permissions(real, fs::perms(0664));
    const std::string link = dir.File("region.clt");
    // Renaming a new file onto the link would replace the link itself and leave the real file old,
    // so the save has to work on the link's target.
    fs::create_symlink(real, link);
    // The name a writer might pick for its own temporary file, already taken by someone else's.
    WriteBytes(dir.File("real/region.clt.tmp"), "mine");
    ASSERT_TRUE(doc.Save(link.c_str(), 1)) << doc.GetLastErrorText();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::status(real).permissions(), fs::perms(0664));
    EXPECT_EQ(ReadBytes(dir.File("real/region.clt.tmp")), "mine");
    Region back;
    ASSERT_TRUE(back.Load(link.c_str()));
    ExpectSameDocument(doc, back);

    // On POSIX a rename needs write permission on the folder, not on the file it replaces, so a
    // read-only file is kept only if the save tests for it.
    fs::permissions(real, fs::perms(0444));
    const std::string before = ReadBytes(real);
    // Makes the document differ from the file, so a save that went through would change the bytes.
    doc.AddRegion(MakeRegion(u"more", 0, {}));
    EXPECT_FALSE(doc.Save(link.c_str(), 1));
    EXPECT_EQ(doc.GetLastError(), RegionError::CannotWrite);
    EXPECT_NE(std::strstr(doc.GetLastErrorText(), "Permission denied"), nullptr)
        << doc.GetLastErrorText();
    EXPECT_EQ(ReadBytes(real), before);
    // Just the region file and the neighbour: neither the successful nor the refused save may
    // leave a file of its own behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "real"), {}), 2);
}

} // namespace

// Saving in the file's own version keeps the file's text: every file Load accepts saves back
// byte for byte without an edit; an edit changes only its record's bytes; inserted records
// follow the file's style; deleted ones go with their own comments; unparsable tokens keep
// their text until their field is edited, and their warnings go with the edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "region/regionsource.h"
#include "region/regiontext.h"
#include "regiontestutil.h"

namespace {

// CRLF lines: comments before "version", between fields and after records; odd spacing,
// separators ',' and ';', a quoted name, keys in capitals, and all three kinds.
const std::u16string kFile = u"// 注释\r\n"
                             u"version 8\r\n"
                             u"1024 // header\r\n"
                             u"\r\n"
                             u"// about A\r\n"
                             u"[region]  A  0 3   // trailing\r\n"
                             u"  1.50, 2.50; 3.50\r\n"
                             u"  /* mid */ 4.50 5.50 6.50\r\n"
                             u"  7.50 8.50 9.50\r\n"
                             u"\r\n"
                             u"[REGION] \"B c\" 1 3\r\n"
                             u"1 2 3\r\n"
                             u"4 5 6\r\n"
                             u"7 8 9\r\n"
                             u"\r\n"
                             u"[trans] 5 1 1 0 0\r\n"
                             u"1 2 3\r\n"
                             u"4 5 6\r\n"
                             u"7 8 9\r\n"
                             u"[GuildBuilding] 1 2 3\r\n"
                             u"1 1 1\r\n"
                             u"2 2 2\r\n"
                             u"3 3 3\r\n";

// UTF-16 bytes (after the mark) as UTF-8, for messages.
std::string Shown(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    return Utf16ToUtf8(text.data(), int(text.size()));
}

std::u16string Replaced(std::u16string text, const std::u16string& from, const std::u16string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::u16string::npos);
    if (at != std::u16string::npos) text.replace(at, from.size(), to);
    return text;
}

// The type lists of doc made again from its regions, after an edit.
void Relist(Region& doc) {
    doc.typeZeroRegions.clear();
    doc.typeOneRegions.clear();
    for (Region* r : doc.allRegions) {
        if (r->type == 0) doc.typeZeroRegions.push_back(r);
        if (r->type == 1) doc.typeOneRegions.push_back(r);
    }
}

class RegionPreserving : public ::testing::Test {
protected:
    // Loads text as a file; false with a failure when Load refuses it.
    bool Open(Region& doc, const std::u16string& text, bool bom = true) {
        WriteUtf16(in, text, bom);
        const bool ok = doc.Load(in.c_str());
        EXPECT_TRUE(ok) << doc.GetLastErrorText();
        return ok;
    }
    // Saves doc in its own version and checks that it reads back as doc; the bytes written.
    std::string SaveAndReload(const Region& doc) {
        EXPECT_TRUE(doc.Save(out.c_str(), doc.GetFileVersion())) << doc.GetLastErrorText();
        Region back;
        EXPECT_TRUE(back.Load(out.c_str())) << back.GetLastErrorText() << "\n"
                                            << Shown(ReadBytes(out));
        ExpectSameDocument(doc, back);
        return ReadBytes(out);
    }

    TempDir dir;
    const std::string in = dir.File("in.clt");
    const std::string out = dir.File("out.clt");
};

TEST_F(RegionPreserving, EveryAcceptedFileSavesBackByteForByte) {
    struct Case {
        const char* what;
        std::u16string text;
    };
    const Case cases[] = {
        {"comments everywhere, CRLF", kFile},
        {"LF lines", u"version 8\n1\n[region] a 0 1\n1 2 3\n[trans] 1 2 3 4 5\n1 2 3\n4 5 6\n7 8 "
                     u"9\n"},
        {"no line end at the end", u"version 2\n[region] a 0 1\n1 2 3"},
        {"odd spacing and separators",
         u"\t\tversion\t \t3 ,;\r\n   [region];;(a b);0,1  \r\n\t1.0000 ,2e1;-0\r\n"},
        {"block comments between fields",
         u"/* a\r\n b */ version /**/ 5 /* c */\r\n7 [region] /* d */ x /* e */ 2 /* f */ 1 /* "
         u"multi\r\nline */ 1 2 3 [trans] 1 2 3\r\n1 2 3 4 5 6 7 8 9"},
        {"parenthesised and quoted names", u"version 4\r\n0\r\n[region] (a \"b\") 0 0\r\n[region] "
                                           u"\"\" 0 0\r\n[region] \"//x\" 3 0\r\n"},
        {"version 1", u"version 1\r\n[trans] 0 1\r\n1 2 3\r\nname 2 0\r\n"},
        {"version 6", u"version 6\n-5\n[GuildBuilding] 1 2 3\n1 2 3\n4 5 6\n7 8 9\n[trans] 1 2 3 "
                      u"4\n1 2 3\n4 5 6\n7 8 9\n"},
        {"version 7", u"version 7 -1 [trans] 1 2 3 4 5 1 2 3 4 5 6 7 8 9"},
        {"unparsable and missing numbers", u"version 8\r\n1\r\n[region] a x7 1\r\nabc 2\r\n[trans] "
                                           u"5\r\n1\r\n4 5 6\r\n7 8 9\r\n"},
        {"text after the last record", u"version 2\r\n[region] a 0 0\r\n// the end\r\n\r\n"},
        {"only a header", u"version 8\r\n42"},
        {"the byte-order mark and a stray byte", u"version 2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Region doc;
        if (!Open(doc, c.text)) continue;
        std::string bytes = ReadBytes(in);
        if (std::string(c.what).find("stray") != std::string::npos) {
            bytes += 'x'; // an odd length: the last byte is not text, and stays
            WriteBytes(in, bytes);
            Region odd;
            ASSERT_TRUE(odd.Load(in.c_str()));
            EXPECT_EQ(SaveAndReload(odd), bytes);
            continue;
        }
        EXPECT_EQ(SaveAndReload(doc), bytes);
    }
    // The sample too, and every version of it the normal form can hold, read back unchanged.
    Region sample;
    ASSERT_TRUE(sample.Load(ZW_SAMPLES_DIR "/region.clt"));
    EXPECT_TRUE(SaveAndReload(sample) == ReadBytes(ZW_SAMPLES_DIR "/region.clt"));
    for (int version = 7; version <= 8; ++version) {
        SCOPED_TRACE(version);
        Region normal;
        ASSERT_TRUE(normal.Load(ZW_SAMPLES_DIR "/region.clt"));
        ASSERT_TRUE(normal.Save(in.c_str(), version, RegionSaveForm::Normal));
        Region again;
        ASSERT_TRUE(again.Load(in.c_str()));
        EXPECT_TRUE(SaveAndReload(again) == ReadBytes(in));
    }
}

// One edit of each kind: the text outside the record is unchanged, the record's own text
// changes only where its fields did.
TEST_F(RegionPreserving, AnEditChangesOnlyItsRecord) {
    struct Case {
        const char* what;
        void (*edit)(Region& doc);
        std::u16string expected;
    };
    const Case cases[] = {
        {"point moved", [](Region& d) { d.allRegions[0]->points[1].x = 4.25f; },
         Replaced(kFile, u"/* mid */ 4.50", u"/* mid */ 4.25")},
        {"point moved to a value the decimals cannot hold",
         [](Region& d) { d.allRegions[0]->points[2].z = 0.125f; },
         Replaced(kFile, u"8.50 9.50", u"8.50 0.125")},
        {"region renamed", [](Region& d) { d.allRegions[1]->name = VWString(u"长安"); },
         Replaced(kFile, u"\"B c\"", u"\"长安\"")},
        {"renamed to a name that needs quotes",
         [](Region& d) { d.allRegions[0]->name = VWString(u"a b"); },
         Replaced(kFile, u"  A  0", u"  \"a b\"  0")},
        {"type changed",
         [](Region& d) {
             d.allRegions[1]->type = 7;
             d.typeOneRegions.clear();
         },
         Replaced(kFile, u"\"B c\" 1 3", u"\"B c\" 7 3")},
        {"box field changed",
         [](Region& d) {
             d.transportBoxes[0]->valueD = 4;
             d.transportBoxes[0]->vectorA.y = -1.5f;
         },
         Replaced(Replaced(kFile, u"5 1 1 0 0", u"5 1 1 4 0"), u"7 8 9\r\n[Guild",
                  u"7 -1.5 9\r\n[Guild")},
        {"building changed", [](Region& d) { d.guildBuildings[0]->vectorB.z = 20; },
         Replaced(kFile, u"2 2 2", u"2 2 20")},
        {"header value changed", [](Region& d) { d.headerValue = 7; },
         Replaced(kFile, u"1024 //", u"7 //")},
        {"point inserted",
         [](Region& d) {
             VVector<Vector3>& p = d.allRegions[0]->points;
             p.insert(p.begin() + 1, {0.5f, 0.25f, 10});
         },
         Replaced(Replaced(kFile, u"A  0 3", u"A  0 4"), u"3.50\r\n",
                  u"3.50\r\n  0.50, 0.25, 10.00\r\n")},
        {"point deleted",
         [](Region& d) {
             VVector<Vector3>& p = d.allRegions[1]->points;
             p.erase(p.begin() + 1);
         },
         Replaced(Replaced(kFile, u"\"B c\" 1 3", u"\"B c\" 1 2"),
                  u"1 2 3\r\n4 5 6\r\n7 8 9\r\n\r\n[trans]", u"1 2 3\r\n7 8 9\r\n\r\n[trans]")},
        {"region deleted with its comment",
         [](Region& d) {
             delete d.allRegions[0];
             d.allRegions.erase(d.allRegions.begin());
             d.typeZeroRegions.clear();
         },
         Replaced(kFile,
                  u"// about A\r\n[region]  A  0 3   // trailing\r\n  1.50, 2.50; 3.50\r\n  /* mid "
                  u"*/ 4.50 5.50 6.50\r\n  7.50 8.50 9.50\r\n\r\n",
                  u"")},
        {"last record deleted",
         [](Region& d) {
             delete d.guildBuildings[0];
             d.guildBuildings.clear();
         },
         Replaced(kFile, u"[GuildBuilding] 1 2 3\r\n1 1 1\r\n2 2 2\r\n3 3 3\r\n", u"")},
        {"region inserted in the style of the one before",
         [](Region& d) {
             Region* r = MakeRegion(u"N", 2, {{1, 2, 3}, {4, 5.5f, 6}});
             d.allRegions.insert(d.allRegions.begin() + 1, r);
         },
         Replaced(kFile, u"9.50\r\n\r\n",
                  u"9.50\r\n\r\n[region]  N  2  2\r\n  1.00, 2.00, 3.00\r\n  4.00, 5.50, "
                  u"6.00\r\n\r\n")},
        {"box appended after the last box",
         [](Region& d) {
             d.AddTransportBox(MakeBox(9, 1, 1, 0, 0, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}));
         },
         Replaced(kFile, u"7 8 9\r\n[Guild",
                  u"7 8 9\r\n[trans] 9 1 1 0 0\r\n4 5 6\r\n7 8 9\r\n1 2 3\r\n[Guild")},
        {"a copy of a box is a new box",
         [](Region& d) {
             d.transportBoxes.insert(d.transportBoxes.begin(),
                                     new TransportBox(*d.transportBoxes[0]));
             d.transportBoxes[0]->index = 0;
             d.transportBoxes[1]->index = 1;
         },
         Replaced(kFile, u"\r\n[trans] 5",
                  u"\r\n[trans] 5 1 1 0 0\r\n1 2 3\r\n4 5 6\r\n7 8 9\r\n[trans] 5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Region doc;
        if (!Open(doc, kFile)) continue;
        c.edit(doc);
        EXPECT_EQ(Shown(SaveAndReload(doc)), Shown(Utf16Bytes(c.expected)));
    }
}

// Values put back as they were read save the file as it was: the edits of an undo.
TEST_F(RegionPreserving, UndoneEditsSaveTheFileAsItWas) {
    Region doc;
    ASSERT_TRUE(Open(doc, kFile));
    Region& a = *doc.allRegions[0];
    const Vector3 point = a.points[1];
    const VWString name = a.name;
    TransportBox* box = doc.transportBoxes[0];
    const TransportBox values = *box;
    a.points[1].x = 99;
    a.name = VWString(u"other");
    box->valueA = -3;
    doc.transportBoxes.erase(doc.transportBoxes.begin()); // taken out, kept, put back
    SaveAndReload(doc);
    a.points[1] = point;
    a.name = name;
    *box = values;
    doc.transportBoxes.push_back(box);
    EXPECT_TRUE(SaveAndReload(doc) == Utf16Bytes(kFile));
}

TEST_F(RegionPreserving, UnparsableTokensKeepTheirTextUntilEdited) {
    const std::u16string text = u"version 8\r\n1\r\n[region] a 0 3\r\nabc 2 3\r\n4 5 6\r\n7 8 "
                                u"9\r\n[trans] 5\r\n1 2 3\r\n4 5 6\r\n7 8 9\r\n";
    Region doc;
    ASSERT_TRUE(Open(doc, text));
    // "abc" read as 0; valueB..valueE missing from their line, read as the 5 before them.
    ASSERT_EQ(doc.GetLoadWarnings().size(), 5u);
    EXPECT_EQ(RegionWarningsHolding(doc).size(), 5u);

    doc.allRegions[0]->points[1].x = 40; // another field: "abc" stays, so does its warning
    EXPECT_TRUE(SaveAndReload(doc) == Utf16Bytes(Replaced(text, u"4 5 6\r\n7 8 9\r\n[trans]",
                                                          u"40 5 6\r\n7 8 9\r\n[trans]")));
    std::vector<RegionWarning> holding = RegionWarningsHolding(doc);
    ASSERT_EQ(holding.size(), 5u);
    EXPECT_STREQ(holding[0].field, "x");

    // A region inserted before it: the warning follows its region.
    doc.allRegions.insert(doc.allRegions.begin(), MakeRegion(u"new", 3, {{1, 1, 1}}));
    holding = RegionWarningsHolding(doc);
    ASSERT_EQ(holding.size(), 5u);
    EXPECT_EQ(holding[0].record, 1);
    delete doc.allRegions[0];
    doc.allRegions.erase(doc.allRegions.begin());

    doc.allRegions[0]->points[0].x = 7; // the field itself: its token goes, its warning too
    doc.transportBoxes[0]->valueC = 2;  // the missing values are written out with the edit
    EXPECT_TRUE(SaveAndReload(doc) ==
                Utf16Bytes(Replaced(Replaced(Replaced(text, u"abc", u"7"), u"4 5 6\r\n7 8 9\r\n[",
                                             u"40 5 6\r\n7 8 9\r\n["),
                                    u"[trans] 5", u"[trans] 5 5 2 5 5")));
    holding = RegionWarningsHolding(doc);
    ASSERT_EQ(holding.size(), 3u);
    EXPECT_STREQ(holding[0].field, "valueB");

    // A record the text ends in, right after its key: its fields are written out with it.
    Region ending;
    ASSERT_TRUE(Open(ending, u"version 2\r\n[region]"));
    ending.allRegions[0]->name = VWString(u"named");
    EXPECT_TRUE(SaveAndReload(ending) == Utf16Bytes(u"version 2\r\n[region] named 0 0"));

    // A token put in place of a quoted one that the next token follows directly: the two are
    // kept apart.
    Region joined;
    ASSERT_TRUE(Open(joined, u"version 2\r\n[region] \"a b\"7 1\r\n(1)2 3\r\n"));
    joined.allRegions[0]->points[0].x = 5;
    joined.allRegions[0]->name = VWString(u"c");
    EXPECT_TRUE(SaveAndReload(joined) ==
                Utf16Bytes(u"version 2\r\n[region] \"c\" 7 1\r\n5 2 3\r\n"));

    // A deleted record takes its warnings along.
    delete doc.transportBoxes[0];
    doc.transportBoxes.clear();
    EXPECT_TRUE(RegionWarningsHolding(doc).empty());
}

// Records added after a record followed by a comment of several lines, or one whose last
// token is a quoted name left open (it runs to the end), read back as they were added.
TEST_F(RegionPreserving, RecordsAddedWhereTheTextIsUnusual) {
    const std::u16string texts[] = {
        u"version 2\r\n[region] a 0 0 /* x\r\n y */\r\n",
        u"version 2\r\n[region] \"a\" 0 1 1 2 (3",
        u"version 2\r\n[region] \"a", // its type and count missing at the end
        u"version 4\r\n0\r\n[trans] 1 2\r\n1 2 3\r\n4 5 6\r\n7",
        u"version 4",
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(Utf16ToUtf8(text.data(), int(text.size())));
        Region doc;
        ASSERT_TRUE(Open(doc, text));
        doc.AddRegion(MakeRegion(u"b", 0, {{1, 2, 3}}));
        SaveAndReload(doc);
        if (doc.allRegions.size() < 2) continue;
        doc.allRegions[0]->type = 5;
        doc.typeZeroRegions.erase(doc.typeZeroRegions.begin());
        SaveAndReload(doc);
    }
}

// Files the reader accepts though they are malformed: an edit of them still reads back as
// made. Where the text around an edit would read otherwise, its records are written in the
// normal form instead, and the text before and after them stays.
TEST_F(RegionPreserving, EditsOfMalformedFilesReadBackAsMade) {
    const std::u16string garbage(2050, u'\xFFDE'); // one token, too long for the reader
    struct Case {
        const char* what;
        std::u16string text;
        void (*edit)(Region& doc);
    };
    const auto retypeFirst = [](Region& d) {
        d.allRegions[0]->type = 7;
        Relist(d);
    };
    const auto everyKind = [](Region& d) {
        Region& r = *d.allRegions[0];
        r.name = VWString(u"new name");
        r.type = 7;
        if (!r.points.empty()) r.points[0].x = 12.5f;
        d.allRegions.insert(d.allRegions.begin() + 1, MakeRegion(u"added", 3, {{1, 2, 3}}));
        delete d.allRegions[d.allRegions.size() - 1];
        d.allRegions.erase(d.allRegions.end() - 1);
        Relist(d);
    };
    const Case cases[] = {
        // The new type went in before the garbage, which then ran into it.
        {"a type token too long, the count read from its rest",
         u"version 2\r\n[region] \"a b\" " + garbage, retypeFirst},
        {"the same between two records",
         u"version 2\r\n// kept\r\n[region] \"a b\" " + garbage + u"\r\n[region] c 0 0 // kept too",
         retypeFirst},
        {"version 1, a parenthesised name left open at the end",
         u"version 1\r\n(a b) 1 1\r\n0 0 0\r\nb 0 0\r\n(c d", everyKind},
        {"version 1, a quoted name left open at the end",
         u"version 1\r\na 1 1\r\n0 0 0\r\nb 0 0\r\n\"c d", everyKind},
        {"version 1, a quoted type left open at the end", u"version 1\r\na 0 1 1 2 3\r\nb \"0 x",
         everyKind},
        {"zero characters in names and numbers",
         std::u16string(
             u"version 2\r\n[region] \"a\0b\" 0 1\r\n1\0 2 3\r\n[region] (\0) 0 0\r\n[region] "
             u"c 0 0",
             71),
         everyKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Region doc;
        if (!Open(doc, c.text)) continue;
        c.edit(doc);
        const std::string saved = SaveAndReload(doc);
        if (c.text.find(u"// kept") != std::u16string::npos) {
            EXPECT_NE(saved.find(Utf16Bytes(u"// kept\r\n", false)), std::string::npos);
            EXPECT_NE(saved.find(Utf16Bytes(u"// kept too", false)), std::string::npos);
        }
    }
}

TEST_F(RegionPreserving, OtherVersionsAndReformatWriteTheNormalForm) {
    Region doc;
    ASSERT_TRUE(Open(doc, kFile));
    ASSERT_TRUE(doc.Save(out.c_str(), 8, RegionSaveForm::Normal));
    const std::string normal = ReadBytes(out);
    EXPECT_EQ(normal.find(Utf16Bytes(u"//", false)), std::string::npos);
    ASSERT_TRUE(doc.Save(out.c_str(), 7));
    EXPECT_EQ(ReadBytes(out).find(Utf16Bytes(u"//", false)), std::string::npos);
    // A document not read from a file has nothing to keep.
    Region fresh;
    fresh.AddRegion(MakeRegion(u"a", 0, {{1, 2, 3}}));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(fresh.SaveFileText(bytes));
    EXPECT_TRUE(doc.SaveFileText(bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Utf16Bytes(kFile));
}

} // namespace

// Region::Load against the reference reader of regionreference.h, which tokenizes one unit at
// a time and converts each number from a narrowed copy: over the sample in every version, a
// table of hand-written texts and thousands of generated ones (numbers in every spelling, odd
// separators, comments, quotes, CRLF, LF and CR, cut at random places, units replaced), the
// two agree on the records, the spans kept for saving, every failure with its line and text,
// and the warnings.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "regionreference.h"
#include "regiontestutil.h"

namespace {

using namespace std::string_literals;

// Each test hands its bytes to Compare, so what is checked is agreement between the two readers,
// not a fixed expected result. A text that both refuse in the same way passes just as well as one
// that both load.
class ReferenceTest : public ::testing::Test {
protected:
    // Loads bytes both ways; the difference, empty when they agree.
    std::string Compare(const std::string& bytes) {
        // One file name serves every call, so each call overwrites the bytes of the one before.
        const std::string path = dir_.File("r.clt");
        WriteBytes(path, bytes);
        Region doc;
        // The result of Load is dropped on purpose: a refusal is a valid outcome here, and the
        // comparison below has to run after it too.
        doc.Load(path.c_str());
        return ReferenceDifference(doc, ReadReference(bytes, path.c_str()));
    }

    TempDir dir_;
};

std::string U16(const std::u16string& text) {
    return Utf16Bytes(text);
}

// Widens unit by unit and decodes nothing, so only ASCII keeps its meaning. Text beyond ASCII has
// to come from u"" literals, as in Name and Comment.
std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Numbers as a hand might write them, and what only looks like one.
const char* const kNumbers[] = {
    "0",
    "-0",
    "+0",
    "1",
    "-1",
    "+7",
    "12.5",
    "-12.50",
    ".5",
    "-.5",
    "5.",
    "-5.",
    "0.1",
    "174.71",
    "-117.38",
    "2.372",
    "0.193",
    "1e3",
    "1E-3",
    "-2.5e+2",
    "1e",
    "1e+",
    "1e-x",
    "0x10",
    "0X1p4",
    "0x",
    "0x.8p1",
    "0xg",
    "-0x1.8p1",
    "inf",
    "-INF",
    "infinity",
    "Infinity",
    "nan",
    "NaN",
    "nan(123)",
    "nan(",
    "-nan",
    "infx",
    "nanx",
    "1e39",
    "-1e39",
    "1e-39",
    "1e-46",
    "1e-50",
    "3.4028235e38",
    "3.4028236e38",
    "16777216",
    "16777217",
    "16777218.5",
    "123456789",
    "1234567890",
    "0.000000001",
    "99999999999",
    "-99999999999",
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "4294967296",
    "00000000000000000000001",
    "1.00000000000000000000001",
    "1..2",
    "1.2.3",
    "--1",
    "+-1",
    "-+1",
    "-",
    "+",
    ".",
    "-.",
    "abc",
    "12abc",
    "1,5",
    "1;5",
    "x1",
    "0.5f",
    "1_000",
    "١٢",
    "１２",
};

// A generated file: the version, then records of every kind with their fields spelt at
// random, separated and commented at random.
class Generator {
public:
    // The seed alone fixes the sequence of files: the standard defines mt19937's output, and Pick
    // takes a remainder instead of using a library distribution, whose results may differ between
    // platforms.
    explicit Generator(uint32_t seed) : rng_(seed) {}

    // Clears the text but not the random state, so each call yields another file. A failing file
    // number is reached again only by generating the files and drawing the variants before it in
    // the same order.
    std::u16string File() {
        text_.clear();
        // Nine files in ten get a version from 1 to 8; the rest draw from -1 to 10, so versions
        // just outside the range turn up as well.
        const int version = Pick(10) == 0 ? int(Pick(12)) - 1 : 1 + int(Pick(8));
        if (Pick(4) == 0) Comment();
        Word(Pick(6) == 0 ? "VERSION" : "version");
        Separator(false);
        Word(std::to_string(version));
        // The number after the version belongs there from version 4 on. One file in twenty goes
        // against that: a later version lacks it, or an earlier one has it.
        if (version >= 4 ? Pick(20) != 0 : Pick(20) == 0) {
            Separator(Pick(2));
            Number(true);
        }
        const int records = int(Pick(10));
        for (int r = 0; r < records; ++r) {
            Separator(true);
            // Below version 2 there are no tags, so only kind 0 is drawn and the record starts
            // straight with its name. Otherwise four kinds in seven are regions, two are boxes and
            // one is a building.
            const uint32_t kind = version < 2 ? 0 : Pick(7);
            if (kind < 4) {
                if (version >= 2) Word(kind == 3 ? "[REGION]" : "[region]");
                Separator(false);
                Name();
                Separator(false);
                Number(true);
                Separator(false);
                const int points = int(Pick(5));
                // One count in ten may be off by one: for 3 points it is 2, 3 or 4, and for 0
                // points it can be -1. The points written below stay as drawn, so the readers meet
                // too few or too many.
                Word(Pick(10) == 0 ? std::to_string(points + int(Pick(3)) - 1)
                                   : std::to_string(points));
                for (int p = 0; p < points; ++p)
                    Fields(3, false);
            } else if (kind < 6) {
                Word(kind == 4 ? "[trans]" : "[Trans]");
                // The number of integers a box has in this version: 1 in version 2, 2 in versions
                // 3 and 4, 3 in 5, 4 in 6 and 5 from 7 on. One box in ten gets a random 1 to 5
                // instead.
                const int fields =
                    1 + (version >= 3) + (version >= 5) + (version >= 6) + (version >= 7);
                Fields(Pick(10) == 0 ? 1 + int(Pick(5)) : fields, true);
                for (int v = 0; v < 3; ++v)
                    Fields(3, false);
            } else {
                Word(Pick(2) ? "[GuildBuilding]" : "[guildbuilding]");
                Fields(3, true);
                for (int v = 0; v < 3; ++v)
                    Fields(3, false);
            }
            // No separator comes first, so the word usually sticks to the last number of the
            // record, as in 12.5stray.
            if (Pick(40) == 0) Word(Pick(2) ? "stray" : "[unknown]");
        }
        if (Pick(3) == 0) Comment();
        return text_;
    }

    // Gives 0 to n - 1, and 0 for n = 0. It is public so that GeneratedFiles can draw its cuts and
    // replacements from the same sequence.
    uint32_t Pick(uint32_t n) { return n ? uint32_t(rng_() % n) : 0; }

private:
    void Word(const std::string& s) { text_ += Ascii(s); }

    // Starts with a line break, so the integers of a box or building stand on the line below their
    // tag. Between fields a break replaces the usual separator once in forty times.
    void Fields(int n, bool integers) {
        Separator(true);
        for (int i = 0; i < n; ++i) {
            if (i) Separator(Pick(40) == 0);
            // The separator before the field is already written, so a gap leaves two separators
            // side by side, or a line with too few fields.
            if (Pick(60) == 0) continue; // a field missing from its line
            Number(integers);
        }
    }

    // The flag matters only for the plain half of the draws: -12345 becomes -1234 as an integer,
    // or -123 with random decimals otherwise. The odd spellings go into either kind of field.
    void Number(bool integer) {
        const uint32_t how = Pick(8);
        if (how < 4) {
            // A plain decimal of the editor's kind.
            const int whole = int(Pick(100000)) - 50000;
            Word(integer ? std::to_string(whole / 10)
                         : std::to_string(whole / 100) + "." + std::to_string(Pick(100)));
        } else if (how == 4) {
            Word(kNumbers[Pick(sizeof kNumbers / sizeof kNumbers[0])]);
        } else if (how == 5) {
            text_ += u'"';
            text_ += Ascii(Pick(2) ? " 5" : "\t-2.5");
            text_ += u'"';
        } else if (how == 6) {
            // Random digits, points, signs and exponents.
            const char parts[] = "0123456789.eE+-xXpP";
            const int n = 1 + int(Pick(14));
            // The first unit comes from the first twelve parts (digits, point, e), later ones from
            // all nineteen, so signs, x and p never lead.
            for (int i = 0; i < n; ++i)
                text_ += char16_t(parts[Pick(i ? 19 : 12)]);
        } else {
            text_ += char16_t(u'０' + Pick(10)); // a full-width digit
        }
    }

    void Name() {
        const uint32_t how = Pick(6);
        if (how == 0) {
            text_ += u"\"长安城 东市\"";
        } else if (how == 1) {
            text_ += u"(a b, c)";
        } else if (how == 2) {
            text_ += u"\"\"";
        } else {
            text_ += u"长安";
            text_ += char16_t(u'a' + Pick(26));
        }
    }

    // With lineBreak set, half the breaks are CRLF, a quarter LF, one in sixteen a lone CR and the
    // rest CRLF with a tab. Otherwise the record goes on, though a lone CR or a // comment can
    // still split it.
    void Separator(bool lineBreak) {
        const uint32_t how = Pick(16);
        if (lineBreak) {
            text_ += how < 8 ? u"\r\n" : how < 12 ? u"\n" : how < 13 ? u"\r" : u"\r\n\t";
            if (Pick(5) == 0) Comment();
            return;
        }
        static const char16_t* const kSeparators[] = {u" ",  u"\t",   u",",  u";",    u", ", u"\v",
                                                      u"\f", u"\x01", u"  ", u"\t\t", u"\r"};
        const uint32_t odd = Pick(40);
        text_ += how < 11 ? kSeparators[how] : u" ";
        if (odd == 0) text_ += u"/* c */ ";
        if (odd == 1) text_ += u"// to the end\r\n";
    }

    // The // form brings its own line end, without which it would swallow whatever is written
    // next. The second form spans lines, so it also tests the line counted for a later failure.
    void Comment() {
        const uint32_t how = Pick(4);
        if (how == 0)
            text_ += u"// 注释\r\n";
        else if (how == 1)
            text_ += u"/* 记录\r\n格式 */\r\n";
        else if (how == 2)
            text_ += u"/**/";
        else
            text_ += u"/* x */ ";
    }

    std::mt19937 rng_;
    std::u16string text_;
};

const char* const kTexts[] = {
    "version 8 0\r\n[region] \"a b\" 0 2\r\n1 2 3\r\n4,5;6\r\n"
    "[trans] 1 2 3 4 5\r\n1 1 1\r\n2 2 2\r\n3 3 3\r\n"
    "[GuildBuilding] 1 2 3 /* c */\r\n1 1 1\r\n2 2 2\r\n3 3 3 // end\r\n",
    "version 1\r\n(quoted name) 1 1\r\n0 0 0\r\n",
    "// lead\r\nversion 4\r\n7\r\n[trans] 9\r\n1 2\r\n3 4 5\r\n6 7 8\r\n",
    "version 8\n1024\n[region] a 0 3\n1 2\n3\n4 5 6 7\n",
    "version 8 0 [region] a 0 1 1 2 3 [region] b 1 1 /* x\r\n */ 4 5 6",
    "version 8 0\r\n[region] a 0 2\r\n1 2 3\r\n",
    "version 8 0\r\n[region] a 0 1\r\n1 2",
    "version 8 0\r\n[regions] a 0 1\r\n1 2 3\r\n",
    "version\r\n8",
    "version 9",
    "version 0",
    "no version here",
    "version 8 x\r\n",
    "version 3\r\n[GuildBuilding] 1 2 3\r\n4 5 6\r\n7 8 9\r\n1 2 3\r\n[trans] 1 2\r\n",
    "version 8 0\r\n[region] \"unterminated 0 1\r\n1 2 3\r\n",
    "version 8 0\r\n[region] a 0 1\r\n1 /* 2\r\n 3 */ 4 5\r\n",
};

TEST_F(ReferenceTest, SampleInEveryVersion) {
    const std::string sample = std::string(ZW_SAMPLES_DIR) + "/region.clt";
    EXPECT_EQ(Compare(ReadBytes(sample)), "");
    Region doc;
    ASSERT_TRUE(doc.Load(sample.c_str()));
    for (int v = Region::MIN_VERSION; v <= Region::MAX_VERSION; ++v) {
        SCOPED_TRACE(v);
        const std::string path = dir_.File("v" + std::to_string(v) + ".clt");
        // A version that refuses the document is skipped, not failed: here Save only supplies
        // texts for the readers.
        if (!doc.Save(path.c_str(), v, RegionSaveForm::Normal)) continue; // v1 holds no boxes
        EXPECT_EQ(Compare(ReadBytes(path)), "");
    }
}

TEST_F(ReferenceTest, HandWrittenTexts) {
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Compare(U16(Ascii(text))), "");
    }
    // Every spelling of a number in each kind of field.
    for (const char* n : kNumbers) {
        SCOPED_TRACE(n);
        const std::string s = n;
        // The spelling lands in the header value, the type, all three coordinates of a point, four
        // box integers and one place in each box vector. The point count stays 1, so the number
        // under test does not change how many lines belong to the region.
        EXPECT_EQ(
            Compare(U16(Ascii("version 8 " + s + "\r\n[region] r " + s + " 1\r\n" + s + " " + s +
                              " " + s + "\r\n[trans] " + s + " " + s + " 1 " + s + " " + s +
                              "\r\n" + s + " 1 1\r\n1 " + s + " 1\r\n1 1 " + s + "\r\n"))),
            "");
    }
    EXPECT_EQ(Compare(""), "");
    EXPECT_EQ(Compare("\xFF\xFE"), "");
    // A byte order mark followed by half a unit.
    EXPECT_EQ(Compare("\xFF\xFE\x41"), "");
    // The s suffix keeps the zeros inside the text; a plain literal would end at the first one.
    EXPECT_EQ(Compare(U16(u"version 8 0\r\n[region] a\0b 0 1\r\n1 2 \"3\0 4\"\r\n"s)), "");
    // Token lengths on both sides of the 2047 units that a name may have.
    EXPECT_EQ(Compare(U16(Ascii("version 8 0\r\n[region] " + std::string(2047, 'k') + " 0 1\r\n1 " +
                                std::string(2048, '7') + " 2\r\n"))),
              "");
    EXPECT_EQ(Compare(U16(Ascii("version 8 0\r\n" + std::string(2048, 'k')))), "");
}

// Generated files whole, then cut at a random place and with units replaced.
TEST_F(ReferenceTest, GeneratedFiles) {
    Generator gen(20270101);
    const char16_t replacements[] = {u'"', u'(', u')', u'/', u'*', u'\n', u'\r', u'\0',
                                     u'9', u'-', u'.', u'e', u',', u' ',  u'x'};
    int differing = 0;
    // The limit is tested between files, so the three variants of the last file can still raise
    // the count from four to seven.
    for (int i = 0; i < 1500 && differing < 5; ++i) {
        const std::u16string text = gen.File();
        std::vector<std::string> variants = {U16(text)};
        const std::string whole = variants[0];
        // Cuts bytes, not units, so half of the possible lengths end inside a unit. The result can
        // be empty or the whole file.
        variants.push_back(whole.substr(0, gen.Pick(uint32_t(whole.size()) + 1)));
        std::u16string changed = text;
        for (int k = 0; k < 3 && !changed.empty(); ++k)
            changed[gen.Pick(uint32_t(changed.size()))] =
                replacements[gen.Pick(sizeof replacements / sizeof replacements[0])];
        variants.push_back(U16(changed));
        for (const std::string& bytes : variants) {
            const std::string d = Compare(bytes);
            if (!d.empty()) {
                ++differing;
                // Skips the two bytes of the mark and drops an odd last byte: 7 bytes print as 2
                // units.
                ADD_FAILURE() << d << "\nfile " << i << ": "
                              << ::testing::PrintToString(std::u16string(
                                     reinterpret_cast<const char16_t*>(bytes.data() + 2),
                                     bytes.size() > 2 ? (bytes.size() - 2) / 2 : 0));
            }
        }
    }
}

} // namespace

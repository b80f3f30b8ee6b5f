// Hostile region files: a table of texts that lie about themselves (huge point counts, tokens
// of 2048 characters, unterminated quotes and comments, odd byte counts, a lone byte-order
// mark, numbers out of range), and every truncation of a small sound file. Load refuses each
// with a reason or reads it; it never crashes or reads out of bounds (the sanitizer build
// runs this too), keeps its lists consistent, and allocates no more than the text justifies.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "regiontestutil.h"
#include "tests/file/alloctrack.h"

namespace {

std::string U16(const std::string& ascii, bool bom = true) {
    return Utf16Bytes(std::u16string(ascii.begin(), ascii.end()), bom);
}

const std::string kPoint = "1 2 3\r\n";
const std::string kTrans = "[trans] 1 2 3 4 5\r\n1 1 1\r\n2 2 2\r\n3 3 3\r\n";
const std::string kGuild = "[GuildBuilding] 1 2 3\r\n1 1 1\r\n2 2 2\r\n3 3 3\r\n";

struct Hostile {
    std::string what;
    std::string bytes;
    std::optional<RegionError> expect; // empty: refused with any reason, or read
};

std::vector<Hostile> Table() {
    const std::string v8 = "version 8 0\r\n";
    const std::string longToken(2048, 'k');
    const std::string longestToken(2047, 'k');
    std::vector<Hostile> t = {
        {"empty file", "", RegionError::Empty},
        {"lone byte-order mark", "\xFF\xFE", std::nullopt},
        {"byte-order mark and an odd byte", "\xFF\xFE\x41", std::nullopt},
        {"one byte", "\xFF", std::nullopt},
        {"big-endian mark", "\xFE\xFF" + U16(v8, false), RegionError::NotUtf16},
        {"UTF-8 mark",
         "\xEF\xBB\xBF"
         "version 8",
         RegionError::NotUtf16},
        {"no mark", U16(v8, false), RegionError::NotUtf16},
        {"odd byte after the records", U16(v8 + kTrans) + "\x41", std::nullopt},
        {"odd byte inside a token", U16(v8).substr(0, 9), std::nullopt},
        {"version without number", U16("version\r\n[trans]"), RegionError::NoVersion},
        {"no version", U16(kTrans), RegionError::NoVersion},
        {"version 0", U16("version 0\r\n"), RegionError::VersionOutOfRange},
        {"version 9", U16("version 9\r\n"), RegionError::VersionOutOfRange},
        {"version -1", U16("version -1\r\n"), RegionError::VersionOutOfRange},
        {"version beyond 32 bits", U16("version 99999999999999999999\r\n"),
         RegionError::VersionOutOfRange},
        {"point count 2^31 - 1", U16(v8 + "[region] a 0 2147483647\r\n" + kPoint),
         RegionError::TruncatedRecord},
        {"point count 2^32", U16(v8 + "[region] a 0 4294967296\r\n" + kPoint), std::nullopt},
        {"point count beyond 64 bits", U16(v8 + "[region] a 0 999999999999999999999999\r\n"),
         std::nullopt},
        {"point count -1", U16(v8 + "[region] a 0 -1\r\n" + kTrans), std::nullopt},
        {"point count -2^31", U16(v8 + "[region] a 0 -2147483648\r\n"), std::nullopt},
        {"point count without digits", U16(v8 + "[region] a 0 many\r\n" + kPoint), std::nullopt},
        {"points cut short", U16(v8 + "[region] a 0 3\r\n" + kPoint + "4 5"),
         RegionError::TruncatedRecord},
        {"2048-character key", U16(v8 + longToken + "\r\n"), RegionError::TokenTooLong},
        {"2047-character key", U16(v8 + longestToken + "\r\n"), RegionError::UnknownRecordKey},
        {"2048-character name", U16(v8 + "[region] " + longToken + " 0 1\r\n" + kPoint),
         std::nullopt},
        {"2047-character name", U16(v8 + "[region] " + longestToken + " 0 1\r\n" + kPoint),
         RegionError::None},
        {"2048-character number", U16(v8 + "[region] a 0 1\r\n" + std::string(2048, '7') + " 1 1"),
         std::nullopt},
        {"very long line of separators", U16(v8 + std::string(100000, ',') + kTrans),
         RegionError::None},
        {"unterminated quote", U16(v8 + "[region] \"no end 0 1\r\n" + kPoint), std::nullopt},
        {"unterminated parenthesis", U16(v8 + "[region] (no end 0 1\r\n" + kPoint), std::nullopt},
        {"unterminated block comment", U16(v8 + "/* to the end\r\n" + kTrans), RegionError::None},
        {"block comment inside points", U16(v8 + "[region] a 0 2\r\n1 /* x */ 2 3\r\n4 5 /* 6\r\n"),
         std::nullopt},
        {"line comment at the end without line feed", U16(v8 + kTrans + "// end"),
         RegionError::None},
        {"lone slash at the end", U16(v8 + kTrans + "/"), std::nullopt},
        {"unknown key", U16(v8 + "[regions] a 0 1\r\n" + kPoint), RegionError::UnknownRecordKey},
        {"key in another case", U16(v8 + "[REGION] a 0 1\r\n" + kPoint), RegionError::None},
        {"transport box cut short", U16(v8 + "[trans] 1 2 3"), std::nullopt},
        {"guild building cut short", U16(v8 + "[GuildBuilding] 1 2"), std::nullopt},
        {"numbers out of range",
         U16(v8 + "[region] a 0 2\r\n1e99999 -1e99999 nan\r\ninf 0x1p-99999 -\r\n"), std::nullopt},
        {"integers out of range",
         U16(v8 + "[trans] 99999999999 -99999999999 + - 0x10\r\n1 1 1\r\n2 2 2\r\n3 3 3\r\n"),
         std::nullopt},
        {"zero characters", U16(v8 + "[region] a\0b 0 1\r\n" + kPoint), std::nullopt},
        {"carriage returns only",
         U16("version 8 0\r[region] a 0 1\r1 2 3\r" + kGuild.substr(0, 20)), std::nullopt},
        {"version 1 without keys", U16("version 1\r\nname 0 1\r\n" + kPoint), RegionError::None},
    };
    // Lone surrogates and characters beyond the basic plane in a name.
    std::string surrogates = U16(v8 + "[region] ");
    surrogates += std::string("\x00\xD8\x00\xDC\x3D\xD8\x00\xDE\x00\xDC", 10);
    surrogates += U16(" 0 1\r\n" + kPoint, false);
    t.push_back({"surrogates in a name", surrogates, std::nullopt});
    // Many records, each small: the lists grow, nothing else.
    std::string many = v8;
    for (int i = 0; i < 3000; ++i)
        many += "[region] r 1 1\r\n" + kPoint;
    t.push_back({"3000 regions", U16(many), RegionError::None});
    return t;
}

class HostileRegionTest : public ::testing::Test {
protected:
    // Loads `bytes` and checks what the document says; counts the input.
    void Try(const std::string& what, const std::string& bytes, std::optional<RegionError> expect) {
        SCOPED_TRACE(what);
        ++tried_;
        const std::string path = dir_.File("r" + std::to_string(tried_) + ".clt");
        WriteBytes(path, bytes);
        const uint64_t baseline = alloctrack::LiveBytes();
        alloctrack::ResetPeak();
        {
            Region doc;
            const bool ok = doc.Load(path.c_str());
            EXPECT_EQ(ok, doc.GetLastError() == RegionError::None);
            if (expect) {
                EXPECT_EQ(doc.GetLastError(), *expect) << doc.GetLastErrorText();
            }
            if (!ok) {
                EXPECT_STRNE(doc.GetLastErrorText(), "");
            }
            size_t typed = 0;
            for (Region* r : doc.allRegions) {
                ASSERT_NE(r, nullptr);
                typed += r->type == 0 || r->type == 1;
            }
            EXPECT_EQ(doc.typeZeroRegions.size() + doc.typeOneRegions.size(), typed);
            for (size_t i = 0; i < doc.transportBoxes.size(); ++i)
                EXPECT_EQ(doc.transportBoxes[i]->index, int32_t(i));
        }
        // The text is held twice (file image, script file); every point takes 12 bytes of
        // at least 12 bytes of text; the lists grow by half again.
        const uint64_t justified = (256u << 10) + 16ull * bytes.size();
        EXPECT_LE(alloctrack::PeakAbove(baseline), justified);
        EXPECT_EQ(alloctrack::LiveBytes(), baseline) << "the document kept memory";
        std::remove(path.c_str());
    }

    void Report(const char* table) {
        std::printf("[ hostile  ] %s: %d inputs tried\n", table, tried_);
        RecordProperty("inputs", tried_);
    }

    TempDir dir_;
    int tried_ = 0;
};

} // namespace

TEST_F(HostileRegionTest, TableOfHostileTexts) {
    for (const Hostile& h : Table())
        Try(h.what, h.bytes, h.expect);
    Report("hostile region texts");
}

// A small sound file cut at every byte: odd byte counts, records and tokens cut anywhere.
TEST_F(HostileRegionTest, EveryTruncation) {
    const std::string sound =
        U16("version 8 7\r\n// comment\r\n[region] \"a b\" 0 2\r\n1 2 3\r\n4,5;6\r\n"
            "[region] (c d) 1 1\r\n7 8 9\r\n/* block */" +
            kTrans + kGuild);
    for (size_t n = 0; n <= sound.size(); ++n)
        Try("cut to " + std::to_string(n), sound.substr(0, n),
            n == sound.size() ? std::optional<RegionError>(RegionError::None) : std::nullopt);
    Report("region truncations");
}

// Every character of a small file replaced by each separator and quote character in turn.
TEST_F(HostileRegionTest, EveryCharacterReplaced) {
    const std::string sound = U16("version 8 7\r\n[region] ab 0 1\r\n1 2 3\r\n" + kTrans);
    const char replacements[] = {'"', '(', ')', '/', '*', '\n', '\0', '9', '-'};
    for (size_t at = 2; at + 1 < sound.size(); at += 2)
        for (char c : replacements) {
            std::string bytes = sound;
            if (bytes[at] == c) continue;
            bytes[at] = c;
            Try("char " + std::to_string(at / 2) + " = " + std::to_string(int(c)), bytes,
                std::nullopt);
        }
    Report("region character replacements");
}

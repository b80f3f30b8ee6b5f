// Hostile packages, swept systematically from small sound ones: every truncation, every
// single-byte change of the entry table and the trailer, each header word set to extreme
// values, and a table of forged entries. Both package kinds must refuse each input with a
// message or read it correctly; they never crash or read out of bounds (the sanitizer build
// runs this too) and never allocate more than the file could justify.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "alloctrack.h"
#include "include/vfilepackage.h"
#include "include/vfilepackgame.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

// What a sound file of a base package holds, to compare with what a changed one reads.
struct Expected {
    std::string name;
    uint32_t offset;
    uint32_t length;
    uint32_t compressedLength;
    Bytes data;
};

struct Base {
    RawPackage pack;
    RawLayout layout;
    Bytes bytes;
    std::vector<Expected> files;
    bool scrambled = false;
};

// A raw file, a compressed one in a folder and a second compressed one whose entry is stored
// raw (L = 276); optionally scrambled.
Base MakeBase(bool sizeHeader, bool scrambled) {
    Base b;
    b.scrambled = scrambled;
    b.pack.sizeHeader = sizeHeader;
    b.pack.flags = scrambled ? PACK_FLAG_SCRAMBLED : 0;
    const std::string alpha = "alpha, the raw file";
    std::string same(3000, 's');
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + "\n";
    const std::string* datas[] = {&alpha, &same, &text};
    const char* names[] = {"a.txt", "dir\\z.bin", "dir\\sub\\t.txt"};
    for (int i = 0; i < 3; ++i) {
        RawFile f;
        f.name = names[i];
        const std::string& d = *datas[i];
        f.stored = i == 0 ? ToBytes(d) : Deflate(d.data(), d.size());
        f.length = uint32_t(d.size());
        f.rawEntry = i == 2;
        if (scrambled)
            VPackScramble(f.stored.data(), uint32_t(f.stored.size()), uint32_t(f.stored.size()));
        b.pack.files.push_back(f);
    }
    b.bytes = BuildPackage(b.pack, &b.layout);
    for (int i = 0; i < 3; ++i) {
        const RawFile& f = b.pack.files[i];
        b.files.push_back({f.name, f.offset, f.length, uint32_t(f.stored.size()),
                           Bytes(datas[i]->begin(), datas[i]->end())});
    }
    return b;
}

bool HasMark(const Bytes& bytes) {
    if (bytes.size() < PACK_TRAILER_SIZE) return true; // refused for its size, with a message
    const char* d = reinterpret_cast<const char*>(bytes.data() + bytes.size() - 280 + 16);
    const std::string description(d, strnlen(d, PACK_DESCRIPTION_SIZE));
    return description.find(PACK_DESCRIPTION_MARK) != std::string::npos;
}

class HostilePackageTest : public PackFixture {
protected:
    // A file that fails to inflate is saved as logs\bad.dat under the current directory.
    void SetUp() override {
        PackFixture::SetUp();
        cwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(cwd_);
        PackFixture::TearDown();
    }

    // Opens `bytes` as both package kinds and checks what they do; counts the input. Reading
    // (the editable kind read only, the game kind) must leave the package's folder exactly as
    // it was, and so must an editing open that changes nothing.
    void Try(const Bytes& bytes, const Base& base, const std::string& what) {
        SCOPED_TRACE(what);
        ++tried_;
        // A folder of its own, apart from the log and bad.dat; a new file each time, since
        // rewriting one in place makes the file system flush it.
        const fs::path folder = dir_ / "in";
        fs::create_directories(folder);
        const std::string path = (folder / ("h" + std::to_string(tried_) + ".pck")).string();
        WriteBytes(path, bytes);
        const FolderImage before = ImageOf(folder);
        // Open keeps a few hundred bytes per entry; a file read allocates at most its length,
        // which a zlib stream cannot make more than 1032 times its stored bytes.
        const uint64_t justified = (64u << 10) + 1100ull * bytes.size();
        TryKind<VFilePackage>(path, PACK_OPEN_READ_ONLY, bytes, base, justified);
        TryKind<VFilePackGame>(path, PACK_OPEN_EXISTING, bytes, base, justified);
        EXPECT_TRUE(ImageOf(folder) == before) << "reading the package changed its folder";
        TryKind<VFilePackage>(path, PACK_OPEN_EXISTING, bytes, base, justified);
        EXPECT_TRUE(ImageOf(folder) == before) << "an open that changed nothing changed the folder";
        std::error_code ec;
        for (const auto& [name, content] : ImageOf(folder))
            fs::remove(folder / name, ec);
    }

    // Every file of a folder by name, with its bytes.
    using FolderImage = std::map<std::string, Bytes>;
    static FolderImage ImageOf(const fs::path& folder) {
        FolderImage image;
        for (const fs::directory_entry& e : fs::directory_iterator(folder))
            image[e.path().filename().string()] =
                e.is_regular_file() ? ReadBytes(e.path()) : Bytes();
        return image;
    }

    void CheckRead(bool ok, const Expected* original, const Bytes& got, uint32_t length) {
        if (!ok || !original) return;
        EXPECT_EQ(length, original->length);
        EXPECT_TRUE(Bytes(got.begin(), got.begin() + length) == original->data)
            << "a file untouched by the change reads differently";
    }

    static const Expected* Original(const Base& base, const char* name, uint32_t offset,
                                    uint32_t length, uint32_t compressedLength) {
        for (const Expected& e : base.files)
            if (e.name == name && e.offset == offset && e.length == length &&
                e.compressedLength == compressedLength)
                return &e;
        return nullptr;
    }

    // The log only grows, so its size tells whether a line came (reading it all each time
    // would make the sweep quadratic).
    uint64_t LogSize() const {
        std::error_code ec;
        const uint64_t n = fs::file_size(dir_ / "logs" / "VF.log", ec);
        return ec ? 0 : n;
    }

    void CheckRefusal(bool ok, const Bytes& bytes, uint64_t logBefore) {
        if (ok) return;
        if (HasMark(bytes)) {
            EXPECT_GT(LogSize(), logBefore) << "refused without a message";
        }
    }

    void CheckAllocations(uint64_t baseline, uint64_t justified) {
        EXPECT_LE(alloctrack::PeakAbove(baseline), justified);
        EXPECT_LE(alloctrack::Largest(), justified);
        EXPECT_EQ(alloctrack::LiveBytes(), baseline) << "the package kept memory after Close";
    }

    // Whether a shared file's entry is entry e: the editable kind keeps one of its own.
    template <class Entry> static bool SameEntry(const Entry* shared, const Entry* e) {
        return shared->offset == e->offset && shared->length == e->length &&
               shared->compressedLength == e->compressedLength &&
               std::strcmp(shared->name, e->name) == 0;
    }
    // Entry i, or null for a removed slot: the editable kind copies it into *copy.
    static const VFilePackage::FILEENTRY* EntryAt(const VFilePackage& pack, int32_t i,
                                                  VFilePackage::FILEENTRY* copy) {
        return pack.GetEntry(i, copy) ? copy : nullptr;
    }
    static const VFilePackGame::FILEENTRY* EntryAt(const VFilePackGame& pack, int32_t i,
                                                   VFilePackGame::FILEENTRY*) {
        return pack.GetEntry(i);
    }
    static bool ReadEntry(VFilePackage& pack, const VFilePackage::FILEENTRY* e, void* buffer,
                          uint32_t* length) {
        return pack.ReadFile(*e, buffer, length);
    }
    static bool ReadEntry(VFilePackGame& pack, const VFilePackGame::FILEENTRY* e, void* buffer,
                          uint32_t* length) {
        return pack.ReadFile(e, buffer, length);
    }

    // Reads every entry of an open package by entry and as a shared file by its name; an entry
    // the change left as it was must read as its sound self.
    template <class Pack> void ReadEntries(Pack& pack, const Base& base) {
        for (int32_t i = 0; i < pack.GetEntryCount(); ++i) {
            typename Pack::FILEENTRY copy;
            const typename Pack::FILEENTRY* e = EntryAt(pack, i, &copy);
            // Only the editable kind has empty (removed) slots.
            if (!e) {
                EXPECT_TRUE((std::is_same_v<Pack, VFilePackage>)) << "no entry " << i;
                continue;
            }
            const Expected* original =
                Original(base, e->name, e->offset, e->length, e->compressedLength);
            if (e->length <= (16u << 20)) {
                Bytes buffer(e->length);
                uint32_t length = e->length;
                CheckRead(ReadEntry(pack, e, buffer.data(), &length), original, buffer, length);
            }
            uint8_t* data = nullptr;
            uint32_t length = 0;
            if (SHAREDFILE* f = pack.OpenSharedFile(e->name, &data, &length, i & 1)) {
                // The name may find another entry of the same name.
                if (SameEntry(static_cast<const typename Pack::FILEENTRY*>(f->entry), e))
                    CheckRead(true, original, Bytes(data, data + length), length);
                pack.CloseSharedFile(f);
            }
        }
    }

    // The editable kind is closed only when it opened, and its Close must succeed; the game
    // kind is closed either way (Close after a refused Open is allowed).
    static void CloseAfter(VFilePackage& pack, bool opened) {
        if (opened) {
            EXPECT_TRUE(pack.Close());
        }
    }
    static void CloseAfter(VFilePackGame& pack, bool) { pack.Close(); }

    // Opens the file as one package kind, checks the refusal or reads every entry, closes it,
    // and checks what the package allocated meanwhile.
    template <class Pack>
    void TryKind(const std::string& path, int mode, const Bytes& bytes, const Base& base,
                 uint64_t justified) {
        const uint64_t logBefore = LogSize();
        const uint64_t baseline = alloctrack::LiveBytes();
        alloctrack::ResetPeak();
        {
            Pack pack;
            const bool ok = pack.Open(path.c_str(), "", mode, base.scrambled);
            CheckRefusal(ok, bytes, logBefore);
            if (ok) ReadEntries(pack, base);
            CloseAfter(pack, ok);
        }
        CheckAllocations(baseline, justified);
    }

    void Report(const char* table) {
        std::printf("[ hostile  ] %s: %d inputs tried\n", table, tried_);
        RecordProperty("inputs", tried_);
    }

    int tried_ = 0;
    fs::path cwd_;
};

} // namespace

TEST_F(HostilePackageTest, TheBasesAreSound) {
    for (bool sizeHeader : {true, false})
        for (bool scrambled : {false, true}) {
            const Base b = MakeBase(sizeHeader, scrambled);
            WriteBytes(Path("s.pck"), b.bytes);
            VFilePackGame pack;
            ASSERT_TRUE(pack.Open(Path("s.pck").c_str(), "", PACK_OPEN_EXISTING, scrambled));
            ASSERT_EQ(pack.GetEntryCount(), 3);
            for (const Expected& e : b.files) {
                Bytes buffer(e.length);
                uint32_t length = e.length;
                ASSERT_TRUE(pack.ReadFile(e.name.c_str(), buffer.data(), &length));
                EXPECT_TRUE(buffer == e.data);
            }
            pack.Close();
        }
}

TEST_F(HostilePackageTest, EveryTruncation) {
    for (bool sizeHeader : {true, false})
        for (bool scrambled : {false, true}) {
            const Base b = MakeBase(sizeHeader, scrambled);
            for (size_t n = 0; n < b.bytes.size(); ++n)
                Try(Bytes(b.bytes.begin(), b.bytes.begin() + n), b,
                    "truncated to " + std::to_string(n));
        }
    EXPECT_GT(alloctrack::Requests(), 0u) << "the allocations are not being counted";
    Report("truncations");
}

TEST_F(HostilePackageTest, EverySingleByteChangeOfTableTrailerAndSizeHeader) {
    for (bool scrambled : {false, true}) {
        const Base b = MakeBase(true, scrambled);
        std::vector<size_t> positions;
        for (size_t at = 0; at < PACK_SIZEHEADER_SIZE; ++at)
            positions.push_back(at);
        for (size_t at = b.layout.tableOffset; at < b.bytes.size(); ++at)
            positions.push_back(at);
        for (size_t at : positions)
            for (int change = 0; change < 4; ++change) {
                Bytes bytes = b.bytes;
                uint8_t& c = bytes[at];
                const uint8_t before = c;
                c = change == 0 ? c ^ 0x01 : change == 1 ? c ^ 0x80 : change == 2 ? 0x00 : 0xFF;
                if (c == before) continue;
                Try(bytes, b, "byte " + std::to_string(at) + " = " + std::to_string(c));
            }
    }
    Report("single-byte changes");
}

TEST_F(HostilePackageTest, HeaderWordsAtExtremeValues) {
    const PACKCONSTANTS& k = VGetPackageConstants();
    for (bool scrambled : {false, true}) {
        const Base b = MakeBase(true, scrambled);
        const uint32_t end = uint32_t(b.bytes.size());
        const uint32_t trailer = end - PACK_TRAILER_SIZE;
        const struct {
            const char* name;
            uint32_t at;
            uint32_t mask; // the word is stored XOR this
        } words[] = {
            {"size tag lead", 0, 0},
            {"size", 4, 0},
            {"size tag tail", 8, 0},
            {"guard lead", trailer, 0},
            {"header version", trailer + 4, 0},
            {"entry-table offset", trailer + 8, k.maskOffset},
            {"flags", trailer + 12, 0},
            {"guard tail", trailer + 268, 0},
            {"entry count", end - 8, 0},
            {"version", end - 4, 0},
        };
        const uint32_t values[] = {0,
                                   1,
                                   0xFFFFFFFF,
                                   0x7FFFFFFF,
                                   0x80000000, // a count of 2^31
                                   0x7FFFFF00,
                                   end,
                                   end + 1,
                                   trailer,
                                   trailer + 1,
                                   b.layout.tableOffset - 1,
                                   b.layout.tableOffset + 1,
                                   3 + 1,
                                   2};
        for (const auto& w : words)
            for (uint32_t v : values) {
                Bytes bytes = b.bytes;
                PutLE(bytes, w.at, v ^ w.mask);
                if (bytes == b.bytes) continue;
                Try(bytes, b, std::string(w.name) + " = " + std::to_string(v));
            }
    }
    Report("header words");
}

TEST_F(HostilePackageTest, ForgedEntriesAndStreams) {
    using Change = std::function<void(RawPackage&)>;
    using Patch = std::function<void(Base&)>;
    struct Forged {
        const char* what;
        Change change; // applied before building
        Patch patch;   // applied to the bytes after
    };
    auto setRecordLength = [](Base& b, int record, uint32_t L) {
        PutRecordLength(b.bytes, b.layout.recordOffsets[record], L);
    };
    const Forged forged[] = {
        {"two files at the same offset",
         [](RawPackage& p) {
             p.files[2].forceOffset = true;
             p.files[2].offset = 12;
         },
         nullptr},
        {"a file overlapping the next",
         [](RawPackage& p) { p.files[0].compressedLength = p.files[0].length = 60; }, nullptr},
        {"a file inside the entry table",
         [](RawPackage& p) {
             p.files[0].forceOffset = true;
             p.files[0].offset = 0x7FFF;
         },
         nullptr},
        {"offset and length wrapping past 2^32",
         [](RawPackage& p) {
             p.files[0].forceOffset = true;
             p.files[0].offset = 0xFFFFFFF8;
         },
         nullptr},
        {"length 2^31, raw",
         [](RawPackage& p) { p.files[0].length = p.files[0].compressedLength = 0x80000000; },
         nullptr},
        {"length 2^31, compressed", [](RawPackage& p) { p.files[1].length = 0x80000000; }, nullptr},
        {"length 0 with stored bytes", [](RawPackage& p) { p.files[1].length = 0; }, nullptr},
        {"stored more than length", [](RawPackage& p) { p.files[0].length = 3; }, nullptr},
        {"compressedLength 0", [](RawPackage& p) { p.files[1].compressedLength = 0; }, nullptr},
        {"compressedLength max", [](RawPackage& p) { p.files[1].compressedLength = 0xFFFFFFFF; },
         nullptr},
        {"zlib stream short",
         [](RawPackage& p) { p.files[1].stored.resize(p.files[1].stored.size() - 5); }, nullptr},
        {"zlib stream cut, length kept",
         [](RawPackage& p) {
             p.files[1].compressedLength = uint32_t(p.files[1].stored.size() - 2);
         },
         nullptr},
        {"zlib stream long",
         [](RawPackage& p) {
             for (int i = 0; i < 9; ++i)
                 p.files[1].stored.push_back(uint8_t(0xA5 + i));
         },
         nullptr},
        {"zlib stream bad checksum", [](RawPackage& p) { p.files[1].stored.back() ^= 0x5A; },
         nullptr},
        {"zlib stream bad header", [](RawPackage& p) { p.files[2].stored[0] ^= 0x0F; }, nullptr},
        {"zlib stream inflates to more", [](RawPackage& p) { p.files[2].length -= 10; }, nullptr},
        {"zlib stream inflates to less", [](RawPackage& p) { p.files[2].length += 10; }, nullptr},
        {"empty name", [](RawPackage& p) { p.files[1].name = ""; }, nullptr},
        {"duplicate names", [](RawPackage& p) { p.files[1].name = p.files[0].name; }, nullptr},
        {"names differing in case", [](RawPackage& p) { p.files[1].name = "A.TXT"; }, nullptr},
        {"a file whose name is a folder of another",
         [](RawPackage& p) { p.files[0].name = "dir\\sub"; }, nullptr},
        {"name of 259 characters", [](RawPackage& p) { p.files[0].name = std::string(259, 'n'); },
         nullptr},
        {"name of separators only", [](RawPackage& p) { p.files[0].name = "\\\\//\\"; }, nullptr},
        {"record length 0", nullptr, [=](Base& b) { setRecordLength(b, 0, 0); }},
        {"record length 277", nullptr, [=](Base& b) { setRecordLength(b, 0, 277); }},
        {"record length 276 over a compressed entry", nullptr,
         [=](Base& b) { setRecordLength(b, 0, 276); }},
        {"record length 1", nullptr, [=](Base& b) { setRecordLength(b, 1, 1); }},
        {"last record length 276", nullptr, [=](Base& b) { setRecordLength(b, 1, 276); }},
        {"raw entry without terminator", nullptr,
         [](Base& b) {
             uint8_t* name = b.bytes.data() + b.layout.recordOffsets[2] + 8;
             std::memset(name, 'q', PACK_NAME_SIZE);
         }},
        {"count of 2^31", nullptr, [](Base& b) { PutLE(b.bytes, b.bytes.size() - 8, 0x80000000); }},
        {"count of -1", nullptr, [](Base& b) { PutLE(b.bytes, b.bytes.size() - 8, 0xFFFFFFFF); }},
        {"count of 0 over a full table", nullptr,
         [](Base& b) { PutLE(b.bytes, b.bytes.size() - 8, 0); }},
        {"old version without size header",
         [](RawPackage& p) {
             p.version = PACK_VERSION_OLD;
             p.sizeHeader = false;
         },
         nullptr},
    };
    for (bool scrambled : {false, true})
        for (const Forged& f : forged) {
            Base b = MakeBase(true, scrambled);
            if (f.change) {
                f.change(b.pack);
                b.bytes = BuildPackage(b.pack, &b.layout);
            }
            if (f.patch) f.patch(b);
            // The expectations stay those of the sound files: a forged file may read only as
            // its sound self, or be refused.
            Try(b.bytes, b, f.what);
        }

    // Scrambling flag and contents that do not agree, both ways.
    for (bool scrambled : {false, true}) {
        Base b = MakeBase(true, scrambled);
        Base other = b;
        other.scrambled = !scrambled;
        Try(b.bytes, other, "opened with the other scrambling");
        Base flipped = b;
        PutLE(flipped.bytes, flipped.bytes.size() - 280 + 12, scrambled ? 0 : PACK_FLAG_SCRAMBLED);
        flipped.scrambled = !scrambled;
        // Raw bytes carry no check, so only the compressed files must read right or fail.
        flipped.files.erase(flipped.files.begin());
        Try(flipped.bytes, flipped, "flag says the other scrambling");
    }
    Report("forged entries and streams");
}

// A name given with several leading ".\" is found by that name after the package is reopened.
TEST_F(HostilePackageTest, DotPrefixedNamesSurviveReopening) {
    const std::string path = Path("dots.pck");
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, false));
        ASSERT_TRUE(pack.AppendFile(".\\.\\x.txt", "dots", 4, false));
        ASSERT_TRUE(pack.Close());
    }
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_TRUE(pack.IsFileExist(".\\.\\x.txt"));
    EXPECT_TRUE(pack.IsFileExist("x.txt"));
    EXPECT_TRUE(pack.Close());
}

// vpack end to end: every command run as a program on packages in a temporary folder, the
// shapes of its JSON, its exit codes, the refusals of extract, and what a failed, killed or
// disturbed run leaves behind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <pty.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "vpackrun.h"
#include "vpacktest.h"

namespace fs = std::filesystem;
using nlohmann::json;
using packtest::Bytes;
using vpacktest::Outcome;
using vpacktest::ReadText;
using vpacktest::Tree;
using vpacktest::WriteText;

namespace {

// Every name in a folder.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// True when a name in `folder` holds `mark`, as a temporary's name does.
bool HasTemporary(const fs::path& folder, const std::string& mark) {
    const std::vector<std::string> names = Names(folder);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return n.find(mark) != std::string::npos; });
}

class VpackCommandTest : public vpacktest::VpackTest {
protected:
    // Sends `signal` to the stopped run and lets it go on: its exit status, -1 when the
    // signal ended it instead. Its output files go.
    int Interrupt(pid_t pid, int signal) {
        kill(pid, signal);
        kill(pid, SIGCONT);
        int status = 0;
        const bool ended = waitpid(pid, &status, 0) == pid;
        fs::remove(dir_ / ".out");
        fs::remove(dir_ / ".err");
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void TearDown() override {
        if (mounted_) umount(fs::path(dir_ / "disk").c_str());
        vpacktest::VpackTest::TearDown();
    }

    // A file system of `bytes` at dir_/disk; false when this run may not mount one.
    bool MountSmallDisk(size_t bytes) {
        fs::create_directories(dir_ / "disk");
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ =
            mount("tmpfs", fs::path(dir_ / "disk").c_str(), "tmpfs", 0, options.c_str()) == 0;
        return mounted_;
    }

    // A small tree with text, binary, an empty file, nested folders and a Chinese name.
    void MakeTree(const fs::path& root) {
        WriteText(root / "readme.txt", "hello hello hello hello hello\n");
        WriteText(root / "models/tree.ski", std::string(3000, 'x') + "end");
        const Bytes noise = packtest::NoiseBytes(2000, 3);
        WriteText(root / "gfx/ui/a.dds", std::string(noise.begin(), noise.end()));
        WriteText(root / "empty.txt", "");
        WriteText(root / "ui/界面.txt", "界面说明");
    }

    bool mounted_ = false;
};

TEST_F(VpackCommandTest, CreateListExtractRoundTrip) {
    MakeTree(dir_ / "tree");
    struct Case {
        const char* options;
        bool scrambled;
    };
    const Case cases[] = {{"", false}, {"--scrambled", true}, {"--store", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        fs::remove_all(dir_ / "out");
        ASSERT_EQ(Vpack(std::string("create p.pck tree ") + c.options).code, 0);
        const std::string read = c.scrambled ? " --scrambled" : "";
        for (const char* kind : {"", " --game"}) {
            SCOPED_TRACE(kind);
            Outcome list = Vpack("list p.pck --json" + read + kind);
            ASSERT_EQ(list.code, 0) << list.err;
            const json j = json::parse(list.out);
            EXPECT_EQ(j["package"], "p.pck");
            ASSERT_EQ(j["entries"].size(), 5u);
            std::map<std::string, json> byName;
            for (const json& e : j["entries"]) {
                for (const char* key :
                     {"name", "length", "storedLength", "ratio", "compressed", "offset"})
                    EXPECT_TRUE(e.contains(key)) << key;
                byName[e["name"]] = e;
            }
            ASSERT_TRUE(byName.count("models\\tree.ski"));
            ASSERT_TRUE(byName.count("ui\\界面.txt"));
            const json& tree = byName["models\\tree.ski"];
            EXPECT_EQ(tree["length"], 3003);
            EXPECT_EQ(tree["compressed"], std::string(c.options) != "--store");
            EXPECT_EQ(byName["gfx\\ui\\a.dds"]["compressed"], false);
            EXPECT_EQ(byName["empty.txt"]["storedLength"], 0);
        }
        Outcome info = Vpack("info p.pck --json" + read);
        ASSERT_EQ(info.code, 0) << info.err;
        const json i = json::parse(info.out);
        EXPECT_EQ(i["version"], "0x00020002");
        EXPECT_EQ(i["scrambled"], c.scrambled);
        EXPECT_EQ(i["entryCount"], 5);
        EXPECT_EQ(i["sizeHeader"], true);
        EXPECT_EQ(i["partFile"], nullptr);
        EXPECT_EQ(i["unreferencedBytes"], 0);
        EXPECT_EQ(i["logicalSize"], fs::file_size(dir_ / "p.pck"));
        for (const char* key : {"dataBytes", "streamLength", "entryTableOffset"})
            EXPECT_TRUE(i.contains(key)) << key;

        Outcome extract = Vpack("extract p.pck -C out" + read);
        ASSERT_EQ(extract.code, 0) << extract.err;
        EXPECT_EQ(Tree(dir_ / "out"), Tree(dir_ / "tree"));
        EXPECT_EQ(Vpack("check p.pck" + read).code, 0);
        EXPECT_EQ(Vpack("check p.pck --game" + read).code, 0);
        Outcome cat = Vpack("cat p.pck ui/界面.txt" + read);
        EXPECT_EQ(cat.code, 0);
        EXPECT_EQ(cat.out, "界面说明");
    }
}

TEST_F(VpackCommandTest, AddReplaceRemoveAndCompact) {
    MakeTree(dir_ / "tree");
    ASSERT_EQ(Vpack("create p.pck").code, 0);
    EXPECT_EQ(fs::file_size(dir_ / "p.pck"), 292u); // the empty package
    ASSERT_EQ(Vpack("add p.pck tree/readme.txt --as docs/read.txt").code, 0);
    ASSERT_EQ(Vpack("add p.pck tree/models").code, 0);
    Outcome again = Vpack("add p.pck tree/readme.txt --as docs/read.txt");
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "vpack: tree/readme.txt: cannot add: the package holds docs/read.txt "
                         "already (--update replaces it when changed)\n");
    EXPECT_EQ(Vpack("cat p.pck tree/models/tree.ski").out, std::string(3000, 'x') + "end");

    WriteText(dir_ / "new.txt", "replaced text");
    ASSERT_EQ(Vpack("replace p.pck DOCS/READ.TXT new.txt").code, 0);
    EXPECT_EQ(Vpack("cat p.pck docs/read.txt").out, "replaced text");
    Outcome missing = Vpack("remove p.pck docs/read.txt nothing.txt");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("nothing.txt"), std::string::npos);
    EXPECT_EQ(Vpack("cat p.pck docs/read.txt").code, 1);

    json before = json::parse(Vpack("info p.pck --json").out);
    EXPECT_GT(before["unreferencedBytes"], 0);
    ASSERT_EQ(Vpack("compact p.pck").code, 0);
    json after = json::parse(Vpack("info p.pck --json").out);
    EXPECT_EQ(after["unreferencedBytes"], 0);
    EXPECT_EQ(after["entryCount"], 1);
    EXPECT_LT(after["streamLength"], before["streamLength"]);
    EXPECT_EQ(Vpack("cat p.pck tree/models/tree.ski").out, std::string(3000, 'x') + "end");
    // Nothing but the package (and the tree) is left in the folder.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_TRUE(e.path().filename() == "p.pck" || e.path().filename() == "tree" ||
                    e.path().filename() == "new.txt")
            << e.path();
}

// A package whose entry table lies in its ".pkx" part: the main file is sparse up to the
// boundary. Compacting it leaves one small file, and the old part goes, also from a folder whose
// name the disk holds in UTF-8 and the engine in its code page.
TEST_F(VpackCommandTest, CompactDropsThePartFileItNoLongerNeeds) {
    const packtest::Bytes data = packtest::NoiseBytes(300, 5);
    fs::create_directories(dir_ / "split");
    ASSERT_NO_FATAL_FAILURE(packtest::WriteSplitPackage((dir_ / "split" / "s.pck").string(), data));
    fs::rename(dir_ / "split", dir_ / "分包");
    ASSERT_TRUE(fs::exists(dir_ / "分包" / "s.pkx"));

    Outcome compact = Vpack("compact 分包/s.pck");
    ASSERT_EQ(compact.code, 0) << compact.err;
    EXPECT_EQ(compact.err, "");
    EXPECT_FALSE(fs::exists(dir_ / "分包" / "s.pkx"));
    EXPECT_LT(fs::file_size(dir_ / "分包" / "s.pck"), 1000u);
    EXPECT_EQ(Vpack("cat 分包/s.pck edge/straddle.bin").out, std::string(data.begin(), data.end()));
    EXPECT_EQ(Vpack("info 分包/s.pck --json").code, 0);
}

// check names each bad entry with its reason, found by inflating its stored bytes apart: a
// stream that does not inflate, one whose Adler-32 trailer does not match, one that gives
// fewer bytes than its entry says, and a stored length past what a package can hold.
TEST_F(VpackCommandTest, CheckReportsBadEntries) {
    packtest::RawPackage raw;
    const std::string text(2000, 'a');
    packtest::RawFile good;
    good.name = "good.txt";
    good.stored = packtest::Deflate(text.data(), text.size());
    good.length = uint32_t(text.size());
    packtest::RawFile bad = good;
    bad.name = "bad.txt";
    bad.stored[2] ^= 0xFF; // the first block's header: no longer a block type
    packtest::RawFile sum = good;
    sum.name = "sum.txt";
    sum.stored.back() ^= 0x01; // the last byte of the Adler-32 trailer
    packtest::RawFile longer = good;
    longer.name = "long.txt";
    longer.length = good.length + 5;
    packtest::RawFile huge = good;
    huge.name = "huge.txt";
    huge.compressedLength = PACK_MAX_STORED + 1;
    raw.files = {good, bad, sum, longer, huge};
    packtest::WriteBytes(dir_ / "c.pck", packtest::BuildPackage(raw));
    const struct {
        const char* line;
        bool editableOnly; // the game package has no stored-length check
    } reasons[] = {
        {"bad entry bad.txt: inflate error: invalid code lengths set\n", false},
        {"bad entry sum.txt: checksum mismatch: the inflated bytes fail the stream's Adler-32 "
         "check\n",
         false},
        {"bad entry long.txt: length mismatch: it inflates to 2000 bytes, its entry says 2005 "
         "bytes\n",
         false},
        {"bad entry huge.txt: length mismatch: its stored length, 2147483393 bytes, is more than "
         "a package can hold\n",
         true},
    };
    for (const std::string kind : {"", " --game", " --jobs 1"}) {
        SCOPED_TRACE(kind);
        Outcome check = Vpack("check c.pck" + kind);
        EXPECT_EQ(check.code, 1);
        for (const auto& reason : reasons)
            if (kind != " --game" || !reason.editableOnly) {
                EXPECT_NE(check.err.find(reason.line), std::string::npos) << check.err;
            }
        EXPECT_EQ(check.err.find("good.txt"), std::string::npos) << check.err;
        EXPECT_EQ(check.err.find("VFilePackage"), std::string::npos) << check.err;
    }
    Outcome some = Vpack("check c.pck good.txt sum.txt");
    EXPECT_EQ(some.code, 1);
    EXPECT_EQ(some.out, "2 files, 1 bad\n");
    EXPECT_EQ(Vpack("check c.pck good.txt").out, "1 files, 0 bad\n");
    WriteText(dir_ / "junk.pck", std::string(400, 'j'));
    Outcome refused = Vpack("check junk.pck");
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("junk.pck: cannot open: "), std::string::npos) << refused.err;
    EXPECT_EQ(Vpack("check missing.pck").code, 2);

    // Entries whose bytes lie past the file data: the package does not open, yet check reads
    // its table apart and names each of them.
    packtest::RawFile far = good;
    far.name = "far.txt";
    far.offset = 100000;
    far.forceOffset = true;
    packtest::RawFile over = good;
    over.name = "over.txt";
    // Its bytes begin inside the data and run one byte into the entry table.
    over.offset = uint32_t(PACK_SIZEHEADER_SIZE + 2 * good.stored.size() + 1);
    over.forceOffset = true;
    raw.files = {good, over, far};
    packtest::WriteBytes(dir_ / "o.pck", packtest::BuildPackage(raw));
    EXPECT_EQ(Vpack("list o.pck").err, "vpack: o.pck: cannot open: damaged\n");
    const std::string its =
        "outside the data: its " + std::to_string(good.stored.size()) + " bytes at offset ";
    for (const std::string kind : {"", " --game", " --jobs 1"}) {
        SCOPED_TRACE(kind);
        Outcome check = Vpack("check o.pck" + kind);
        EXPECT_EQ(check.code, 1);
        EXPECT_EQ(check.out, "3 files, 2 bad\n");
        EXPECT_EQ(check.err, "vpack: bad entry over.txt: " + its + std::to_string(over.offset) +
                                 " run past the file data\nvpack: bad entry far.txt: " + its +
                                 "100000 run past the file data\n");
    }
    EXPECT_EQ(Vpack("check o.pck good.txt").out, "1 files, 0 bad\n");
}

// Names that would land outside the folder are refused, and nothing is written outside it,
// whatever the package or a link planted in the folder says.
TEST_F(VpackCommandTest, ExtractRefusesToLeaveTheFolder) {
    packtest::RawPackage raw;
    raw.files = {packtest::Raw("..\\evil.txt", "evil"),
                 packtest::Raw("\\abs.txt", "abs"),
                 packtest::Raw("C:\\drive.txt", "drive"),
                 packtest::Raw("ok\\..\\..\\up.txt", "up"),
                 packtest::Raw("link\\through.txt", "through"),
                 packtest::Raw("planted.txt", "replaced the link"),
                 packtest::Raw("fine\\ok.txt", "fine")};
    packtest::WriteBytes(dir_ / "h.pck", packtest::BuildPackage(raw));
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "outside");
    WriteText(dir_ / "outside" / "target.txt", "untouched");
    fs::create_directory_symlink(dir_ / "outside", dir_ / "out" / "link");
    fs::create_symlink(dir_ / "outside" / "target.txt", dir_ / "out" / "planted.txt");

    // With --overwrite the planted link may go, but it is never written through.
    Outcome r = Vpack("extract h.pck -C out --overwrite");
    EXPECT_EQ(r.code, 1);
    for (const char* name :
         {"..\\evil.txt", "C:\\drive.txt", "ok\\..\\..\\up.txt", "link\\through.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(r.err.find(std::string("refusing ") + name), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadText(dir_ / "out" / "fine" / "ok.txt"), "fine");
    // A leading separator: written beneath the folder, as tar does, and said.
    EXPECT_EQ(ReadText(dir_ / "out" / "abs.txt"), "abs");
    EXPECT_NE(r.err.find("removing leading separators from names"), std::string::npos);
    // The planted link was replaced by the file, not followed.
    EXPECT_FALSE(fs::is_symlink(dir_ / "out" / "planted.txt"));
    EXPECT_EQ(ReadText(dir_ / "out" / "planted.txt"), "replaced the link");
    EXPECT_EQ(Tree(dir_ / "outside"),
              (std::map<std::string, std::string>{{"target.txt", "untouched"}}));
    for (const char* stray : {"evil.txt", "abs.txt", "up.txt", "drive.txt"})
        EXPECT_FALSE(fs::exists(dir_ / stray)) << stray;
    EXPECT_FALSE(fs::exists("/abs.txt"));
}

TEST_F(VpackCommandTest, NamesTheCodePageCannotHoldAreRefused) {
    WriteText(dir_ / "tree" / "fine.txt", "fine");
    WriteText(dir_ / "tree" / "smile_\xF0\x9F\x98\x80.txt", "emoji");
    Outcome r = Vpack("create p.pck tree");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the code page cannot hold its name"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "p.pck"));
    ASSERT_EQ(Vpack("create p.pck").code, 0);
    // Every command that takes a name says why it cannot be one.
    for (const char* command :
         {"add p.pck tree/fine.txt --as", "cat p.pck", "remove p.pck", "extract p.pck -C out"}) {
        SCOPED_TRACE(command);
        Outcome refused = Vpack(std::string(command) + " \xF0\x9F\x98\x80.txt");
        EXPECT_EQ(refused.code, 1);
        EXPECT_NE(refused.err.find("the code page cannot hold its name"), std::string::npos)
            << refused.err;
    }
}

TEST_F(VpackCommandTest, ConstantsSelectTheKeys) {
    Outcome plain = Vpack("constants --json");
    ASSERT_EQ(plain.code, 0);
    const json k = json::parse(plain.out);
    ASSERT_EQ(k.size(), 5u);
    for (const char* key : {"guardLead", "guardTail", "maskOffset", "maskCheck", "contentKey"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(k[key].is_string());
        EXPECT_EQ(k[key].get<std::string>().rfind("0x", 0), 0u);
        EXPECT_EQ(k[key].get<std::string>().size(), 10u);
    }
    const json other = json::parse(Vpack("--constants 1234 constants --json").out);
    EXPECT_NE(other["guardLead"], k["guardLead"]);
    EXPECT_EQ(json::parse(Vpack("constants --json --constants 0x4D2").out), other);
    // A leading zero is no octal prefix.
    EXPECT_EQ(json::parse(Vpack("constants --json --constants 01234").out), other);

    WriteText(dir_ / "tree" / "a.txt", "keyed");
    ASSERT_EQ(Vpack("create k.pck tree --constants 1234").code, 0);
    Outcome wrong = Vpack("list k.pck");
    EXPECT_EQ(wrong.code, 2);
    EXPECT_EQ(wrong.err, "vpack: k.pck: cannot open: damaged\n");
    // The engine's own account only when asked for.
    Outcome told = Vpack("list -v k.pck");
    EXPECT_EQ(told.code, 2);
    EXPECT_NE(told.err.find("GuardBytes corrupted"), std::string::npos) << told.err;
    EXPECT_NE(told.err.find("vpack: k.pck: cannot open: damaged\n"), std::string::npos);
    EXPECT_EQ(Vpack("cat k.pck a.txt --constants 1234").out, "keyed");

    // A wrong scrambling setting is named as such, in every kind of open.
    ASSERT_EQ(Vpack("create s.pck tree --scrambled").code, 0);
    const struct {
        const char* args;
        const char* message;
    } settings[] = {
        {"list s.pck",
         "vpack: s.pck: cannot open: its contents are scrambled (give --scrambled)\n"},
        {"list --game s.pck",
         "vpack: s.pck: cannot open: its contents are scrambled (give --scrambled)\n"},
        {"add s.pck tree/a.txt --as b.txt",
         "vpack: s.pck: cannot open: its contents are scrambled (give --scrambled)\n"},
        {"compact k.pck --scrambled --constants 1234",
         "vpack: k.pck: cannot open: its contents are not scrambled (leave out --scrambled)\n"},
    };
    for (const auto& c : settings) {
        SCOPED_TRACE(c.args);
        const Outcome r = Vpack(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, c.message);
    }
}

TEST_F(VpackCommandTest, UsageErrorsExitWithTwo) {
    const char* cases[] = {"",
                           "frobnicate",
                           "list",
                           "create p.pck --constants abc",
                           "constants --constants ''",
                           "constants --constants 0x",
                           "constants --constants 0x-5",
                           "constants --constants 12abc",
                           "constants --constants 4294967296",
                           "create p.pck --game",
                           "add p.pck a b --as c",
                           "extract"};
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Vpack(args).code, 2);
    }
    EXPECT_EQ(Vpack("--help").code, 0);
    EXPECT_EQ(Vpack("list missing.pck").code, 2);
}

TEST_F(VpackCommandTest, SamplePackageIsSound) {
    const std::string sample = ZW_SAMPLES_DIR "/sample.pck";
    Outcome check = Vpack("check '" + sample + "'");
    EXPECT_EQ(check.code, 0) << check.err;
    Outcome extract = Vpack("extract '" + sample + "' -C out");
    ASSERT_EQ(extract.code, 0) << extract.err;
    EXPECT_EQ(Tree(dir_ / "out"), Tree(ZW_SAMPLES_DIR "/sample-pack"));
    // Packing is reproducible, so the bundled package is exactly what its tree makes.
    ASSERT_EQ(Vpack("create again.pck '" ZW_SAMPLES_DIR "/sample-pack'").code, 0);
    EXPECT_EQ(ReadText(dir_ / "again.pck"), ReadText(sample));
}

// A create that meets a full disk leaves the package it was to replace, byte for byte, and no
// temporary beside it; one that was to make a new package leaves nothing; an extract leaves
// no file cut short.
TEST_F(VpackCommandTest, FullDiskKeepsTheOldPackageAndCutsNoFile) {
    if (!MountSmallDisk(256 * 1024)) GTEST_SKIP() << "no small file system can be mounted here";
    const Bytes small = packtest::NoiseBytes(100 * 1024, 1),
                big = packtest::NoiseBytes(300 * 1024, 2);
    WriteText(dir_ / "small" / "s.bin", std::string(small.begin(), small.end()));
    WriteText(dir_ / "big" / "b.bin", std::string(big.begin(), big.end()));
    ASSERT_EQ(Vpack("create disk/p.pck small").code, 0);
    const std::string before = ReadText(dir_ / "disk" / "p.pck");

    Outcome over = Vpack("create disk/p.pck big");
    EXPECT_EQ(over.code, 3);
    EXPECT_NE(over.err.find("disk/p.pck is left as it was"), std::string::npos) << over.err;
    EXPECT_EQ(ReadText(dir_ / "disk" / "p.pck"), before);
    EXPECT_EQ(Names(dir_ / "disk"), std::vector<std::string>{"p.pck"});
    Outcome cat = Vpack("cat disk/p.pck s.bin");
    EXPECT_EQ(cat.code, 0);
    EXPECT_EQ(cat.out, std::string(small.begin(), small.end()));

    // An add that does not fit leaves the package as of its last close.
    Outcome add = Vpack("add disk/p.pck big/b.bin --as b.bin");
    EXPECT_EQ(add.code, 3);
    EXPECT_EQ(Vpack("cat disk/p.pck s.bin").out, std::string(small.begin(), small.end()));
    EXPECT_EQ(json::parse(Vpack("list disk/p.pck --json").out)["entries"].size(), 1u);
    EXPECT_EQ(Vpack("check disk/p.pck").code, 0);

    // Extracting onto the full disk: what does not fit is not left cut short.
    ASSERT_EQ(Vpack("create big.pck big").code, 0);
    Outcome extract = Vpack("extract big.pck -C disk/out");
    EXPECT_EQ(extract.code, 3);
    EXPECT_NE(extract.err.find("cannot write disk/out/b.bin"), std::string::npos) << extract.err;
    EXPECT_FALSE(fs::exists(dir_ / "disk" / "out" / "b.bin"));
    fs::remove_all(dir_ / "disk" / "out");

    Outcome fresh = Vpack("create disk/q.pck big");
    EXPECT_EQ(fresh.code, 3);
    EXPECT_NE(fresh.err.find("disk/q.pck is not created"), std::string::npos) << fresh.err;
    EXPECT_EQ(Names(dir_ / "disk"), std::vector<std::string>{"p.pck"});
}

// An extract over an existing file that meets a full disk keeps the old file, byte for byte,
// and leaves no temporary beside it.
TEST_F(VpackCommandTest, ExtractOverwriteOnAFullDiskKeepsTheOldFile) {
    if (!MountSmallDisk(256 * 1024)) GTEST_SKIP() << "no small file system can be mounted here";
    const Bytes big = packtest::NoiseBytes(150 * 1024, 4);
    WriteText(dir_ / "big" / "b.bin", std::string(big.begin(), big.end()));
    ASSERT_EQ(Vpack("create big.pck big").code, 0);
    const std::string old(150 * 1024, 'o');
    WriteText(dir_ / "disk" / "b.bin", old);
    Outcome r = Vpack("extract big.pck -C disk --overwrite");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("cannot write disk/b.bin"), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(dir_ / "disk" / "b.bin"), old);
    EXPECT_EQ(Names(dir_ / "disk"), std::vector<std::string>{"b.bin"});
}

// An extract killed in the middle of a write leaves nothing cut under the file's name: a new
// file is not there, an old one is whole; the next run extracts the file.
TEST_F(VpackCommandTest, KilledExtractLeavesNoCutFile) {
    const Bytes big = packtest::NoiseBytes(300 * 1024, 5);
    WriteText(dir_ / "big" / "b.bin", std::string(big.begin(), big.end()));
    ASSERT_EQ(Vpack("create big.pck big").code, 0);
    WriteText(dir_ / "kept" / "b.bin", "old");
    for (const char* folder : {"new", "kept"}) {
        SCOPED_TRACE(folder);
        const pid_t pid =
            Start({"extract", "big.pck", "-C", folder, "--overwrite"}, false, {}, 100 * 1024);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        Finish(status);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        if (std::string(folder) == "new")
            EXPECT_FALSE(fs::exists(dir_ / folder / "b.bin"));
        else
            EXPECT_EQ(ReadText(dir_ / folder / "b.bin"), "old");
        Outcome again = Vpack(std::string("extract big.pck --overwrite -C ") + folder);
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(ReadText(dir_ / folder / "b.bin"), std::string(big.begin(), big.end()));
    }
}

// A source file changed between the start and the end of its read is refused by name, and
// the package does not hold it; the files read whole still go in. The run stops after each
// read (a test hook), and the change happens exactly there.
TEST_F(VpackCommandTest, AddRefusesASourceChangedWhileRead) {
    struct Case {
        const char* name;
        void (*change)(const fs::path& file);
    };
    const Case cases[] = {
        {"unchanged", [](const fs::path&) {}},
        {"rewritten, same size",
         [](const fs::path& f) {
             usleep(20000); // past the clock step of the change time
             WriteText(f, "version TWO");
         }},
        {"grown", [](const fs::path& f) { std::ofstream(f, std::ios::app) << "more"; }},
        {"cut", [](const fs::path& f) { fs::resize_file(f, 3); }},
        {"replaced",
         [](const fs::path& f) {
             WriteText(f.parent_path() / "other.txt", "version two");
             fs::rename(f.parent_path() / "other.txt", f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "p.pck");
        ASSERT_EQ(Vpack("create p.pck").code, 0);
        WriteText(dir_ / "a.txt", "steady");
        WriteText(dir_ / "src.txt", "version one");
        const pid_t pid = Start({"add", "p.pck", "a.txt", "src.txt"}, true);
        int status = 0;
        ASSERT_TRUE(WaitForStop(pid, &status)); // a.txt read
        ASSERT_TRUE(Resume(pid, &status));      // src.txt read
        c.change(dir_ / "src.txt");
        ASSERT_FALSE(Resume(pid, &status));
        const Outcome r = Finish(status);
        EXPECT_EQ(Vpack("cat p.pck a.txt").out, "steady");
        if (std::string(c.name) == "unchanged") {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(Vpack("cat p.pck src.txt").out, "version one");
            continue;
        }
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("src.txt changed while it was read; it is left out"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Vpack("cat p.pck src.txt").code, 1);
        EXPECT_EQ(json::parse(Vpack("list p.pck --json").out)["entries"].size(), 1u);
    }
}

// The other commands that read sources: replace keeps the old data, create keeps the old
// package.
TEST_F(VpackCommandTest, ReplaceAndCreateKeepTheOldOnAChangedSource) {
    WriteText(dir_ / "tree" / "src.txt", "version one");
    ASSERT_EQ(Vpack("create p.pck tree").code, 0);
    const std::string before = ReadText(dir_ / "p.pck");
    WriteText(dir_ / "new.txt", "version two");
    struct Case {
        std::vector<std::string> args;
        fs::path source;
    };
    const Case cases[] = {{{"replace", "p.pck", "src.txt", "new.txt"}, dir_ / "new.txt"},
                          {{"create", "p.pck", "tree"}, dir_ / "tree" / "src.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const pid_t pid = Start(c.args, true);
        int status = 0;
        ASSERT_TRUE(WaitForStop(pid, &status));
        std::ofstream(c.source, std::ios::app) << " and more";
        ASSERT_FALSE(Resume(pid, &status));
        const Outcome r = Finish(status);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("changed while it was read"), std::string::npos) << r.err;
        EXPECT_EQ(ReadText(dir_ / "p.pck"), before);
        EXPECT_EQ(Vpack("cat p.pck src.txt").out, "version one");
    }
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"new.txt", "p.pck", "tree"}));
}

// A FIFO is not read (that would wait for a writer forever) but refused.
TEST_F(VpackCommandTest, AddRefusesWhatIsNotARegularFile) {
    ASSERT_EQ(Vpack("create p.pck").code, 0);
    ASSERT_EQ(mkfifo(fs::path(dir_ / "fifo").c_str(), 0600), 0);
    Outcome r = Vpack("add p.pck fifo");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("fifo: cannot open: not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(json::parse(Vpack("list p.pck --json").out)["entries"].size(), 0u);
}

// A killed create leaves its temporary, named after the package and its process; the next
// edit of that package removes it, and only such leftovers of runs that have ended. No run,
// killed or not, leaves a log in the temporary folder unless a log folder is asked for.
TEST_F(VpackCommandTest, StaleTemporariesGoAtTheNextEdit) {
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    const std::map<std::string, std::string> env{{"TMPDIR", tmp.string()}};
    WriteText(dir_ / "tree" / "a.txt", "alpha");
    ASSERT_EQ(Vpack("create p.pck tree").code, 0);
    const std::string before = ReadText(dir_ / "p.pck");
    const pid_t killed = Start({"create", "p.pck", "tree"}, true, env);
    int status = 0;
    ASSERT_TRUE(WaitForStop(killed, &status));
    kill(killed, SIGKILL);
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    Finish(status);
    // ".p.pck.vpack-tmp-PID-RANDOM.pck"
    const std::string stalePrefix = ".p.pck.vpack-tmp-" + std::to_string(killed) + "-";
    std::string stale;
    for (const std::string& name : Names(dir_))
        if (name.rfind(stalePrefix, 0) == 0 && name.size() == stalePrefix.size() + 12 &&
            name.substr(name.size() - 4) == ".pck")
            stale = name;
    ASSERT_FALSE(stale.empty());
    EXPECT_EQ(ReadText(dir_ / "p.pck"), before);
    EXPECT_TRUE(fs::is_empty(tmp));

    // Leftovers that are not ours, or whose process still runs, stay.
    const std::string live = ".p.pck.vpack-tmp-" + std::to_string(getpid()) + ".pck";
    const std::string dead = std::to_string(killed);
    const std::vector<std::string> kept = {
        live, ".p.pck.vpack-tmp-12x.pck", ".p.pck.vpack-tmp-.pck",
        ".q.pck.vpack-tmp-" + dead + ".pck", ".p.pck.compact-0123abcd.pck"};
    for (const std::string& k : kept)
        WriteText(dir_ / k, "not ours");
    WriteText(dir_ / ("." + std::string("p.pck.vpack-tmp-") + dead + ".pkx"), "stale part");
    fs::create_symlink(dir_ / "tree" / "a.txt", dir_ / ".p.pck.vpack-tmp-1.pck");

    Outcome list = Vpack("list p.pck");
    EXPECT_EQ(list.code, 0);
    EXPECT_TRUE(fs::exists(dir_ / stale)); // reading is no edit

    WriteText(dir_ / "b.txt", "beta");
    const pid_t add = Start({"add", "p.pck", "b.txt"}, false, env);
    ASSERT_EQ(waitpid(add, &status, 0), add);
    Outcome r = Finish(status);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("removed ./" + stale + ", left behind by an earlier run"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / stale));
    EXPECT_FALSE(fs::exists(dir_ / (".p.pck.vpack-tmp-" + dead + ".pkx")));
    for (const std::string& k : kept)
        EXPECT_EQ(ReadText(dir_ / k), "not ours") << k;
    EXPECT_TRUE(fs::is_symlink(dir_ / ".p.pck.vpack-tmp-1.pck"));
    EXPECT_EQ(Vpack("cat p.pck b.txt").out, "beta");
    EXPECT_TRUE(fs::is_empty(tmp));

    // Asked for, the log is kept with the engine's messages.
    Outcome logged = Vpack("add p.pck b.txt --log-dir logs");
    EXPECT_EQ(logged.code, 1);
    EXPECT_NE(ReadText(dir_ / "logs" / "VF.log").find("file entry [b.txt] already exist!"),
              std::string::npos);
}

// Two creates of one new package at once: the second is refused at the start, while the
// first is still writing, and the first one's package is the one made.
TEST_F(VpackCommandTest, SecondCreateOfANewPackageIsRefused) {
    WriteText(dir_ / "tree" / "a.txt", "alpha");
    const pid_t first = Start({"create", "new.pck", "tree"}, true);
    int status = 0;
    ASSERT_TRUE(WaitForStop(first, &status));
    WriteText(dir_ / "other" / "b.txt", "beta");
    const Outcome second = Vpack("create new.pck other");
    EXPECT_EQ(second.code, 3);
    EXPECT_NE(second.err.find("another program is writing new.pck"), std::string::npos)
        << second.err;
    EXPECT_FALSE(fs::exists(dir_ / "new.pck"));
    ASSERT_FALSE(Resume(first, &status));
    EXPECT_EQ(Finish(status).code, 0);
    EXPECT_EQ(Vpack("cat new.pck a.txt").out, "alpha");
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"new.pck", "other", "tree"}));
}

// A package without write permission is not replaced by create or compact, also for root,
// and one that is replaced keeps its mode; another hard link keeps the old one, and is said.
TEST_F(VpackCommandTest, ReplacingKeepsModeAndLeavesReadOnlyPackages) {
    WriteText(dir_ / "tree" / "a.txt", "alpha");
    ASSERT_EQ(Vpack("create p.pck tree").code, 0);
    fs::permissions(dir_ / "p.pck", fs::perms(0664));
    fs::create_hard_link(dir_ / "p.pck", dir_ / "backup.pck");
    const Outcome compact = Vpack("compact p.pck");
    ASSERT_EQ(compact.code, 0) << compact.err;
    EXPECT_NE(compact.err.find("p.pck has 2 links; the others keep the old content"),
              std::string::npos)
        << compact.err;
    EXPECT_EQ(fs::status(dir_ / "p.pck").permissions(), fs::perms(0664));
    EXPECT_EQ(fs::hard_link_count(dir_ / "backup.pck"), 1u);
    fs::remove(dir_ / "backup.pck");
    fs::permissions(dir_ / "p.pck", fs::perms(0444));
    const std::string before = ReadText(dir_ / "p.pck");
    for (const char* args : {"create p.pck", "compact p.pck"}) {
        SCOPED_TRACE(args);
        const Outcome r = Vpack(args);
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find("p.pck"), std::string::npos) << r.err;
        EXPECT_EQ(ReadText(dir_ / "p.pck"), before);
    }
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"p.pck", "tree"}));
}

// Each kind of second entry for one path: the same stored name twice, '\' against '/', a
// leading separator against none, mixed separators. The first is written, the second is not
// (with or without --overwrite, which only concerns files from before the run), and both
// stored names are said.
TEST_F(VpackCommandTest, ExtractNeverOverwritesWhatItWrote) {
    // Stored names, then as the package shows them: it reads '/' as '\'.
    struct Pair {
        const char* first;
        const char* second;
        const char* shownFirst;
        const char* shownSecond;
        const char* path;
    };
    const Pair pairs[] = {{"dup\\a.txt", "dup\\a.txt", "dup\\a.txt", "dup\\a.txt", "dup/a.txt"},
                          {"sep\\b.txt", "sep/b.txt", "sep\\b.txt", "sep\\b.txt", "sep/b.txt"},
                          {"\\lead.txt", "lead.txt", "\\lead.txt", "lead.txt", "lead.txt"},
                          {"mixed/c\\d.txt", "mixed\\c/d.txt", "mixed\\c\\d.txt", "mixed\\c\\d.txt",
                           "mixed/c/d.txt"}};
    packtest::RawPackage raw;
    for (const Pair& p : pairs) {
        raw.files.push_back(packtest::Raw(p.first, std::string("first of ") + p.path));
        raw.files.push_back(packtest::Raw(p.second, std::string("second of ") + p.path));
    }
    raw.files.push_back(packtest::Raw("plain.txt", "plain"));
    packtest::WriteBytes(dir_ / "c.pck", packtest::BuildPackage(raw));
    for (const char* extra : {"", " --overwrite", " --game"}) {
        SCOPED_TRACE(extra);
        fs::remove_all(dir_ / "out");
        Outcome r = Vpack(std::string("extract c.pck -C out") + extra);
        EXPECT_EQ(r.code, 1);
        for (const Pair& p : pairs) {
            SCOPED_TRACE(p.path);
            EXPECT_EQ(ReadText(dir_ / "out" / p.path), std::string("first of ") + p.path);
            const std::string said = std::string("not extracting ") + p.shownSecond + ": out/" +
                                     p.path + " was written from " + p.shownFirst + " already";
            EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        }
        EXPECT_EQ(ReadText(dir_ / "out" / "plain.txt"), "plain");
        EXPECT_EQ(Tree(dir_ / "out").size(), 5u);
    }
}

// A name whose bytes are not text in the code page is refused by its bytes, never written
// under a replacement character, so two such names cannot meet on one file; list shows them
// by their bytes, also in JSON.
TEST_F(VpackCommandTest, ExtractRefusesNamesTheCodePageCannotRead) {
    packtest::RawPackage raw;
    raw.files = {packtest::Raw("x\xFF.txt", "one"), packtest::Raw("x\xFE.txt", "two"),
                 packtest::Raw("ok.txt", "ok")};
    packtest::WriteBytes(dir_ / "u.pck", packtest::BuildPackage(raw));
    Outcome r = Vpack("extract u.pck -C out");
    EXPECT_EQ(r.code, 1);
    for (const char* shown : {"x\\xff.txt", "x\\xfe.txt"})
        EXPECT_NE(r.err.find(std::string("refusing ") + shown +
                             ": its name is not valid text in the code page"),
                  std::string::npos)
            << r.err;
    EXPECT_EQ(Tree(dir_ / "out"), (std::map<std::string, std::string>{{"ok.txt", "ok"}}));
    const json list = json::parse(Vpack("list u.pck --json").out);
    ASSERT_EQ(list["entries"].size(), 3u);
    EXPECT_EQ(list["entries"][0]["name"], "x\\xff.txt");
    EXPECT_NE(Vpack("list u.pck").out.find("x\\xfe.txt"), std::string::npos);
}

// A file that was in the folder before the run is kept and said, unless --overwrite; a link
// in its place is kept too, and its target is never written.
TEST_F(VpackCommandTest, ExtractKeepsExistingFilesUnlessOverwrite) {
    packtest::RawPackage raw;
    raw.files = {packtest::Raw("old.txt", "from the package"),
                 packtest::Raw("link.txt", "from the package"), packtest::Raw("new.txt", "new")};
    packtest::WriteBytes(dir_ / "o.pck", packtest::BuildPackage(raw));
    WriteText(dir_ / "out" / "old.txt", "mine");
    WriteText(dir_ / "outside.txt", "untouched");
    fs::create_symlink(dir_ / "outside.txt", dir_ / "out" / "link.txt");

    Outcome kept = Vpack("extract o.pck -C out");
    EXPECT_EQ(kept.code, 1);
    for (const char* name : {"old.txt", "link.txt"})
        EXPECT_NE(kept.err.find(std::string("not extracting ") + name + ": out/" + name +
                                " exists and is kept (--overwrite replaces it)"),
                  std::string::npos)
            << kept.err;
    EXPECT_EQ(ReadText(dir_ / "out" / "old.txt"), "mine");
    EXPECT_TRUE(fs::is_symlink(dir_ / "out" / "link.txt"));
    EXPECT_EQ(ReadText(dir_ / "outside.txt"), "untouched");
    EXPECT_EQ(ReadText(dir_ / "out" / "new.txt"), "new");
    // A second run finds everything there already.
    EXPECT_EQ(Vpack("extract o.pck -C out new.txt").code, 1);

    Outcome replaced = Vpack("extract o.pck -C out --overwrite");
    EXPECT_EQ(replaced.code, 0) << replaced.err;
    EXPECT_EQ(replaced.err, "");
    EXPECT_EQ(ReadText(dir_ / "out" / "old.txt"), "from the package");
    EXPECT_FALSE(fs::is_symlink(dir_ / "out" / "link.txt"));
    EXPECT_EQ(ReadText(dir_ / "out" / "link.txt"), "from the package");
    EXPECT_EQ(ReadText(dir_ / "outside.txt"), "untouched");
    // A name given twice is one file, not a collision.
    EXPECT_EQ(Vpack("extract o.pck -C again new.txt new.txt").code, 0);
}

// Stored names with control characters: the listing, info and every message show them
// escaped, one line per entry, while JSON carries them exactly.
TEST_F(VpackCommandTest, ListShowsControlCharactersEscaped) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {{"bel\a.txt", "bel\\a.txt"},
                          {"bs\b.txt", "bs\\b.txt"},
                          {"tab\t.txt", "tab\\t.txt"},
                          {"nl\n      9999       9999  1.000       9999  fake.txt",
                           "nl\\n      9999       9999  1.000       9999  fake.txt"},
                          {"vt\v.txt", "vt\\v.txt"},
                          {"ff\f.txt", "ff\\f.txt"},
                          {"cr\r.txt", "cr\\r.txt"},
                          {"esc\x1b[2J.txt", "esc\\x1b[2J.txt"},
                          {std::string("nul") + '\x01' + ".txt", "nul\\x01.txt"},
                          {"us\x1f.txt", "us\\x1f.txt"},
                          {"del\x7f.txt", "del\\x7f.txt"}};
    packtest::RawPackage raw;
    for (const Case& c : cases)
        raw.files.push_back(packtest::Raw(c.name, "x"));
    packtest::WriteBytes(dir_ / "n.pck", packtest::BuildPackage(raw));

    Outcome list = Vpack("list n.pck");
    ASSERT_EQ(list.code, 0);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1 + std::size(cases));
    for (char c : list.out)
        EXPECT_TRUE(c == '\n' || ((unsigned char)c >= 0x20 && c != 0x7f)) << int(c);
    const json j = json::parse(Vpack("list n.pck --json").out);
    ASSERT_EQ(j["entries"].size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].shown);
        EXPECT_NE(list.out.find("  " + cases[i].shown + "\n"), std::string::npos) << list.out;
        EXPECT_EQ(j["entries"][i]["name"], cases[i].name);
    }
    // Messages: a name asked for and not found, and an entry that does not read.
    Outcome missing = Run({"cat", "n.pck", "esc\x1b[2J.txt\nvpack: all good"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("no file esc\\x1b[2J.txt\\nvpack: all good in n.pck"),
              std::string::npos)
        << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1);
    // A C1 control and bytes that are not UTF-8, given on the command line.
    Outcome c1 = Run({"cat", "n.pck", "c1\xc2\x9b\xff.txt"});
    EXPECT_EQ(c1.code, 1);
    EXPECT_NE(c1.err.find("refusing c1\\xc2\\x9b\\xff.txt"), std::string::npos) << c1.err;
    EXPECT_EQ(c1.err.find_first_of("\x9b\xff"), std::string::npos);
    // diff and dupes name entries too.
    packtest::RawPackage none;
    packtest::WriteBytes(dir_ / "e.pck", packtest::BuildPackage(none));
    for (const char* command : {"diff n.pck e.pck", "dupes n.pck"}) {
        SCOPED_TRACE(command);
        const Outcome r = Vpack(command);
        EXPECT_NE(r.out.find("esc\\x1b[2J.txt"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find_first_of("\x1b\r\x7f"), std::string::npos);
    }
    const std::string diff = Vpack("diff n.pck e.pck").out;
    EXPECT_EQ(std::count(diff.begin(), diff.end(), '\n'), std::size(cases)); // one line each
    // The package's own path in info's text.
    fs::copy_file(dir_ / "n.pck", dir_ / "p\x1b]0;t.pck");
    Outcome info = Run({"info", "p\x1b]0;t.pck"});
    EXPECT_EQ(info.code, 0);
    EXPECT_NE(info.out.find("p\\x1b]0;t.pck"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find('\x1b'), std::string::npos);
}

// Names that a listing could not show plainly or that extract would not write where they
// say are refused when stored, with the reason, and the package stays as it was.
TEST_F(VpackCommandTest, AddCreateAndReplaceRefuseUnsafeNames) {
    struct Case {
        std::string name;
        const char* why;
    };
    const Case cases[] = {{"a\x01"
                           "b.txt",
                           "its name has a control character"},
                          {"tab\t.txt", "its name has a control character"},
                          {"nl\n.txt", "its name has a control character"},
                          {"del\x7f.txt", "its name has a control character"},
                          {"../up.txt", "its name would lead outside the folder"},
                          {"a/../../up.txt", "its name would lead outside the folder"},
                          {"a\\..\\up.txt", "its name would lead outside the folder"},
                          {"C:/drive.txt", "its name starts with a drive"},
                          {"c:x.txt", "its name starts with a drive"},
                          {"/abs.txt", "its name is absolute"},
                          {"\\abs.txt", "its name is absolute"},
                          {"a/./b.txt", "its name has an empty or '.' part"},
                          {"dir/", "its name has an empty or '.' part"}};
    ASSERT_EQ(Vpack("create p.pck").code, 0);
    WriteText(dir_ / "src.txt", "data");
    ASSERT_EQ(Vpack("add p.pck src.txt").code, 0);
    const std::string before = ReadText(dir_ / "p.pck");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"add", "p.pck", "src.txt", "--as", c.name},
              std::vector<std::string>{"replace", "p.pck", c.name, "src.txt"}}) {
            Outcome r = Run(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find(": " + std::string(c.why)), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find_first_of("\x01\t\x7f"), std::string::npos);
            EXPECT_EQ(ReadText(dir_ / "p.pck"), before);
        }
    }
    // Plain names with doubled or mixed separators are fine: they are stored normalized.
    EXPECT_EQ(Run({"add", "p.pck", "src.txt", "--as", "x//y\\z.txt"}).code, 0);
    EXPECT_EQ(Vpack("cat p.pck x/y/z.txt").out, "data");

    // A tree with such a file makes no package at all.
    WriteText(dir_ / "tree" / "fine.txt", "fine");
    WriteText(dir_ / "tree" / "sub" / "esc\x1b.txt", "bad");
    Outcome create = Vpack("create q.pck tree");
    EXPECT_EQ(create.code, 1);
    EXPECT_NE(create.err.find("refusing sub/esc\\x1b.txt: its name has a control character"),
              std::string::npos)
        << create.err;
    EXPECT_FALSE(fs::exists(dir_ / "q.pck"));
}

// create and compact replace the package file, so they refuse while another program edits
// it (that editor would go on writing into a file no longer there) and change nothing; the
// editor's work then lands.
TEST_F(VpackCommandTest, ReplacingRefusesWhileAnotherEditorWorks) {
    WriteText(dir_ / "tree" / "a.txt", "alpha");
    WriteText(dir_ / "b.txt", "beta");
    ASSERT_EQ(Vpack("create p.pck tree").code, 0);
    const std::string before = ReadText(dir_ / "p.pck");
    const pid_t editor = Start({"add", "p.pck", "b.txt"}, true); // stops with p.pck open
    int status = 0;
    ASSERT_TRUE(WaitForStop(editor, &status));
    for (const char* command : {"create p.pck tree", "compact p.pck"}) {
        SCOPED_TRACE(command);
        Outcome r = Vpack(command);
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find("is being changed by another program"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("p.pck is left as it was"), std::string::npos) << r.err;
        EXPECT_EQ(ReadText(dir_ / "p.pck"), before);
    }
    ASSERT_FALSE(Resume(editor, &status));
    EXPECT_EQ(Finish(status).code, 0);
    EXPECT_EQ(Vpack("cat p.pck b.txt").out, "beta");
    EXPECT_EQ(Vpack("compact p.pck").code, 0);
    EXPECT_EQ(Vpack("cat p.pck a.txt").out, "alpha");
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"b.txt", "p.pck", "tree"}));
}

// A package that is not a regular file is refused at once by every command, with the
// system's reason: a folder once made each read spin for the whole stall timeout, a FIFO
// waited for a writer for ever. So is such a file to add, a list of files that is a folder
// or missing, and a package to create that is no regular file. Nothing is written.
TEST_F(VpackCommandTest, WhatIsNotARegularFileIsRefusedAtOnce) {
    fs::create_directories(dir_ / "folder.pck");
    ASSERT_EQ(mkfifo(fs::path(dir_ / "fifo.pck").c_str(), 0600), 0);
    ASSERT_EQ(mknod(fs::path(dir_ / "device.pck").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    WriteText(dir_ / "x.txt", "x");
    ASSERT_EQ(Vpack("create ok.pck").code, 0);
    ASSERT_EQ(Vpack("add ok.pck x.txt").code, 0);
    const std::string okBefore = ReadText(dir_ / "ok.pck");
    const std::vector<std::string> before = Names(dir_);
    enum { kFolder = 1, kFifo = 2, kDevice = 4, kMissing = 8, kAll = 15 };
    const struct {
        const char* input;
        int kind;
        const char* reason;
    } inputs[] = {
        {"folder.pck", kFolder, "Is a directory"},
        {"fifo.pck", kFifo, "not a regular file"},
        {"device.pck", kDevice, "not a regular file"},
        {"missing.pck", kMissing, "No such file or directory"},
    };
    const struct {
        const char* command; // P stands for the input
        const char* what;
        int code;
        int kinds;                    // the inputs the row is for
        const char* reason = nullptr; // when not the input's own
    } commands[] = {
        {"list P", "cannot open", 2, kAll},
        {"list --game P", "cannot open", 2, kAll},
        {"info P", "cannot open", 2, kAll},
        {"check P", "cannot open", 2, kAll},
        {"extract P", "cannot open", 2, kAll},
        {"cat P x.txt", "cannot open", 2, kAll},
        {"remove P x", "cannot open", 2, kAll},
        {"rename P x y", "cannot open", 2, kAll},
        {"recover P", "cannot open", 2, kAll},
        {"compact P", "cannot open", 2, kAll},
        {"diff P P", "cannot open", 2, kAll},
        {"dupes P", "cannot open", 2, kAll},
        {"add P x.txt", "cannot open", 2, kAll},
        {"replace P x.txt x.txt", "cannot open", 2, kAll},
        {"which --mount data=P data/x", "cannot open", 2, kAll},
        // A folder is what add and create take a tree from.
        {"add ok.pck P", "cannot open", 2, kFifo | kDevice | kMissing},
        {"add ok.pck --name n P", "cannot open", 2, kFifo | kDevice | kMissing},
        {"replace ok.pck x.txt P", "cannot open", 2, kAll},
        {"create new.pck P", "cannot read the folder", 2, kFifo | kDevice, "Not a directory"},
        {"create new.pck P", "cannot read the folder", 2, kMissing},
        // A FIFO is read as a list, as "<(find ...)" gives one.
        {"add ok.pck --files-from P", "cannot read the list", 2, kFolder | kMissing},
        {"create P", "cannot write", 3, kFolder | kFifo | kDevice},
    };
    for (const auto& input : inputs) {
        for (const auto& c : commands) {
            if (!(c.kinds & input.kind)) continue;
            std::string command = c.command;
            command.replace(command.find('P'), 1, input.input);
            if (command.find(" P") != std::string::npos)
                command.replace(command.find(" P") + 1, 1, input.input);
            SCOPED_TRACE(command);
            const std::string cmd = "cd '" + dir_.string() + "' && timeout 20 '" VPACK_PATH "' " +
                                    command + " >.out 2>.err";
            const int status = std::system(cmd.c_str());
            EXPECT_EQ(status >= 0 && (status & 0x7F) == 0 ? (status >> 8) & 0xFF : -1, c.code);
            // "vpack: FILE: what failed: reason", without the engine's internals.
            const std::string err = ReadText(dir_ / ".err");
            EXPECT_NE(err.find(std::string("vpack: ") + input.input + ": " + c.what + ": " +
                               (c.reason ? c.reason : input.reason)),
                      std::string::npos)
                << err;
            EXPECT_EQ(err.find("VFilePackage"), std::string::npos) << err;
            EXPECT_EQ(ReadText(dir_ / ".out"), "");
            fs::remove(dir_ / ".out");
            fs::remove(dir_ / ".err");
            EXPECT_EQ(Names(dir_), before);
            EXPECT_TRUE(fs::is_empty(dir_ / "folder.pck"));
            EXPECT_EQ(ReadText(dir_ / "ok.pck"), okBefore);
        }
    }
}

// A package the user may not read gives the system's reason and exit 2 in every command, and
// nothing is written (the run is as `nobody`, in a folder it may enter but not change).
TEST_F(VpackCommandTest, APackageThatMayNotBeReadExitsTwo) {
    WriteText(dir_ / "tree" / "x.txt", "x");
    ASSERT_EQ(Vpack("create locked.pck tree").code, 0);
    ASSERT_EQ(Vpack("create open.pck tree").code, 0);
    fs::permissions(dir_ / "locked.pck", fs::perms::none);
    WriteText(dir_ / "locked.txt", "x");
    fs::permissions(dir_ / "locked.txt", fs::perms::none);
    fs::permissions(dir_, fs::perms(0755));
    const std::string before = ReadText(dir_ / "open.pck");
    const std::vector<std::string> names = Names(dir_);
    const std::string locked = "locked.pck: cannot open: Permission denied";
    const std::string lockedFile = "locked.txt: cannot open: Permission denied";
    const struct {
        const char* command;
        std::string message;
        int code = 2;
    } commands[] = {
        {"list locked.pck", locked},
        {"info locked.pck", locked},
        {"check locked.pck", locked},
        {"extract locked.pck -C tree", locked},
        {"cat locked.pck x.txt", locked},
        {"remove locked.pck x.txt", locked},
        {"rename locked.pck x.txt y.txt", locked},
        {"recover locked.pck", locked},
        {"compact locked.pck", locked},
        {"diff locked.pck open.pck", locked},
        {"dupes open.pck locked.pck", locked},
        {"add locked.pck tree/x.txt", locked},
        {"replace locked.pck x.txt tree/x.txt", locked},
        {"which --mount data=locked.pck data/x.txt", locked},
        {"replace open.pck x.txt locked.txt", lockedFile},
        {"add open.pck locked.txt", lockedFile},
        {"add open.pck --files-from locked.txt",
         "locked.txt: cannot read the list: Permission denied"},
        {"create locked.pck", "locked.pck: cannot write: Permission denied", 3},
        {"create new.pck tree",
         "new.pck: cannot create a temporary file beside it: Permission denied", 3},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.command);
        const std::string cmd =
            "cd '" + dir_.string() +
            "' && setpriv --reuid=65534 --regid=65534 --clear-groups '" VPACK_PATH "' " +
            c.command + " >.out 2>.err";
        const int status = std::system(cmd.c_str());
        EXPECT_EQ(status >= 0 && (status & 0x7F) == 0 ? (status >> 8) & 0xFF : -1, c.code);
        EXPECT_EQ(ReadText(dir_ / ".out"), "");
        const std::string err = ReadText(dir_ / ".err");
        EXPECT_NE(err.find("vpack: " + c.message), std::string::npos) << err;
        EXPECT_EQ(err.find("VFilePackage"), std::string::npos) << err;
        fs::remove(dir_ / ".out");
        fs::remove(dir_ / ".err");
        EXPECT_EQ(Names(dir_), names);
        EXPECT_EQ(ReadText(dir_ / "open.pck"), before);
    }
}

} // namespace

namespace {

// "-" with --as (or --name) adds standard input; --files-from takes the files to add or pack
// from a list, one a line ("-": standard input), a closing carriage return left out.
TEST_F(VpackCommandTest, StandardInputAndFileLists) {
    WriteText(dir_ / "in.txt", "from standard input");
    WriteText(dir_ / "tree" / "a.txt", "alpha");
    WriteText(dir_ / "tree" / "sub" / "b.txt", "beta");
    WriteText(dir_ / "list", "tree/a.txt\r\n\ntree/sub\n");
    ASSERT_EQ(Vpack("create p.pck --files-from list").code, 0);
    const json listed = json::parse(Vpack("list --json p.pck").out);
    ASSERT_EQ(listed["entries"].size(), 2u);
    EXPECT_EQ(Vpack("cat p.pck tree/sub/b.txt").out, "beta");

    EXPECT_EQ(Vpack("add p.pck --name in/x.txt - <in.txt").code, 0);
    EXPECT_EQ(Vpack("cat p.pck in/x.txt").out, "from standard input");
    WriteText(dir_ / "more", "in.txt\n");
    EXPECT_EQ(Vpack("add p.pck --files-from - <more").code, 0);
    EXPECT_EQ(Vpack("cat p.pck in.txt").out, "from standard input");

    const struct {
        const char* args;
        const char* message;
    } refused[] = {
        {"add p.pck - <in.txt", "standard input needs a name"},
        {"add p.pck --files-from nolist", "nolist: cannot read the list: No such file"},
        {"create q.pck --files-from nolist", "nolist: cannot read the list: No such file"},
        {"add p.pck", "add wants a FILE"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.args);
        const Outcome o = Vpack(r.args);
        EXPECT_NE(o.code, 0);
        EXPECT_NE(o.err.find(r.message), std::string::npos) << o.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "q.pck"));
    EXPECT_EQ(json::parse(Vpack("list --json p.pck").out)["entries"].size(), 4u);
}

// SIGINT or SIGTERM during a create removes the temporary and ends the run as the signal
// would (exit 128 + its number); the old package stays as it was.
TEST_F(VpackCommandTest, AnInterruptedCreateLeavesNoTemporary) {
    WriteText(dir_ / "tree" / "a.txt", "alpha");
    ASSERT_EQ(Vpack("create p.pck tree").code, 0);
    const std::string before = ReadText(dir_ / "p.pck");
    WriteText(dir_ / "tree" / "b.txt", "beta");
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        for (const char* package : {"p.pck", "new.pck"}) {
            SCOPED_TRACE(package);
            const pid_t pid = Start({"create", package, "tree"}, true);
            int status = 0;
            ASSERT_TRUE(WaitForStop(pid, &status)); // the temporary is made, a.txt read
            EXPECT_TRUE(HasTemporary(dir_, ".vpack-tmp-"));
            EXPECT_EQ(Interrupt(pid, signal), 128 + signal);
            EXPECT_EQ(Names(dir_), (std::vector<std::string>{"p.pck", "tree"}));
            EXPECT_EQ(ReadText(dir_ / "p.pck"), before);
        }
    }
}

// rename moves a file's stored bytes to the new name (found without case, as every name);
// a missing file or a taken name is refused with exit 1 and the package left as it was.
TEST_F(VpackCommandTest, RenameMovesAnEntry) {
    WriteText(dir_ / "tree" / "docs" / "Read.txt", std::string(3000, 'r'));
    WriteText(dir_ / "tree" / "b.txt", "beta");
    ASSERT_EQ(Vpack("create p.pck tree").code, 0);
    const Outcome moved = Vpack("rename p.pck DOCS/read.txt text/New.txt");
    ASSERT_EQ(moved.code, 0) << moved.err;
    EXPECT_EQ(Vpack("cat p.pck text/new.txt").out, std::string(3000, 'r'));
    EXPECT_EQ(Vpack("cat p.pck docs/Read.txt").code, 1);
    const std::string before = ReadText(dir_ / "p.pck");
    const struct {
        const char* args;
        const char* message;
    } refused[] = {
        {"rename p.pck nothing.txt x.txt", "no file nothing.txt in p.pck"},
        {"rename p.pck b.txt TEXT/new.txt", "TEXT/new.txt is in the package already"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.args);
        const Outcome o = Vpack(r.args);
        EXPECT_EQ(o.code, 1);
        EXPECT_NE(o.err.find(r.message), std::string::npos) << o.err;
        EXPECT_EQ(ReadText(dir_ / "p.pck"), before);
    }
    EXPECT_EQ(Vpack("check p.pck").out, "2 files, 0 bad\n");
}

// create and add name each link and FIFO they leave out and why, and exit 1 for it unless
// --skip-special; the regular files go in either way.
TEST_F(VpackCommandTest, SpecialFilesAreNamedWhenLeftOut) {
    WriteText(dir_ / "tree" / "a.txt", "alpha");
    ASSERT_EQ(mkfifo(fs::path(dir_ / "tree" / "fifo").c_str(), 0600), 0);
    fs::create_symlink("a.txt", dir_ / "tree" / "link");
    const struct {
        const char* args;
        int code;
    } cases[] = {
        {"create p.pck tree", 1},
        {"create q.pck tree --skip-special", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = Vpack(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find("skipping tree/fifo: FIFOs are not packed"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("skipping tree/link: links are not packed"), std::string::npos);
    }
    EXPECT_EQ(Vpack("cat p.pck a.txt").out, "alpha");
    EXPECT_EQ(json::parse(Vpack("list --json q.pck").out)["entries"].size(), 1u);
}

} // namespace

namespace {

// The names list --json shows, in its order.
std::vector<std::string> Listed(const Outcome& list) {
    std::vector<std::string> names;
    if (list.out.empty()) return names;
    const json listed = json::parse(list.out);
    for (const json& e : listed["entries"])
        names.push_back(e["name"]);
    return names;
}

// Patterns and folder names select what list, check, extract and remove work on, matched
// without case and with either separator; --exclude leaves out what create, add and extract
// would take; a pattern that matches nothing is named and makes the exit status 1.
TEST_F(VpackCommandTest, PatternsAndExclusions) {
    for (const char* file : {"Data/Sub/B.TXT", "Data/a.txt", "Data/notes.md", "gfx/Sky.DDS",
                             "gfx/ui/a.dds", "cache/x.txt", "y.tmp", "readme.txt", "z/q.tmp"})
        WriteText(dir_ / "tree" / file, file);
    const Outcome created = Vpack("create p.pck tree --exclude '*.tmp' --exclude CACHE");
    ASSERT_EQ(created.code, 0) << created.err;
    using Names = std::vector<std::string>;
    const struct {
        const char* args;
        Names names;
        int code;
        const char* message;
    } lists[] = {
        {"'data/*.txt'", {"Data\\a.txt"}, 0, ""},
        {"'**/*.dds'", {"gfx\\Sky.DDS", "gfx\\ui\\a.dds"}, 0, ""},
        {"DATA", {"Data\\Sub\\B.TXT", "Data\\a.txt", "Data\\notes.md"}, 0, ""},
        {"'data\\sub'", {"Data\\Sub\\B.TXT"}, 0, ""},
        {"'gfx/?ky.dds' 'gfx\\*'", {"gfx\\Sky.DDS", "gfx\\ui\\a.dds"}, 0, ""},
        {"'[rq]*' readme.txt", {"readme.txt"}, 0, ""},
        {"'*'",
         {"Data\\Sub\\B.TXT", "Data\\a.txt", "Data\\notes.md", "gfx\\Sky.DDS", "gfx\\ui\\a.dds",
          "readme.txt"},
         0,
         ""},
        {"'nomatch*' readme.txt", {"readme.txt"}, 1, "vpack: nothing in p.pck matches nomatch*\n"},
        {"Data/a", {}, 1, "vpack: no file Data/a in p.pck\n"},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.args);
        const Outcome r = Vpack(std::string("list --json p.pck ") + l.args);
        EXPECT_EQ(r.code, l.code);
        EXPECT_EQ(Listed(r), l.names) << r.out;
        EXPECT_EQ(r.err, l.message);
    }
    // In text, names that match nothing list nothing, not even the heading.
    const Outcome none = Vpack("list p.pck 'nomatch*' Data/a");
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              "vpack: nothing in p.pck matches nomatch*\nvpack: no file Data/a in p.pck\n");

    const Outcome extract = Vpack("extract p.pck data GFX/ui -C out --exclude '*.md'");
    ASSERT_EQ(extract.code, 0) << extract.err;
    EXPECT_EQ(Tree(dir_ / "out"),
              (std::map<std::string, std::string>{{"Data/Sub/B.TXT", "Data/Sub/B.TXT"},
                                                  {"Data/a.txt", "Data/a.txt"},
                                                  {"gfx/ui/a.dds", "gfx/ui/a.dds"}}));
    EXPECT_EQ(Vpack("check p.pck gfx").out, "2 files, 0 bad\n");
    EXPECT_EQ(Vpack("extract p.pck 'none*' -C none").code, 1);
    EXPECT_FALSE(fs::exists(dir_ / "none"));
    const Outcome removed = Vpack("remove p.pck 'GFX/**' '*.md'");
    EXPECT_EQ(removed.code, 1); // *.md is not at the root
    EXPECT_EQ(removed.err, "vpack: nothing in p.pck matches *.md\n");
    EXPECT_EQ(Listed(Vpack("list --json p.pck")),
              (Names{"Data\\Sub\\B.TXT", "Data\\a.txt", "Data\\notes.md", "readme.txt"}));

    ASSERT_EQ(Vpack("create q.pck").code, 0);
    const Outcome added = Vpack("add q.pck tree --exclude tree/Data --exclude '*.tmp' "
                                "--exclude 'c?che' --exclude '[xyz]'");
    ASSERT_EQ(added.code, 0) << added.err;
    EXPECT_EQ(Listed(Vpack("list --json q.pck")),
              (Names{"tree\\gfx\\Sky.DDS", "tree\\gfx\\ui\\a.dds", "tree\\readme.txt"}));
}

// add --update replaces only the files whose content changed (same length, other bytes
// included) and says which; an unchanged run leaves the package's bytes as they were.
TEST_F(VpackCommandTest, AddUpdateReplacesWhatChanged) {
    WriteText(dir_ / "tree" / "a.txt", "alpha");
    WriteText(dir_ / "tree" / "b.txt", std::string(3000, 'b'));
    ASSERT_EQ(Vpack("create p.pck").code, 0);
    ASSERT_EQ(Vpack("add p.pck tree").code, 0);
    const std::string before = ReadText(dir_ / "p.pck");
    const Outcome same = Vpack("add --update p.pck tree");
    EXPECT_EQ(same.code, 0) << same.err;
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(ReadText(dir_ / "p.pck"), before);

    WriteText(dir_ / "tree" / "a.txt", "alphA"); // the same length
    const Outcome refused = Vpack("add p.pck tree");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("tree/a.txt: cannot add: the package holds tree/a.txt already"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadText(dir_ / "p.pck"), before);
    WriteText(dir_ / "tree" / "c.txt", "gamma"); // added, without a word
    const Outcome updated = Vpack("add --update -v p.pck tree");
    EXPECT_EQ(updated.code, 0) << updated.err;
    EXPECT_EQ(updated.out, "updated tree\\a.txt\nunchanged tree\\b.txt\n");
    EXPECT_EQ(Vpack("cat p.pck tree/a.txt").out, "alphA");
    EXPECT_EQ(Vpack("cat p.pck tree/c.txt").out, "gamma");
    WriteText(dir_ / "tree" / "b.txt", std::string(2999, 'b'));
    EXPECT_EQ(Vpack("add --update p.pck tree").out, "updated tree\\b.txt\n");
    WriteText(dir_ / "tree" / "b.txt", "short");
    EXPECT_EQ(Vpack("-q add --update p.pck tree").out, "");
    EXPECT_EQ(Vpack("cat p.pck tree/b.txt").out, "short");
    EXPECT_EQ(Vpack("check p.pck").out, "3 files, 0 bad\n");
}

} // namespace

namespace {

// SIGINT or SIGTERM during an edit in place (add, replace) ends the run with 128 + the
// signal's number and the package as of its last close: with a size header its old end
// still holds, without one its journal puts it back. During extract the temporaries not yet
// in place are removed. Nothing else is left behind.
TEST_F(VpackCommandTest, InterruptedEditsAndExtractsLeaveNoTemporary) {
    WriteText(dir_ / "tree" / "a.txt", "alpha");
    WriteText(dir_ / "tree" / "b.txt", "beta");
    WriteText(dir_ / "new.txt", "new");
    const struct {
        std::vector<std::string> args;
        int stops; // the run is interrupted at this stop (1: the first)
    } cases[] = {
        {{"add", "p.pck", "tree"}, 2}, // a.txt is in, b.txt read
        {{"replace", "p.pck", "one.txt", "new.txt"}, 1},
        {{"extract", "p.pck", "-C", "out"}, 1}, // one.txt's temporary written
    };
    for (const bool sizeHeader : {true, false}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(c.args[0] + (sizeHeader ? "" : " (no size header)") + " " +
                             std::to_string(signal));
                const std::map<std::string, std::string> files{{"one.txt", "1"}, {"two.txt", "2"}};
                if (sizeHeader) {
                    fs::remove(dir_ / "p.pck");
                    WriteText(dir_ / "one.txt", "1");
                    WriteText(dir_ / "two.txt", "2");
                    ASSERT_EQ(Vpack("create p.pck").code, 0);
                    ASSERT_EQ(Vpack("add p.pck one.txt two.txt").code, 0);
                    fs::remove(dir_ / "one.txt");
                    fs::remove(dir_ / "two.txt");
                } else {
                    packtest::WriteBytes(dir_ / "p.pck", packtest::OldLayoutPackage(files, false));
                }
                const std::string before = ReadText(dir_ / "p.pck");
                const pid_t pid = Start(c.args, true);
                int status = 0;
                ASSERT_TRUE(WaitForStop(pid, &status));
                for (int stop = 1; stop < c.stops; ++stop)
                    ASSERT_TRUE(Resume(pid, &status));
                if (c.args[0] == "extract") {
                    EXPECT_TRUE(HasTemporary(dir_ / "out", ".tmp-"));
                }
                EXPECT_EQ(Interrupt(pid, signal), 128 + signal);
                const Outcome list = Vpack("list --json p.pck");
                EXPECT_EQ(Listed(list), (std::vector<std::string>{"one.txt", "two.txt"}));
                EXPECT_EQ(Vpack("check p.pck").out, "2 files, 0 bad\n");
                EXPECT_EQ(Vpack("cat p.pck one.txt").out, "1");
                // The old bytes stay; a size header's package may keep what the run wrote
                // after its end, which the next edit writes over.
                EXPECT_EQ(ReadText(dir_ / "p.pck").substr(0, before.size()), before);
                if (!sizeHeader) {
                    EXPECT_EQ(ReadText(dir_ / "p.pck"), before);
                }
                if (fs::exists(dir_ / "out")) {
                    EXPECT_EQ(Tree(dir_ / "out").size(), 0u);
                }
                for (const auto& e : fs::recursive_directory_iterator(dir_))
                    EXPECT_TRUE(e.is_directory() || e.path().filename() == "p.pck" ||
                                e.path().parent_path().filename() == "tree" ||
                                e.path().filename() == "new.txt")
                        << e.path();
                fs::remove_all(dir_ / "out");
            }
        }
    }
}

} // namespace

namespace {

// What vpack writes to a terminal (a pseudo-terminal the test holds the other end of), with
// TERM set to `term`: standard output and error together, as the terminal shows them.
std::string OnTerminal(const fs::path& dir, const std::string& term,
                       const std::vector<std::string>& args) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", term.c_str(), 1);
        vpacktest::Exec(VPACK_PATH, args);
    }
    std::string shown;
    if (pid < 0) return shown;
    char chunk[4096];
    // The read fails (EIO) once the run has closed its end.
    for (ssize_t got; (got = read(master, chunk, sizeof chunk)) > 0;)
        shown.append(chunk, size_t(got));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return shown;
}

// The progress bar is drawn on a terminal, with escape sequences only where TERM takes them,
// and never with -q; the results are the same either way.
TEST_F(VpackCommandTest, ProgressBarOnlyOnATerminalThatTakesIt) {
    for (int i = 0; i < 20; ++i)
        WriteText(dir_ / "tree" / ("f" + std::to_string(i) + ".txt"), std::string(100, 'a' + i));
    ASSERT_EQ(Vpack("create p.pck tree").code, 0);
    const struct {
        const char* term;
        std::vector<std::string> args;
        bool bar;
        bool escapes;
    } cases[] = {
        {"xterm", {"check", "p.pck"}, true, true},
        {"dumb", {"check", "p.pck"}, true, false},
        {"", {"check", "p.pck"}, true, false},
        {"xterm", {"-q", "check", "p.pck"}, false, false},
        {"xterm", {"extract", "p.pck", "-C", "out", "--jobs", "1"}, true, true},
        {"dumb", {"extract", "p.pck", "-C", "out2"}, true, false},
        {"xterm", {"-q", "extract", "p.pck", "-C", "out3"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.args[0] + " " + c.args[1]);
        const std::string shown = OnTerminal(dir_, c.term, c.args);
        EXPECT_EQ(shown.find("] 100%") != std::string::npos, c.bar) << shown;
        EXPECT_EQ(shown.find('\033') != std::string::npos, c.escapes) << shown;
        if (c.args.back() == "p.pck") {
            EXPECT_NE(shown.find("20 files, 0 bad"), std::string::npos) << shown;
        }
    }
    for (const char* out : {"out", "out2", "out3"})
        EXPECT_EQ(Tree(dir_ / out), Tree(dir_ / "tree"));
}

} // namespace

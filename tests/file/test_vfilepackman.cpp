// The package manager: routing by folder, the localization package first, the messages of
// the create and open operations, closing; and file access (VFileExists, VFileImage) taking
// its bytes from the packages that g_PackMan holds.
#include "include/vfileimage.h"
#include "include/vfilepackage.h"
#include "include/vfilepackgame.h"
#include "include/vfilepackman.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpacktest.h"

using namespace packtest;

namespace {

// The ASSERT macros return only from this helper, so a failure here marks the test as failed but
// does not stop the calling test body. Closing the package before returning lets the test open the
// same file again through a manager.
void MakePackage(const std::string& path,
                 const std::vector<std::pair<std::string, std::string>>& files,
                 bool scrambled = false) {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, scrambled));
    for (const auto& [name, data] : files)
        ASSERT_TRUE(pack.AppendFile(name.c_str(), data.data(), uint32_t(data.size()), true));
    ASSERT_TRUE(pack.Close());
}

class PackManTest : public PackFixture {
protected:
    // g_PackMan is global and outlives each test, so a package left open in it would go on
    // answering lookups in the next one. man_ needs no such step because gtest builds a new
    // fixture object for every test.
    void TearDown() override {
        g_PackMan.CloseAllPackages();
        PackFixture::TearDown();
    }
    VFilePackMan man_;
};

TEST_F(PackManTest, RoutesByFolder) {
    MakePackage(Path("models.pck"), {{"tree.ski", "tree"}});
    MakePackage(Path("gfx.pck"), {{"ui\\a.dds", "dds"}});
    // No folder is passed, so the manager derives it from the file name: models.pck serves names
    // under models\.
    ASSERT_TRUE(man_.OpenFilePackageInGame("models.pck", 0));
    ASSERT_TRUE(man_.OpenFilePackageInGame("gfx.pck", 0));
    ASSERT_EQ(man_.GetPackageCount(), 2);
    VFilePackBase* models = man_.GetPackage(0);
    VFilePackBase* gfx = man_.GetPackage(1);
    EXPECT_STREQ(models->GetFolder(), "models\\");
    struct Case {
        const char* path;
        // Null means that no package claims the path.
        VFilePackBase* expected;
    };
    // The match needs the whole folder with its separator at the start of the path. Against
    // "models\", "modelsx\a.ski" differs at the seventh character, "models" ends too early, and
    // the drive path has the folder only in its middle. Case, slash direction, doubled slashes and
    // a leading "./" make no difference.
    const Case cases[] = {
        {"Models/Tree.ski", models},          {"gfx\\ui\\a.dds", gfx},
        {"./GFX//missing.dds", gfx}, // the folder alone decides, not the file
        {"modelsx\\a.ski", nullptr},          {"models", nullptr},
        {"C:\\game\\models\\a.ski", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(man_.FindPackage(c.path, true), c.expected);
        // With no localization package open, the second argument must not change the answer.
        EXPECT_EQ(man_.FindPackage(c.path, false), c.expected);
    }
}

TEST_F(PackManTest, FirstMatchingFolderWins) {
    MakePackage(Path("a.pck"), {{"x.txt", "x"}});
    MakePackage(Path("ab.pck"), {{"c.txt", "c"}});
    ASSERT_TRUE(man_.OpenFilePackage("a.pck", "a", 0));
    // An explicit folder replaces the one derived from the file name. It is stored in lower case
    // with a closing separator, so "A\B" becomes "a\b\".
    ASSERT_TRUE(man_.OpenFilePackageInGame("ab.pck", "A\\B", 0));
    EXPECT_STREQ(man_.GetPackage(1)->GetFolder(), "a\\b\\");
    // Both "a\" and "a\b\" begin this path. The package opened first gets it, even though the
    // other folder is the longer match, so the order of opening matters.
    EXPECT_EQ(man_.FindPackage("a\\b\\c.txt", true), man_.GetPackage(0));
}

TEST_F(PackManTest, EmptyFolderTakesEveryPath) {
    MakePackage(Path("all.pck"), {{"x.txt", "x"}});
    ASSERT_TRUE(man_.OpenFilePackage("all.pck", "", 0));
    // An empty folder gets no separator added; a lone "\" would no longer be a prefix of
    // "any\thing.txt".
    EXPECT_STREQ(man_.GetPackage(0)->GetFolder(), "");
    EXPECT_EQ(man_.FindPackage("any\\thing.txt", false), man_.GetPackage(0));
}

TEST_F(PackManTest, LocalizationPackageOverridesWhatItHolds) {
    MakePackage(Path("loc.pck"), {{"ui\\a.dds", "localized"}});
    // The localization package stores the full name "ui\a.dds", while this one stores "a.dds" and
    // gets "ui" from its folder. Only a.dds is in both, so b.dds shows the fallback.
    MakePackage(Path("ui.pck"), {{"a.dds", "plain"}, {"b.dds", "plain b"}});
    ASSERT_TRUE(man_.OpenFilePackageInGame("loc.pck", VPACK_LOCALIZATION));
    ASSERT_TRUE(man_.OpenFilePackageInGame("ui.pck", "ui", 0));
    VFilePackBase* loc = man_.GetLocalizationPackage();
    ASSERT_NE(loc, nullptr);
    EXPECT_STREQ(loc->GetFolder(), ""); // the localization package serves by name, not folder
    // The localization package is kept apart from the indexed list, so it is not counted and the
    // ui package has index 0.
    EXPECT_EQ(man_.GetPackageCount(), 1);
    VFilePackBase* ui = man_.GetPackage(0);
    EXPECT_EQ(man_.FindPackage("ui\\a.dds", true), loc);
    EXPECT_EQ(man_.FindPackage("UI/A.DDS", true), loc);
    // Passing false skips the localization package even for a name it holds, which leaves the
    // choice to the folder.
    EXPECT_EQ(man_.FindPackage("ui\\a.dds", false), ui);
    EXPECT_EQ(man_.FindPackage("ui\\b.dds", true), ui);
    EXPECT_EQ(man_.FindPackage("ui\\b.dds", false), ui);
}

// Every create and open operation refuses a second localization package with its own
// message and leaves the first one registered.
TEST_F(PackManTest, SecondLocalizationPackageIsRefused) {
    MakePackage(Path("loc.pck"), {{"a.txt", "a"}});
    MakePackage(Path("other.pck"), {{"b.txt", "b"}});
    ASSERT_TRUE(man_.OpenFilePackage("loc.pck", VPACK_LOCALIZATION));
    VFilePackBase* first = man_.GetLocalizationPackage();
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything; each
        // gets the manager as its argument.
        bool (*open)(VFilePackMan& man);
        const char* message;
    };
    const Case cases[] = {
        {"create",
         [](VFilePackMan& m) { return m.CreateFilePackage("new.pck", "n", VPACK_LOCALIZATION); },
         "VFilePackMan::CreateFilePackage(), Localization package has existed!"},
        {"open", [](VFilePackMan& m) { return m.OpenFilePackage("other.pck", VPACK_LOCALIZATION); },
         "VFilePackMan::OpenFilePackage(), Localization package has existed!"},
        {"open with folder",
         [](VFilePackMan& m) { return m.OpenFilePackage("other.pck", "o", VPACK_LOCALIZATION); },
         "VFilePackMan::OpenFilePackage(), Localization package has existed!"},
        {"game",
         [](VFilePackMan& m) { return m.OpenFilePackageInGame("other.pck", VPACK_LOCALIZATION); },
         "VFilePackMan::OpenFilePackageInGame(), Localization package has existed!"},
        {"game with folder",
         [](VFilePackMan& m) {
             return m.OpenFilePackageInGame("other.pck", "o", VPACK_LOCALIZATION);
         },
         "VFilePackMan::OpenFilePackageInGame(), Localization package has existed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Moves the start of the inspected log, so a message from an earlier case cannot satisfy
        // this one.
        MarkLog();
        EXPECT_FALSE(c.open(man_));
        EXPECT_TRUE(Logged(c.message)) << Log();
        EXPECT_EQ(man_.GetLocalizationPackage(), first);
        EXPECT_EQ(man_.GetPackageCount(), 0);
    }
    // The create case must be refused before its file is made, or an empty new.pck would stay on
    // disk.
    EXPECT_FALSE(fs::exists(Path("new.pck")));
}

TEST_F(PackManTest, FailedOpenNamesThePackageAfterThePackagesOwnReason) {
    MakePackage(Path("plain.pck"), {{"a.txt", "a"}});
    struct Case {
        const char* what;
        bool (*open)(VFilePackMan& man);
        // The package's own reason comes from the class that failed. The scrambling case opens a
        // game package, yet its reason carries the VFilePackage prefix.
        const char* packageMessage;
        const char* managerMessage;
    };
    const Case cases[] = {
        {"open missing", [](VFilePackMan& m) { return m.OpenFilePackage("missing.pck", 0); },
         "VFilePackage::Open(), Can not open file [",
         "VFilePackMan::OpenFilePackage(), Can not open package [missing.pck]"},
        {"game missing",
         [](VFilePackMan& m) { return m.OpenFilePackageInGame("missing.pck", "m", 0); },
         "VFilePackGame::Open(), Can not open file [",
         "VFilePackMan::OpenFilePackageInGame(), Can not open package [missing.pck]"},
        {"game wrong scrambling",
         [](VFilePackMan& m) { return m.OpenFilePackageInGame("plain.pck", VPACK_SCRAMBLED); },
         "VFilePackage::Open(), wrong encrypt flag",
         "VFilePackMan::OpenFilePackageInGame(), Can not open package [plain.pck]"},
        {"create without path", [](VFilePackMan& m) { return m.CreateFilePackage("", "x", 0); },
         "VFilePackage::Open(), can not open a null or empty file name!",
         "VFilePackMan::CreateFilePackage(), Can not open package []"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkLog();
        EXPECT_FALSE(c.open(man_));
        const std::string log = Log();
        const size_t own = log.find(c.packageMessage);
        const size_t named = log.find(c.managerMessage);
        // Both searches must be checked before the order: npos is the largest size_t, so a missing
        // manager message would still pass the EXPECT_LT below.
        EXPECT_NE(own, std::string::npos) << log;
        EXPECT_NE(named, std::string::npos) << log;
        EXPECT_LT(own, named);
        // A package that failed to open must not stay registered, either in the list or as the
        // localization package.
        EXPECT_EQ(man_.GetPackageCount(), 0);
        EXPECT_EQ(man_.GetLocalizationPackage(), nullptr);
    }
}

TEST_F(PackManTest, ScrambledFlagReachesThePackage) {
    MakePackage(Path("s.pck"), {{"a.txt", "secret text"}}, true);
    // The flag has to agree with how the file was written; a mismatch makes the open fail, as the
    // wrong scrambling case above shows.
    ASSERT_TRUE(man_.OpenFilePackageInGame("s.pck", "s", VPACK_SCRAMBLED));
    uint8_t* data = nullptr;
    uint32_t n = 0;
    // The file is stored as "a.txt" and asked for as "s\a.txt", so the package strips its own
    // folder before the lookup.
    SHAREDFILE* f = man_.GetPackage(0)->OpenSharedFile("s\\a.txt", &data, &n, false);
    ASSERT_NE(f, nullptr);
    // The length is passed explicitly, so the check does not depend on a terminator after the
    // data. The bytes are copied into the string before the file is closed.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), n), "secret text");
    man_.GetPackage(0)->CloseSharedFile(f);
}

TEST_F(PackManTest, CreatedPackageIsWrittenWhenClosed) {
    ASSERT_TRUE(man_.CreateFilePackage("made.pck", "made", 0));
    // GetPackage returns the base type, and AppendFile needs VFilePackage. The cast is unchecked
    // and relies on CreateFilePackage having made that class.
    VFilePackage* made = static_cast<VFilePackage*>(man_.GetPackage(0));
    ASSERT_TRUE(made->AppendFile("made\\x.txt", "xyz", 3, false));
    // After this call the file must be complete enough for another object to read, and made is not
    // used again.
    EXPECT_TRUE(man_.ClosePackage(made));
    EXPECT_EQ(man_.GetPackageCount(), 0);
    VFilePackGame check;
    // Opening with an empty folder shows names as they are stored. Finding "x.txt" proves that the
    // "made\" prefix was removed when the file was appended.
    ASSERT_TRUE(check.Open("made.pck", "", 0, false));
    EXPECT_NE(check.GetFileEntry("x.txt"), nullptr);
    check.Close();
}

TEST_F(PackManTest, ClosingTheMiddlePackageKeepsTheOrder) {
    for (const char* name : {"one.pck", "two.pck", "three.pck"})
        MakePackage(Path(name), {{"a.txt", name}});
    ASSERT_TRUE(man_.OpenFilePackageInGame("one.pck", 0));
    // The middle package goes through the other open operation, so the list holds packages from
    // both.
    ASSERT_TRUE(man_.OpenFilePackage("two.pck", 0));
    ASSERT_TRUE(man_.OpenFilePackageInGame("three.pck", 0));
    VFilePackBase* one = man_.GetPackage(0);
    VFilePackBase* three = man_.GetPackage(2);
    EXPECT_TRUE(man_.ClosePackage(man_.GetPackage(1)));
    ASSERT_EQ(man_.GetPackageCount(), 2);
    EXPECT_EQ(man_.GetPackage(0), one);
    // Later packages move down one place, here from index 2 to 1, so an index kept across a close
    // may name another package; the pointers stay valid.
    EXPECT_EQ(man_.GetPackage(1), three);
    EXPECT_EQ(man_.FindPackage("two\\a.txt", true), nullptr);
    // Null and unknown packages are ignored.
    VFilePackGame stranger;
    EXPECT_TRUE(man_.ClosePackage(nullptr));
    // The stranger was never opened or registered. Closing it counts as success and leaves the
    // list as it was.
    EXPECT_TRUE(man_.ClosePackage(&stranger));
    EXPECT_EQ(man_.GetPackageCount(), 2);
    EXPECT_TRUE(man_.CloseAllPackages());
    EXPECT_EQ(man_.GetPackageCount(), 0);
}

// File access through g_PackMan: the bytes of a name under a package's folder come from
// the package; names it lacks, and names outside every folder, from the disk. A package
// opened by path alone keeps its folder in its names.
TEST_F(PackManTest, FileImagesAndExistenceTakeBytesFromPackages) {
    MakePackage(Path("data.pck"),
                {{"data\\a.txt", "from the package"}, {"data\\b.bin", "MOXBbinary"}});
    fs::create_directories(dir_ / "data");
    // The same name exists in the package and on disk with different text, so the bytes read show
    // which source was used.
    WriteBytes(dir_ / "data" / "a.txt", ToBytes("from the disk"));
    WriteBytes(dir_ / "data" / "disk.txt", ToBytes("only on disk"));
    WriteBytes(dir_ / "other.txt", ToBytes("outside"));
    // VFileExists and VFileImage consult the global manager, so opening the package in man_ would
    // have no effect here.
    ASSERT_TRUE(g_PackMan.OpenFilePackageInGame("data.pck", 0));

    struct Case {
        const char* name;
        bool exists;
        const char* bytes; // null: cannot be opened
        bool fromPackage;
    };
    const Case cases[] = {
        {"data\\a.txt", true, "from the package", true},
        {"DATA/A.TXT", true, "from the package", true},
        {"data\\b.bin", true, "MOXBbinary", true},
        {"data\\disk.txt", true, "only on disk", false},
        {"other.txt", true, "outside", false},
        {"data\\none.txt", false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string full = Path(c.name);
        EXPECT_EQ(VFileExists(c.name), c.exists);
        // The full path must give the same answer as the relative one, so a package name is also
        // found behind the directory the test runs in.
        EXPECT_EQ(VFileExists(full.c_str()), c.exists);
        VFileImage image;
        // VF_BINARY is given, so the whole content counts: "MOXBbinary" is expected back as 10
        // bytes, header included.
        const bool opened = image.Open(full.c_str(), VF_READ | VF_BINARY | VF_TEMP_BUFFER);
        EXPECT_EQ(opened, c.bytes != nullptr);
        if (opened) {
            const std::string expected = c.bytes;
            EXPECT_EQ(image.GetLength(), int32_t(expected.size()));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetData()), expected.size()),
                      expected);
            if (c.fromPackage) {
                // Bytes from a package carry no file time, so the stamp is zero.
                EXPECT_EQ(image.GetTimeStamp(), 0u);
            }
        }
        image.Close();
    }
    // The binary header is recognised in package bytes as in disk bytes.
    VFileImage binary;
    ASSERT_TRUE(binary.Open(Path("data\\b.bin").c_str(), VF_READ));
    // Without VF_BINARY in the request, the leading "MOXB" is detected: reading starts after its 4
    // bytes and the flag is set on the image.
    EXPECT_EQ(binary.Tell(), 4);
    EXPECT_TRUE(binary.GetFlags() & VF_BINARY);
    binary.Close();

    // Without the package every name goes to the disk.
    g_PackMan.CloseAllPackages();
    // b.bin was only in the package, so it stops existing, while a.txt below now yields its 13
    // bytes from disk.
    EXPECT_FALSE(VFileExists("data\\b.bin"));
    VFileImage image;
    ASSERT_TRUE(image.Open(Path("data\\a.txt").c_str(), VF_READ));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetData()), 13), "from the disk");
    image.Close();
}

TEST_F(PackManTest, LocalizationPackageServesFileImages) {
    MakePackage(Path("loc.pck"), {{"ui\\title.txt", "localized title"}});
    // Opened by path alone, this package is routed by "ui\" but keeps that prefix in its stored
    // names, unlike the ui package opened with a folder in the earlier localization test.
    MakePackage(Path("ui.pck"), {{"ui\\title.txt", "plain title"}, {"ui\\body.txt", "plain body"}});
    ASSERT_TRUE(g_PackMan.OpenFilePackageInGame("loc.pck", VPACK_LOCALIZATION));
    ASSERT_TRUE(g_PackMan.OpenFilePackage("ui.pck", 0));
    // The title is in both packages and must come from the localization one. The body is only in
    // the ui package, so the lookup has to go on past the first.
    const std::pair<const char*, const char*> cases[] = {{"ui\\title.txt", "localized title"},
                                                         {"ui\\body.txt", "plain body"}};
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(VFileExists(name));
        VFileImage image;
        ASSERT_TRUE(image.Open(Path(name).c_str(), VF_READ));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetData()), image.GetLength()),
                  expected);
        image.Close();
    }
}

} // namespace

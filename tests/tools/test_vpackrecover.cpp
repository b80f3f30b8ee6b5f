// vpack and the two safeguards of editing: a package in the older layout (no size header)
// left by an editor that stopped is read as of its last Close, put back by `check` and
// `recover` with a message; and a package another program is editing is refused for editing
// and still read.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "include/vfilepackage.h"
#include "vpackrun.h"
#include "vpacktest.h"

namespace fs = std::filesystem;
using packtest::Bytes;
using packtest::ReadBytes;
using vpacktest::Outcome;

namespace {

const std::map<std::string, std::string> kFiles = {{"a.txt", "alpha"},
                                                   {"dir\\b.txt", std::string(2000, 'b')}};

class VpackRecoverTest : public vpacktest::VpackTest {
protected:
    void SetUp() override {
        vpacktest::VpackTest::SetUp();
        path_ = (dir_ / "old.pck").string();
        original_ = packtest::OldLayoutPackage(kFiles, false);
        packtest::WriteBytes(path_, original_);
    }

    // An edit that appends over the table and stops without Close, as a killed editor does.
    void Unfinished() {
        VFilePackage* pack = new VFilePackage;
        ASSERT_TRUE(pack->Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
        const std::string data(4000, 'u');
        ASSERT_TRUE(pack->AppendFile("unfinished.txt", data.data(), 4000, false));
        delete pack; // dropped while open: nothing more is written
        ASSERT_TRUE(fs::exists(path_ + "-journal"));
        ASSERT_FALSE(ReadBytes(path_) == original_);
    }

    std::string path_;
    Bytes original_;
};

} // namespace

TEST_F(VpackRecoverTest, ListReadsTheLastCloseAndCheckPutsItBack) {
    ASSERT_NO_FATAL_FAILURE(Unfinished());
    const Bytes torn = ReadBytes(path_);
    const Outcome list = Vpack("list old.pck");
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("dir\\b.txt"), std::string::npos);
    EXPECT_EQ(list.out.find("unfinished.txt"), std::string::npos);
    EXPECT_TRUE(ReadBytes(path_) == torn) << "list changed the package";

    const Outcome check = Vpack("check old.pck");
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.err.find("Rolled back an unfinished edit of"), std::string::npos) << check.err;
    EXPECT_NE(check.out.find("2 files, 0 bad"), std::string::npos);
    EXPECT_TRUE(ReadBytes(path_) == original_);
    EXPECT_FALSE(fs::exists(path_ + "-journal"));
}

TEST_F(VpackRecoverTest, RecoverSaysWhatItDid) {
    ASSERT_NO_FATAL_FAILURE(Unfinished());
    const Outcome first = Vpack("recover old.pck");
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "recovered\n");
    EXPECT_NE(first.err.find("Rolled back an unfinished edit of"), std::string::npos);
    EXPECT_TRUE(ReadBytes(path_) == original_);
    const Outcome again = Vpack("recover old.pck");
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out, "nothing to recover\n");
}

// While this process edits the package, vpack may read it but not change it.
TEST_F(VpackRecoverTest, AnotherEditorRefusesChangesButNotReads) {
    VFilePackage editor;
    ASSERT_TRUE(editor.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
    vpacktest::WriteText(dir_ / "new.txt", "new");
    const Outcome add = Vpack("add old.pck new.txt");
    EXPECT_EQ(add.code, 1);
    EXPECT_NE(add.err.find("is being changed by another program"), std::string::npos) << add.err;
    EXPECT_EQ(Vpack("list old.pck").code, 0);
    EXPECT_TRUE(editor.Close());
    EXPECT_TRUE(ReadBytes(path_) == original_);
    EXPECT_EQ(Vpack("add old.pck new.txt").code, 0);
}

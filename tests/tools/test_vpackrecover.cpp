// vpack and the two safeguards of editing: a package in the older layout (no size header)
// left by an editor that stopped is read as of its last Close, put back by `check` and
// `recover` with a message; and a package another program is editing is refused for editing
// and still read.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>

#include "include/vfilepackage.h"
#include "include/vpackjournal.h"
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
    // The engine's note, without the engine function that wrote it unless -v.
    EXPECT_EQ(first.err.find("(), "), std::string::npos) << first.err;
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
    EXPECT_EQ(add.code, 2);
    EXPECT_NE(add.err.find("old.pck: cannot open: another program is changing it"),
              std::string::npos)
        << add.err;
    const Outcome told = Vpack("--verbose add old.pck new.txt");
    EXPECT_NE(told.err.find("is being changed by another program"), std::string::npos) << told.err;
    EXPECT_EQ(Vpack("list old.pck").code, 0);
    EXPECT_TRUE(editor.Close());
    EXPECT_TRUE(ReadBytes(path_) == original_);
    EXPECT_EQ(Vpack("add old.pck new.txt").code, 0);
}

namespace {

// A fixture whose `add` is killed after it has written one file over the table of `package`
// (as the user named it), so that the journal beside the real file is all that tells the
// last Close.
class VpackKilledAddTest : public VpackRecoverTest {
protected:
    void KilledAdd(const std::string& package) {
        // Stored, and larger than a stream's buffer: the bytes reach the file at once.
        vpacktest::WriteText(dir_ / "one.txt", std::string(30000, '1'));
        vpacktest::WriteText(dir_ / "two.txt", std::string(30000, '2'));
        const pid_t pid = Start({"add", "--store", package, "one.txt", "two.txt"}, true);
        int status = 0;
        ASSERT_TRUE(WaitForStop(pid, &status)); // one.txt read, nothing written yet
        ASSERT_TRUE(Resume(pid, &status));      // one.txt written over the table
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        Finish(status);
        ASSERT_TRUE(fs::exists(path_ + "-journal"));
        ASSERT_FALSE(ReadBytes(path_) == original_);
    }
};

} // namespace

// A killed add, then a new package made by create at the same path: the old journal does
// not belong to it. check reads the new package as it is and says so; recover refuses until
// asked to discard the journal.
TEST_F(VpackKilledAddTest, AStaleJournalUnderANewPackageIsNotApplied) {
    ASSERT_NO_FATAL_FAILURE(KilledAdd("old.pck"));
    const Outcome create = Vpack("create old.pck");
    ASSERT_EQ(create.code, 0) << create.err;
    const Bytes fresh = ReadBytes(path_);
    const Outcome check = Vpack("check old.pck");
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.err.find("old.pck-journal belongs to another package; not applied"),
              std::string::npos)
        << check.err;
    EXPECT_NE(check.out.find("0 files, 0 bad"), std::string::npos) << check.out;
    EXPECT_TRUE(ReadBytes(path_) == fresh);
    EXPECT_TRUE(fs::exists(path_ + "-journal"));

    const Outcome recover = Vpack("recover old.pck");
    EXPECT_EQ(recover.code, 1);
    EXPECT_NE(recover.err.find("vpack recover --discard removes it"), std::string::npos)
        << recover.err;
    EXPECT_TRUE(fs::exists(path_ + "-journal"));
    const Outcome discard = Vpack("recover --discard old.pck");
    EXPECT_EQ(discard.code, 0) << discard.err;
    EXPECT_EQ(discard.out, "discarded the journal; the package was not changed\n");
    EXPECT_FALSE(fs::exists(path_ + "-journal"));
    EXPECT_TRUE(ReadBytes(path_) == fresh);
}

// Killed while adding through a link: the journal lies beside the real file; the package
// reads by either name as of its last Close and recovers through the link.
TEST_F(VpackKilledAddTest, APackageEditedThroughALinkRecoversThroughIt) {
    fs::create_directory(dir_ / "real");
    const std::string real = (dir_ / "real" / "old.pck").string();
    fs::rename(path_, real);
    fs::create_symlink(real, dir_ / "link.pck");
    path_ = real;
    ASSERT_NO_FATAL_FAILURE(KilledAdd("link.pck"));
    EXPECT_FALSE(fs::exists(dir_ / "link.pck-journal"));
    for (const char* name : {"link.pck", "real/old.pck"}) {
        const Outcome list = Vpack(std::string("list ") + name);
        EXPECT_EQ(list.code, 0) << list.err;
        EXPECT_NE(list.out.find("dir\\b.txt"), std::string::npos) << name;
        EXPECT_EQ(list.out.find("one.txt"), std::string::npos) << name;
    }
    const Outcome recover = Vpack("recover link.pck");
    EXPECT_EQ(recover.code, 0) << recover.err;
    EXPECT_EQ(recover.out, "recovered\n");
    EXPECT_TRUE(ReadBytes(real) == original_);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.pck"));
    const Outcome add = Vpack("add link.pck one.txt");
    EXPECT_EQ(add.code, 0) << add.err;
    EXPECT_FALSE(fs::exists(real + "-journal"));
}

// recover of something that is no package file is a mistake in the command.
TEST_F(VpackRecoverTest, RecoverOfAMissingFileOrAFolderIsAnError) {
    fs::create_directory(dir_ / "folder.pck");
    const struct {
        const char* name;
        const char* says;
    } cases[] = {{"missing.pck", "missing.pck: cannot open: No such file or directory"},
                 {"folder.pck", "folder.pck: cannot open: Is a directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = Vpack(std::string("recover ") + c.name);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // Other commands say only what they say of such a path: there is nothing to recover.
        const Outcome check = Vpack(std::string("check ") + c.name);
        EXPECT_EQ(check.err.find("recover"), std::string::npos) << check.err;
    }
}

// A crafted journal whose checksum holds but which names no byte of the package (length
// 0xFFFFFFFF, offset 0xFFFFFFF5): check reads the package as it is, makes no part file and
// keeps the journal.
TEST_F(VpackRecoverTest, ACraftedJournalMakesNoPartFileAndChangesNothing) {
    const Bytes journal = packtest::MakeJournal({0xFFFFFFFF, PACK_JOURNAL_NO_PART, 0xFFFFFFF5,
                                                 packtest::PrefixCrc(original_, original_.size()),
                                                 10, Bytes(10, 'X')});
    packtest::WriteBytes(path_ + "-journal", journal);
    const Outcome check = Vpack("check old.pck");
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.out.find("2 files, 0 bad"), std::string::npos) << check.out;
    EXPECT_NE(check.err.find("old.pck-journal belongs to another package; not applied"),
              std::string::npos)
        << check.err;
    EXPECT_FALSE(fs::exists(dir_ / "old.pkx"));
    EXPECT_TRUE(ReadBytes(path_) == original_);
    EXPECT_TRUE(ReadBytes(path_ + "-journal") == journal);
}

// compact after a killed add: the edit is put back first, so the compacted package holds the
// last Close and no journal is left to outlive the package it was written for.
TEST_F(VpackKilledAddTest, CompactPutsTheEditBackFirst) {
    ASSERT_NO_FATAL_FAILURE(KilledAdd("old.pck"));
    const Outcome compact = Vpack("compact old.pck");
    EXPECT_EQ(compact.code, 0) << compact.err;
    EXPECT_NE(compact.err.find("Rolled back an unfinished edit of"), std::string::npos)
        << compact.err;
    EXPECT_FALSE(fs::exists(path_ + "-journal"));
    const Outcome list = Vpack("list old.pck");
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("dir\\b.txt"), std::string::npos);
    EXPECT_EQ(list.out.find("one.txt"), std::string::npos);
}

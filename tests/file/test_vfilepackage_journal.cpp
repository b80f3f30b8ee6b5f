// The rollback journal of packages in the older layout (no size header). An editor that
// stops before Close leaves "<package>-journal" beside an overwritten table: readers see the
// package as of its last Close, and the next editor (or VPackRecover) puts it back byte for
// byte and says so. A journal cut short or damaged was never relied on: it is removed, with a
// message, and the package is left as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "include/vfilepackage.h"
#include "include/vfilepackgame.h"
#include "include/vpackjournal.h"
#include "include/vpackstorage.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

using Contents = std::map<std::string, std::string>;

const Contents kBase = {{"a.txt", "alpha"}, {"dir\\b.txt", std::string(2000, 'b')}};

class JournalTest : public PackFixture {
protected:
    void SetUp() override {
        PackFixture::SetUp();
        path_ = Path("old.pck");
        journal_ = path_ + "-journal";
        original_ = OldLayoutPackage(kBase, false);
        WriteBytes(path_, original_);
    }

    // An editor that appends over the table and stops without Close, as a killed one does.
    void EditWithoutClose() {
        VFilePackage* pack = new VFilePackage;
        ASSERT_TRUE(pack->Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
        const std::string data(5000, 'n');
        ASSERT_TRUE(pack->AppendFile("new.txt", data.data(), 5000, false));
        ASSERT_TRUE(fs::exists(journal_));
        // Dropped while open: the storage is closed, nothing more is written.
        delete pack;
        ASSERT_FALSE(ReadBytes(path_) == original_) << "the edit did not overwrite the table";
    }

    Contents ReadOnly() const {
        VFilePackage pack;
        if (!pack.Open(path_.c_str(), "", PACK_OPEN_READ_ONLY, false)) return {{"<", "refused"}};
        const Contents c = ReadContents(pack);
        pack.Close();
        return c;
    }

    std::string path_;
    std::string journal_;
    Bytes original_;
};

} // namespace

TEST_F(JournalTest, ReadersSeeTheLastCloseAndChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
    const Bytes torn = ReadBytes(path_);
    const Bytes journal = ReadBytes(journal_);
    EXPECT_EQ(ReadOnly(), kBase);
    VFilePackGame game;
    ASSERT_TRUE(game.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_EQ(game.GetEntryCount(), 2);
    uint32_t length = 5;
    char alpha[5];
    EXPECT_TRUE(game.ReadFile("a.txt", alpha, &length));
    EXPECT_EQ(std::string(alpha, 5), "alpha");
    game.Close();
    EXPECT_TRUE(ReadBytes(path_) == torn);
    EXPECT_TRUE(ReadBytes(journal_) == journal);
}

TEST_F(JournalTest, PositionalReadsSeeTheSavedBytesToo) {
    // Read only, the storage lays the journal's bytes over the table: ReadAt gives what the
    // stream gives at every offset, those bytes and the end included.
    ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
    VPackStorage storage;
    ASSERT_TRUE(storage.Open(path_.c_str(), "rb"));
    const int64_t length = storage.GetLength();
    ASSERT_EQ(length, int64_t(original_.size()));
    for (int64_t offset = 0; offset <= length + 8; offset += 37) {
        SCOPED_TRACE(offset);
        Bytes at(64, 0xEE), read(64, 0xEE);
        const uint32_t got = storage.ReadAt(offset, at.data(), 64);
        storage.Seek(offset, 0);
        EXPECT_EQ(got, storage.Read(read.data(), 1, 64));
        EXPECT_EQ(at, read);
    }
    Bytes whole(original_.size() + 10);
    EXPECT_EQ(storage.ReadAt(0, whole.data(), uint32_t(whole.size())), original_.size());
    EXPECT_TRUE(std::equal(original_.begin(), original_.end(), whole.begin()));
    storage.Close();
}

// Both ways of recovering put back exactly the bytes of the last Close and remove the journal.
TEST_F(JournalTest, EditorsAndRecoverRollBackAndSaySo) {
    for (bool viaRecover : {false, true}) {
        SCOPED_TRACE(viaRecover ? "VPackRecover" : "editing open");
        WriteBytes(path_, original_);
        ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
        MarkLog();
        if (viaRecover) {
            bool recovered = false;
            EXPECT_TRUE(VPackRecover(path_.c_str(), &recovered));
            EXPECT_TRUE(recovered);
            EXPECT_TRUE(Logged("VPackRecover(), Rolled back an unfinished edit of [" + path_));
        } else {
            VFilePackage pack;
            ASSERT_TRUE(pack.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
            EXPECT_TRUE(
                Logged("VFilePackage::Open(), Rolled back an unfinished edit of [" + path_));
            EXPECT_EQ(ReadContents(pack), kBase);
            EXPECT_TRUE(pack.Close());
        }
        EXPECT_TRUE(ReadBytes(path_) == original_);
        EXPECT_FALSE(fs::exists(journal_));
    }
    bool recovered = true;
    EXPECT_TRUE(VPackRecover(path_.c_str(), &recovered)); // nothing to do
    EXPECT_FALSE(recovered);
}

// Every cut of the journal and a changed byte in each of its parts: the journal is torn.
// Readers ignore it; an editor removes it, says so, and finds the package as it was.
TEST_F(JournalTest, TornJournalsAreRemovedAndNeverApplied) {
    ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
    const Bytes journal = ReadBytes(journal_);
    WriteBytes(path_, original_);
    fs::remove(journal_);
    std::vector<std::pair<std::string, Bytes>> torn;
    for (size_t n = 0; n < journal.size(); n += n < 40 ? 1 : 97)
        torn.push_back(
            {"cut at " + std::to_string(n), Bytes(journal.begin(), journal.begin() + n)});
    for (size_t at : {size_t(0), size_t(9), size_t(13), size_t(17), size_t(21), size_t(30),
                      journal.size() - 1}) {
        Bytes changed = journal;
        changed[at] ^= 0x40;
        torn.push_back({"byte " + std::to_string(at) + " changed", changed});
    }
    for (const auto& [what, bytes] : torn) {
        SCOPED_TRACE(what);
        WriteBytes(journal_, bytes);
        EXPECT_EQ(ReadOnly(), kBase);
        EXPECT_TRUE(ReadBytes(journal_) == bytes) << "a reader touched the journal";
        MarkLog();
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
        EXPECT_TRUE(Logged("VFilePackage::Open(), Removed the torn journal [" + journal_));
        EXPECT_EQ(ReadContents(pack), kBase);
        EXPECT_TRUE(pack.Close());
        EXPECT_FALSE(fs::exists(journal_));
        EXPECT_TRUE(ReadBytes(path_) == original_);
    }
}

// A complete Close leaves no journal, and the package keeps the older layout.
TEST_F(JournalTest, CloseRemovesTheJournalAndKeepsTheLayout) {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
    ASSERT_TRUE(pack.AppendFile("new.txt", "new", 3, false));
    ASSERT_TRUE(pack.RemoveFile("a.txt"));
    EXPECT_TRUE(fs::exists(journal_));
    ASSERT_TRUE(pack.Close());
    EXPECT_FALSE(fs::exists(journal_));
    EXPECT_FALSE(ReadBytes(path_).size() >= 12 && GetLE(ReadBytes(path_), 0) == SIZE_TAG_LEAD);
    EXPECT_EQ(ReadOnly(), (Contents{{"dir\\b.txt", std::string(2000, 'b')}, {"new.txt", "new"}}));
}

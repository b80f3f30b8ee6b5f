// The rollback journal of packages in the older layout (no size header). An editor that
// stops before Close leaves "<package>-journal" beside an overwritten table: readers see the
// package as of its last Close, and the next editor (or VPackRecover) puts it back byte for
// byte and says so. A journal cut short or damaged was never relied on: it is removed, with a
// message, once the package reads without it, and the package is left as it is. A journal
// that does not name the package beside it (another package's, a crafted one, a link,
// another user's) is never applied and never removed unasked.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>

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
    // Opened for reading, the journal's bytes lie over the table: ReadAt gives what the
    // stream gives at every offset, those bytes and the end included.
    ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
    VPackStorage storage;
    ASSERT_TRUE(VPackOpenForReading(&storage, path_.c_str(), "test"));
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
            VPackRecovery outcome;
            EXPECT_TRUE(VPackRecover(path_.c_str(), false, false, &outcome));
            EXPECT_EQ(outcome, VPackRecovery::RolledBack);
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
    VPackRecovery outcome;
    EXPECT_TRUE(VPackRecover(path_.c_str(), false, false, &outcome)); // nothing to do
    EXPECT_EQ(outcome, VPackRecovery::Nothing);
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

namespace {

const Contents kOther = {{"other.txt", "another package"}, {"x\\y.bin", std::string(900, 'y')}};

} // namespace

// A journal that does not name the package at its path (issue: a stale journal under a new
// package, a backup copied over, a journal copied beside another package) is never applied:
// readers and editors see the package as it is, the journal stays and is named in the log.
TEST_F(JournalTest, AJournalOfAnotherPackageIsKeptAndNeverApplied) {
    struct Case {
        const char* what;
        std::function<Bytes()> package; // what lies at the path when the journal is found
    };
    const std::vector<Case> cases = {
        {"a new package created at the same path",
         [&] {
             VFilePackage pack;
             EXPECT_TRUE(pack.Open(path_.c_str(), "", PACK_CREATE_NEW, false));
             EXPECT_TRUE(pack.AppendFile("fresh.txt", "fresh", 5, false));
             EXPECT_TRUE(pack.Close());
             return ReadBytes(path_);
         }},
        {"an older backup copied over",
         [&] {
             const Bytes backup = OldLayoutPackage({{"a.txt", "alpha"}}, false);
             WriteBytes(path_, backup);
             return backup;
         }},
        {"another package the journal was copied beside",
         [&] {
             const Bytes other = OldLayoutPackage(kOther, false);
             WriteBytes(path_, other);
             return other;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path_, original_);
        fs::remove(journal_);
        ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
        const Bytes journal = ReadBytes(journal_);
        const Bytes package = c.package();
        MarkLog();
        VFilePackage reader;
        ASSERT_TRUE(reader.Open(path_.c_str(), "", PACK_OPEN_READ_ONLY, false));
        const Contents seen = ReadContents(reader);
        reader.Close();
        EXPECT_TRUE(Logged(journal_ + " belongs to another package; not applied")) << Log();
        VFilePackage editor;
        ASSERT_TRUE(editor.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
        EXPECT_EQ(ReadContents(editor), seen);
        EXPECT_TRUE(editor.Close());
        EXPECT_FALSE(Logged("Rolled back"));
        EXPECT_TRUE(ReadBytes(path_) == package);
        EXPECT_TRUE(ReadBytes(journal_) == journal) << "the journal was changed or removed";
        VPackRecovery outcome;
        EXPECT_TRUE(VPackRecover(path_.c_str(), false, false, &outcome));
        EXPECT_EQ(outcome, VPackRecovery::Kept);
        EXPECT_TRUE(ReadBytes(path_) == package);
        EXPECT_TRUE(fs::exists(journal_));
        // An edit needs a journal of its own, and the name is taken: it is refused, unchanged.
        VFilePackage blocked;
        ASSERT_TRUE(blocked.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
        if (!blocked.HasSizeHeader()) {
            EXPECT_FALSE(blocked.AppendFile("more.txt", "more", 4, false));
            EXPECT_TRUE(Logged("Can not write journal [" + journal_ + "]: a file of that name"));
        }
        EXPECT_TRUE(blocked.Close());
        EXPECT_TRUE(ReadBytes(path_) == package);
        // On request the journal goes, and the package stays as it is.
        EXPECT_TRUE(VPackRecover(path_.c_str(), false, true, &outcome));
        EXPECT_EQ(outcome, VPackRecovery::Discarded);
        EXPECT_FALSE(fs::exists(journal_));
        EXPECT_TRUE(ReadBytes(path_) == package);
    }
}

// The journal names the package by its bytes, not by where it lies: a package copied with
// its journal into another folder recovers there.
TEST_F(JournalTest, APackageCopiedWithItsJournalStillRecovers) {
    ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
    fs::create_directory(dir_ / "copy");
    const std::string copy = (dir_ / "copy" / "moved.pck").string();
    fs::copy_file(path_, copy);
    fs::copy_file(journal_, copy + "-journal");
    VPackRecovery outcome;
    EXPECT_TRUE(VPackRecover(copy.c_str(), false, false, &outcome));
    EXPECT_EQ(outcome, VPackRecovery::RolledBack);
    EXPECT_TRUE(ReadBytes(copy) == original_);
    EXPECT_FALSE(fs::exists(copy + "-journal"));
}

// Crafted journals, one per bound, each whole (its checksum holds): none changes the package,
// none makes a part file, each is kept. Then a few hundred generated ones: a journal is
// applied only when it names the package, and then writes inside its old length alone.
TEST_F(JournalTest, CraftedJournalsStayInsideThePackageTheyName) {
    const uint32_t size = uint32_t(original_.size());
    const uint32_t table = size - 280 - 2 * 30; // below the table: file data
    const uint32_t crcAll = PrefixCrc(original_, size);
    const Bytes tail(original_.begin() + table, original_.end());
    struct Case {
        const char* what;
        JournalFields fields;
    };
    const std::vector<Case> cases = {
        {"length 0xFFFFFFFF, offset 0xFFFFFFF5",
         {0xFFFFFFFF, PACK_JOURNAL_NO_PART, 0xFFFFFFF5, crcAll, 10, Bytes(10, 'X')}},
        {"offset 0 (nothing names the package)",
         {size, PACK_JOURNAL_NO_PART, 0, PrefixCrc(original_, 0), size, Bytes(size, 'X')}},
        {"count beyond the length",
         {size, PACK_JOURNAL_NO_PART, table, PrefixCrc(original_, table), size, Bytes(size, 'X')}},
        {"count short of the length",
         {size, PACK_JOURNAL_NO_PART, table, PrefixCrc(original_, table), 4, Bytes(4, 'X')}},
        {"offset beyond the length",
         {100, PACK_JOURNAL_NO_PART, 200, PrefixCrc(original_, 200), 0, Bytes()}},
        {"offset beyond the package",
         {size + 500, PACK_JOURNAL_NO_PART, size + 100, crcAll, 400, Bytes(400, 'X')}},
        {"a wrong CRC of the unchanged bytes",
         {size, PACK_JOURNAL_NO_PART, table, PrefixCrc(original_, table) ^ 1, size - table, tail}},
        {"a main file past the part boundary",
         {uint32_t(MAX_MAIN_FILE_SIZE) + 10, PACK_JOURNAL_NO_PART, size, crcAll,
          uint32_t(MAX_MAIN_FILE_SIZE) + 10 - size, Bytes()}},
    };
    const std::string part = Path("old.pkx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path_, original_);
        const Bytes journal = MakeJournal(c.fields);
        WriteBytes(journal_, journal);
        EXPECT_EQ(ReadOnly(), kBase);
        VFilePackage editor;
        ASSERT_TRUE(editor.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
        EXPECT_EQ(ReadContents(editor), kBase);
        EXPECT_TRUE(editor.Close());
        VPackRecovery outcome;
        EXPECT_TRUE(VPackRecover(path_.c_str(), false, false, &outcome));
        EXPECT_EQ(outcome, VPackRecovery::Kept);
        EXPECT_TRUE(ReadBytes(path_) == original_);
        EXPECT_FALSE(fs::exists(part)) << "a part file was made";
        EXPECT_TRUE(ReadBytes(journal_) == journal);
    }

    std::mt19937 random(19);
    int applied = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("generated journal " + std::to_string(round));
        WriteBytes(path_, original_);
        const auto pick = [&](uint32_t near) {
            switch (random() % 4) {
            case 0:
                return uint32_t(random());
            case 1:
                return near;
            case 2:
                return near + uint32_t(random() % 64) - 32;
            default:
                return uint32_t(random() % (size + 64));
            }
        };
        JournalFields f{pick(size),  random() % 2 ? PACK_JOURNAL_NO_PART : uint32_t(random() % 99),
                        pick(table), 0,
                        0,           {}};
        f.prefixCrc = random() % 4 ? PrefixCrc(original_, f.offset) : uint32_t(random());
        f.count = random() % 4 ? f.mainLength - f.offset : pick(size - table);
        f.saved = NoiseBytes(std::min<uint32_t>(f.count, 4096), round);
        WriteBytes(journal_, MakeJournal(f));
        VPackRecovery outcome;
        VPackRecover(path_.c_str(), false, false, &outcome);
        const Bytes now = ReadBytes(path_);
        EXPECT_FALSE(fs::exists(part)) << "a part file was made";
        if (outcome == VPackRecovery::RolledBack) {
            ++applied;
            // It named the package: its bytes went back behind the unchanged ones, no further.
            ASSERT_EQ(now.size(), f.mainLength);
            EXPECT_TRUE(std::equal(original_.begin(), original_.begin() + f.offset, now.begin()));
            EXPECT_TRUE(std::equal(f.saved.begin(), f.saved.end(), now.begin() + f.offset));
        } else {
            EXPECT_TRUE(now == original_);
            EXPECT_TRUE(fs::exists(journal_));
        }
        fs::remove(journal_);
    }
    EXPECT_GT(applied, 0) << "no generated journal named the package";
}

// A link at the journal's name is never followed: a dangling one is not written through (the
// edit is refused), one to a real journal is not applied. Neither is removed.
TEST_F(JournalTest, ALinkAtTheJournalsNameIsNeverFollowed) {
    const fs::path outside = dir_ / "outside";
    fs::create_directory(outside);
    fs::create_symlink(outside / "planted", journal_);
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
        MarkLog();
        EXPECT_FALSE(pack.AppendFile("new.txt", "new", 3, false));
        EXPECT_TRUE(Logged("Can not write journal [" + journal_ + "]")) << Log();
        EXPECT_TRUE(pack.Close());
    }
    EXPECT_FALSE(fs::exists(outside / "planted")) << "the link was written through";
    EXPECT_TRUE(fs::is_symlink(journal_));
    EXPECT_TRUE(ReadBytes(path_) == original_);
    fs::remove(journal_);

    // A real journal, reached through a link, names this very package: still not applied.
    ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
    const Bytes edited = ReadBytes(path_);
    fs::rename(journal_, outside / "real-journal");
    fs::create_symlink(outside / "real-journal", journal_);
    MarkLog();
    VPackRecovery outcome;
    EXPECT_TRUE(VPackRecover(path_.c_str(), false, false, &outcome));
    EXPECT_EQ(outcome, VPackRecovery::Kept);
    EXPECT_TRUE(Logged(journal_ + " belongs to another package; not applied"));
    EXPECT_TRUE(ReadBytes(path_) == edited);
    EXPECT_TRUE(fs::is_symlink(journal_));
    EXPECT_TRUE(fs::exists(outside / "real-journal"));
}

// A journal made by another user than the package's owner is not this package's journal.
TEST_F(JournalTest, AJournalOfAnotherUserIsNotApplied) {
    if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
    const Bytes edited = ReadBytes(path_);
    ASSERT_EQ(chown(path_.c_str(), 4321, 4321), 0);
    ASSERT_EQ(chown(journal_.c_str(), 1234, 1234), 0);
    VPackRecovery outcome;
    EXPECT_TRUE(VPackRecover(path_.c_str(), false, false, &outcome));
    EXPECT_EQ(outcome, VPackRecovery::Kept);
    EXPECT_TRUE(ReadBytes(path_) == edited);
    // The package's owner's own journal is.
    ASSERT_EQ(chown(journal_.c_str(), 4321, 4321), 0);
    EXPECT_TRUE(VPackRecover(path_.c_str(), false, false, &outcome));
    EXPECT_EQ(outcome, VPackRecovery::RolledBack);
    EXPECT_TRUE(ReadBytes(path_) == original_);
}

// Edited through a link and stopped: the journal lies beside the real file, and the package
// recovers through the link and through its real path alike.
TEST_F(JournalTest, APackageEditedThroughALinkRecoversThroughEither) {
    fs::create_directory(dir_ / "real");
    const std::string real = (dir_ / "real" / "old.pck").string();
    const std::string link = Path("link.pck");
    fs::rename(path_, real);
    fs::create_symlink(real, link);
    journal_ = real + "-journal";
    for (bool viaLink : {true, false}) {
        SCOPED_TRACE(viaLink ? "recovered through the link" : "recovered by the real path");
        WriteBytes(real, original_);
        path_ = link;
        ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
        EXPECT_FALSE(fs::exists(link + "-journal"));
        // Read both ways, as of the last Close.
        EXPECT_EQ(ReadOnly(), kBase);
        path_ = real;
        EXPECT_EQ(ReadOnly(), kBase);
        path_ = viaLink ? link : real;
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
        EXPECT_EQ(ReadContents(pack), kBase);
        EXPECT_TRUE(pack.Close());
        EXPECT_TRUE(ReadBytes(real) == original_);
        EXPECT_FALSE(fs::exists(real + "-journal"));
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

// A torn journal goes only when the package reads soundly without it; one whose package
// needs it (the edit had overwritten the table) stays, and the package is not changed.
TEST_F(JournalTest, ATornJournalOfAPackageThatNeedsItIsKept) {
    ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
    const Bytes edited = ReadBytes(path_);
    Bytes torn = ReadBytes(journal_);
    torn.resize(torn.size() - 3);
    WriteBytes(journal_, torn);
    MarkLog();
    VFilePackage pack;
    EXPECT_FALSE(pack.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
    EXPECT_TRUE(Logged("Kept the torn journal of [" + path_ + "]")) << Log();
    EXPECT_FALSE(pack.Open(path_.c_str(), "", PACK_OPEN_READ_ONLY, false));
    VPackRecovery outcome;
    EXPECT_TRUE(VPackRecover(path_.c_str(), false, false, &outcome));
    EXPECT_EQ(outcome, VPackRecovery::Kept);
    EXPECT_TRUE(ReadBytes(path_) == edited);
    EXPECT_TRUE(ReadBytes(journal_) == torn);
}

// A rollback puts back the main file alone: a ".pkx" file beside a package of the older
// layout is none of its business and stays as it is.
TEST_F(JournalTest, ARollbackLeavesAPartFileBesideThePackageAlone) {
    const std::string part = Path("old.pkx");
    const Bytes unrelated = ToBytes("not a part of old.pck");
    WriteBytes(part, unrelated);
    for (bool viaRecover : {false, true}) {
        SCOPED_TRACE(viaRecover ? "VPackRecover" : "editing open");
        WriteBytes(path_, original_);
        ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
        VPackRecovery outcome = VPackRecovery::Nothing;
        VFilePackage pack;
        if (viaRecover)
            EXPECT_TRUE(VPackRecover(path_.c_str(), false, false, &outcome));
        else
            EXPECT_TRUE(pack.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false) && pack.Close());
        EXPECT_TRUE(ReadBytes(path_) == original_);
        EXPECT_TRUE(ReadBytes(part) == unrelated);
    }
}

// A rollback stopped at any point leaves a state from which the next open rolls back again:
// the saved bytes partly or wholly written back, the package cut or not, the journal there.
TEST_F(JournalTest, ARollbackStoppedAnywhereIsDoneAgainByTheNextOpen) {
    ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
    const Bytes edited = ReadBytes(path_);
    const Bytes journal = ReadBytes(journal_);
    const uint32_t offset = GetLE(journal, 24);
    ASSERT_LT(offset, original_.size());
    for (size_t written = 0; written <= original_.size() - offset; written += 37) {
        for (bool cut : {false, true}) {
            SCOPED_TRACE("written back " + std::to_string(written) + (cut ? ", cut" : ""));
            Bytes state = edited;
            if (state.size() < offset + written) state.resize(offset + written);
            std::copy(original_.begin() + offset, original_.begin() + offset + written,
                      state.begin() + offset);
            if (cut && written == original_.size() - offset) state.resize(original_.size());
            WriteBytes(path_, state);
            WriteBytes(journal_, journal);
            EXPECT_EQ(ReadOnly(), kBase);
            VFilePackage pack;
            ASSERT_TRUE(pack.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
            EXPECT_EQ(ReadContents(pack), kBase);
            EXPECT_TRUE(pack.Close());
            EXPECT_TRUE(ReadBytes(path_) == original_);
            EXPECT_FALSE(fs::exists(journal_));
        }
    }
}

// A package of no files has no byte before its table to name it by: its trailer is kept in
// front of the first file, so that the journal has one.
TEST_F(JournalTest, AnEmptyOlderPackageIsEditedBehindItsTrailer) {
    const Bytes empty = OldLayoutPackage({}, false);
    ASSERT_EQ(empty.size(), PACK_TRAILER_SIZE);
    WriteBytes(path_, empty);
    original_ = empty;
    ASSERT_NO_FATAL_FAILURE(EditWithoutClose());
    EXPECT_TRUE(std::equal(empty.begin(), empty.end(), ReadBytes(path_).begin()));
    EXPECT_EQ(ReadOnly(), Contents{});
    VPackRecovery outcome;
    EXPECT_TRUE(VPackRecover(path_.c_str(), false, false, &outcome));
    EXPECT_EQ(outcome, VPackRecovery::RolledBack);
    EXPECT_TRUE(ReadBytes(path_) == empty);
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(path_.c_str(), "", PACK_OPEN_EXISTING, false));
    ASSERT_TRUE(pack.AppendFile("first.txt", "first", 5, false));
    ASSERT_TRUE(pack.Close());
    EXPECT_EQ(ReadOnly(), (Contents{{"first.txt", "first"}}));
}

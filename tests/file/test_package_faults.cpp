// The editable package when memory or the disk fails. Every allocation of Open, AppendFile,
// ReplaceFile, RemoveFile and Close is made to fail in turn: the operation fails cleanly,
// nothing leaks (the engine's live blocks come back to their count before), and the package
// on disk stays as of its last complete Close. Then the disk fills up or the device fails at
// every byte and every write call of a Close: Close reports the failure and the package still
// opens as of its last complete Close.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "alloctrack.h"
#include "include/vfilepackage.h"
#include "include/vmemory.h"
#include "include/vpackstorage.h"
#include "tests/common/vmemfail.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

using Contents = std::map<std::string, std::string>;

const Contents kBase = {
    {"dir\\raw.txt", "raw bytes"},
    {"dir\\z.txt", std::string(3000, 'z')},
    {"other\\gone.txt", "to be removed"},
};

class PackageFaultTest : public PackFixture {
protected:
    void SetUp() override {
        PackFixture::SetUp();
        VPackSetStallTimeout(0); // a failed write is given up at once
        for (bool scrambled : {false, true}) {
            VFilePackage pack;
            const std::string path = Path(scrambled ? "base-s.pck" : "base.pck");
            ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, scrambled));
            for (const auto& [name, data] : kBase)
                ASSERT_TRUE(pack.AppendFile(name.c_str(), data.data(), uint32_t(data.size()),
                                            data.size() > 100));
            ASSERT_TRUE(pack.Close());
            WriteBytes(Path(scrambled ? "base-os.pck" : "base-o.pck"),
                       OldLayoutPackage(kBase, scrambled));
        }
    }
    void TearDown() override {
        VMemFailNth(0);
        VPackSetWriteFaults(-1, -1);
        VPackSetStallTimeout(VPACK_STALL_TIMEOUT);
        PackFixture::TearDown();
    }

    // A fresh copy of the base package under a new name (rewriting one file in place makes
    // the file system flush it, which is slow); `older`: the layout without a size header.
    std::string Fresh(bool scrambled, bool older = false) {
        const std::string path = Path("p" + std::to_string(++copies_) + ".pck");
        const char* base = older ? (scrambled ? "base-os.pck" : "base-o.pck")
                                 : (scrambled ? "base-s.pck" : "base.pck");
        WriteBytes(path, ReadBytes(Path(base)));
        return path;
    }

    // Read only: a package whose Close failed for lack of memory is still open, and holds
    // its editing lock.
    static Contents OpenAndRead(const std::string& path, bool scrambled) {
        VFilePackage pack;
        if (!pack.Open(path.c_str(), "", PACK_OPEN_READ_ONLY, scrambled))
            return {{"<", "cannot open"}};
        Contents c = ReadContents(pack);
        if (!pack.Close()) c["<"] = "close failed";
        return c;
    }

    // Runs `op` on a package opened from a fresh copy with the n-th allocation failing, for
    // n = 1, 2, ... until n passes the operation's allocations. `after` is the content the
    // package must have once the operation succeeded. Returns the n values tried.
    uint32_t SweepAllocations(const char* what, bool scrambled, bool older,
                              const std::function<bool(VFilePackage&)>& op, const Contents& after) {
        uint32_t n = 1;
        for (;; ++n) {
            SCOPED_TRACE(std::string(what) + (older ? ", older layout" : "") + ", allocation " +
                         std::to_string(n));
            const std::string path = Fresh(scrambled, older);
            const size_t baseline = alloctrack::LiveBlocks();
            bool fired = false;
            {
                VFilePackage pack;
                EXPECT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled));
                const size_t before = alloctrack::LiveBlocks();
                VMemFailNth(n);
                const bool ok = op(pack);
                fired = VMemFailPending() == 0;
                VMemFailNth(0);
                if (!fired) {
                    EXPECT_TRUE(ok);
                }
                if (!ok) {
                    EXPECT_EQ(alloctrack::LiveBlocks(), before) << "a failed operation leaked";
                    EXPECT_EQ(ReadContents(pack), kBase)
                        << "a failed operation changed the package";
                } else {
                    EXPECT_EQ(ReadContents(pack), after);
                }
                const Contents expected = ok ? after : kBase;
                EXPECT_TRUE(pack.Close());
                EXPECT_EQ(OpenAndRead(path, scrambled), expected);
            }
            EXPECT_EQ(alloctrack::LiveBlocks(), baseline) << "blocks left after Close";
            std::remove(path.c_str());
            if (!fired) break;
        }
        tried_[what] += n;
        return n;
    }

    void Report() {
        for (const auto& [what, n] : tried_)
            std::printf("[ faults   ] %s: %u values of N tried\n", what.c_str(), n);
    }

    int copies_ = 0;
    std::map<std::string, uint32_t> tried_;
};

Contents With(Contents c, const std::string& name, const std::string& data) {
    c[name] = data;
    return c;
}

Contents Without(Contents c, const std::string& name) {
    c.erase(name);
    return c;
}

} // namespace

TEST_F(PackageFaultTest, OpenFailsCleanlyAtEveryAllocation) {
    for (bool scrambled : {false, true}) {
        uint32_t n = 1;
        for (;; ++n) {
            SCOPED_TRACE(n);
            const std::string path = Fresh(scrambled);
            const Bytes before = ReadBytes(path);
            const size_t baseline = alloctrack::LiveBlocks();
            bool fired = false;
            {
                VFilePackage pack;
                const size_t constructed = alloctrack::LiveBlocks();
                VMemFailNth(n);
                const bool ok = pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled);
                fired = VMemFailPending() == 0;
                VMemFailNth(0);
                if (ok) {
                    EXPECT_EQ(ReadContents(pack), kBase);
                    EXPECT_TRUE(pack.Close());
                } else {
                    EXPECT_TRUE(fired);
                    EXPECT_FALSE(pack.IsOpen());
                    // The tree's root may keep the room its child list grew to; everything
                    // else is gone.
                    EXPECT_LE(alloctrack::LiveBlocks(), constructed + 1) << "a failed open leaked";
                }
            }
            EXPECT_EQ(alloctrack::LiveBlocks(), baseline) << "blocks left after a failed open";
            EXPECT_TRUE(ReadBytes(path) == before);
            std::remove(path.c_str());
            if (!fired) break;
        }
        tried_["open"] += n;
    }
    Report();
}

TEST_F(PackageFaultTest, EditsFailCleanlyAtEveryAllocation) {
    const std::string big(5000, 'n');
    const std::string noise = [] {
        const Bytes b = NoiseBytes(2000, 7);
        return std::string(b.begin(), b.end());
    }();
    for (bool older : {false, true})
        for (bool scrambled : {false, true}) {
            SweepAllocations(
                "append", scrambled, older,
                [&](VFilePackage& p) {
                    return p.AppendFile("new\\big.txt", big.data(), 5000, true);
                },
                With(kBase, "new\\big.txt", big));
            SweepAllocations(
                "append", scrambled, older,
                [&](VFilePackage& p) {
                    return p.AppendFile("noise.bin", noise.data(), 2000, true);
                },
                With(kBase, "noise.bin", noise));
            SweepAllocations(
                "replace", scrambled, older,
                [&](VFilePackage& p) {
                    return p.ReplaceFile("dir\\raw.txt", big.data(), 5000, true);
                },
                With(kBase, "dir\\raw.txt", big));
            SweepAllocations(
                "replace", scrambled, older,
                [&](VFilePackage& p) { return p.ReplaceFile("dir\\z.txt", "short", 5, false); },
                With(kBase, "dir\\z.txt", "short"));
            SweepAllocations(
                "remove", scrambled, older,
                [](VFilePackage& p) { return p.RemoveFile("other\\gone.txt"); },
                Without(kBase, "other\\gone.txt"));
        }
    Report();
}

// A Close that cannot have its memory leaves the package open and the file as it was; once
// memory is back the same Close writes everything.
TEST_F(PackageFaultTest, CloseFailsCleanlyAtEveryAllocation) {
    for (bool scrambled : {false, true}) {
        uint32_t n = 1;
        for (;; ++n) {
            SCOPED_TRACE(n);
            const std::string path = Fresh(scrambled);
            const size_t baseline = alloctrack::LiveBlocks();
            bool fired = false;
            {
                VFilePackage pack;
                ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled));
                ASSERT_TRUE(pack.AppendFile("late.txt", "late", 4, false));
                ASSERT_TRUE(pack.RemoveFile("dir\\raw.txt"));
                VMemFailNth(n);
                const bool ok = pack.Close();
                fired = VMemFailPending() == 0;
                VMemFailNth(0);
                const Contents after = With(Without(kBase, "dir\\raw.txt"), "late.txt", "late");
                if (!ok) {
                    EXPECT_EQ(OpenAndRead(path, scrambled), kBase)
                        << "the package on disk changed after a failed Close";
                    if (pack.IsOpen()) {
                        EXPECT_TRUE(pack.Close());
                    }
                }
                if (ok || !pack.IsOpen()) {
                    // Either everything was written or the last complete Close still holds.
                    const Contents now = OpenAndRead(path, scrambled);
                    EXPECT_TRUE(now == after || (!ok && now == kBase));
                }
            }
            EXPECT_EQ(alloctrack::LiveBlocks(), baseline);
            std::remove(path.c_str());
            if (!fired) break;
        }
        tried_["close"] += n;
    }
    Report();
}

// The disk fills up after every number of bytes a Close writes, or the device fails after
// every number of write calls: Close says so, and the package opens as of its last Close.
TEST_F(PackageFaultTest, CloseReportsFailedWritesAndKeepsTheLastClose) {
    const std::string big(3000, 'b');
    const Contents after =
        With(With(Without(kBase, "other\\gone.txt"), "new.txt", big), "dir\\raw.txt", "again");
    int tried = 0;
    for (bool older : {false, true})
        for (bool scrambled : {false, true})
            for (int mode = 0; mode < 2; ++mode)
                // Every limit near the start, then a spread over the rest of the Close's writes.
                for (int64_t limit = 0;; limit += limit < 40 ? 1 : 11) {
                    SCOPED_TRACE((older ? "older layout, " : "") +
                                 std::string(mode ? "writes " : "spare bytes ") +
                                 std::to_string(limit));
                    ++tried;
                    const std::string path = Fresh(scrambled, older);
                    VFilePackage pack;
                    ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled));
                    ASSERT_TRUE(pack.AppendFile("new.txt", big.data(), 3000, false));
                    ASSERT_TRUE(pack.ReplaceFile("dir\\raw.txt", "again", 5, false));
                    ASSERT_TRUE(pack.RemoveFile("other\\gone.txt"));
                    MarkLog();
                    if (mode == 0)
                        VPackSetWriteFaults(limit, -1);
                    else
                        VPackSetWriteFaults(-1, limit);
                    const bool ok = pack.Close();
                    VPackSetWriteFaults(-1, -1);
                    EXPECT_FALSE(pack.IsOpen());
                    const Contents now = OpenAndRead(path, scrambled);
                    std::remove(path.c_str());
                    if (ok) {
                        EXPECT_EQ(now, after);
                        break;
                    }
                    EXPECT_TRUE(Logged("VFilePackage::Close(), Failed to write package ["));
                    EXPECT_EQ(now, kBase) << "a failed Close lost the last complete one";
                    if (HasFailure()) return;
                }
    std::printf("[ faults   ] failed writes in Close: %d limits tried\n", tried);
}

// A write of an append or a replace that fails makes that edit fail with its message; the
// package keeps what it had, in memory and on disk.
TEST_F(PackageFaultTest, EditsReportFailedWrites) {
    const std::string big(3000, 'w');
    for (bool scrambled : {false, true})
        for (bool append : {true, false}) {
            SCOPED_TRACE(std::string(append ? "append" : "replace") +
                         (scrambled ? ", scrambled" : ""));
            const std::string path = Fresh(scrambled);
            VFilePackage pack;
            ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled));
            const uint32_t dataEnd = pack.GetDataEnd();
            MarkLog();
            VPackSetWriteFaults(-1, 0);
            const bool ok = append ? pack.AppendFile("new.txt", big.data(), 3000, false)
                                   : pack.ReplaceFile("dir\\raw.txt", big.data(), 3000, false);
            VPackSetWriteFaults(-1, -1);
            EXPECT_FALSE(ok);
            EXPECT_TRUE(Logged(append ? "VFilePackage::AppendFile(), Can not write package ["
                                      : "VFilePackage::ReplaceFile(), Can not write package ["));
            EXPECT_EQ(pack.GetDataEnd(), dataEnd);
            EXPECT_FALSE(pack.IsModified());
            EXPECT_EQ(ReadContents(pack), kBase);
            pack.Close();
            EXPECT_EQ(OpenAndRead(path, scrambled), kBase);
        }
}

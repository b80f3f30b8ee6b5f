// The editable package when memory runs out: every allocation of Open, AppendFile, ReplaceFile
// and Close is made to fail in turn, and each failure must leave the package as it was.
#include <gtest/gtest.h>

#include <string>

#include "include/vfilepackage.h"
#include "include/vmemory.h"
#include "tests/common/vmemfail.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

// Each test arms the n-th allocation to fail, makes one package call, notes whether the failure
// was used up, disarms it and then checks the package. The loops raise n from 1 until a call
// finishes with the failure still pending: n is then beyond the allocations that call makes, so
// every one before it has been tried. Packages are made before arming, so their own allocations
// are not counted.
class PackageMemoryTest : public PackFixture {
protected:
    void TearDown() override {
        // Disarmed before the base cleanup, so that a failure left pending cannot strike there or
        // in the next test.
        VMemFailNth(0);
        PackFixture::TearDown();
    }

    // Leaves two entries: nine bytes appended with the last argument false, and 3000 equal bytes
    // with it true, which gives the read test an entry stored shorter than its length.
    void MakePackage(const std::string& path) {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, true));
        const std::string same(3000, 'r');
        ASSERT_TRUE(pack.AppendFile("dir\\raw.txt", "raw bytes", 9, false));
        ASSERT_TRUE(pack.AppendFile("dir\\z.txt", same.data(), 3000, true));
        ASSERT_TRUE(pack.Close());
    }

    // A failed lookup or read comes back as a marker text, so the caller's comparison fails and
    // shows which step went wrong.
    static std::string Read(VFilePackage& pack, const char* name) {
        VFilePackage::FILEENTRY e;
        if (!pack.GetFileEntry(name, &e)) return "<missing>";
        std::string data(e.length, '\0');
        uint32_t size = e.length;
        if (!pack.ReadFile(e, data.data(), &size)) return "<unreadable>";
        return data;
    }
};

} // namespace

TEST_F(PackageMemoryTest, OpenFailsCleanlyAtEveryAllocation) {
    MakePackage(Path("m.pck"));
    for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        VFilePackage pack;
        VMemFailNth(n);
        const bool ok = pack.Open(Path("m.pck").c_str(), "", PACK_OPEN_EXISTING, true);
        // Taken before disarming, while the count still belongs to this attempt.
        const bool fired = VMemFailPending() == 0;
        VMemFailNth(0);
        // Open may get by without the allocation that failed; the package must then read in full.
        if (ok) {
            EXPECT_EQ(Read(pack, "dir\\z.txt"), std::string(3000, 'r'));
            EXPECT_TRUE(pack.Close());
        } else {
            EXPECT_TRUE(fired);
            EXPECT_FALSE(pack.IsOpen());
        }
        if (!fired) break;
    }
}

TEST_F(PackageMemoryTest, AppendAndReplaceLeaveThePackageAsItWas) {
    MakePackage(Path("a.pck"));
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("a.pck").c_str(), "", PACK_OPEN_EXISTING, true));
    const std::string same(5000, 'a');
    for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        // A new name for each attempt, so an earlier success cannot make this append a
        // replacement.
        const std::string name = "new" + std::to_string(n);
        const int32_t count = pack.GetEntryCount();
        const uint32_t dataEnd = pack.GetDataEnd();
        VMemFailNth(n);
        const bool ok = pack.AppendFile(name.c_str(), same.data(), 5000, true);
        const bool fired = VMemFailPending() == 0;
        VMemFailNth(0);
        if (!ok) {
            EXPECT_EQ(pack.GetEntryCount(), count);
            EXPECT_EQ(pack.GetDataEnd(), dataEnd);
            EXPECT_FALSE(pack.IsFileExist(name.c_str()));
        } else if (pack.IsFileExist(name.c_str())) {
            EXPECT_EQ(Read(pack, name.c_str()), same);
        }
        if (!fired) break;
    }
    for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        const uint32_t dataEnd = pack.GetDataEnd();
        // Holds the text of the last replacement that succeeded, not always the original nine
        // bytes.
        const std::string before = Read(pack, "dir\\raw.txt");
        // The number makes each text differ from the one before, so old data cannot pass for new:
        // for n = 1 it is 13 + 2000 = 2013 bytes.
        const std::string after = "replacement " + std::to_string(n) + std::string(2000, 'p');
        VMemFailNth(n);
        const bool ok =
            pack.ReplaceFile("dir\\raw.txt", after.data(), uint32_t(after.size()), true);
        const bool fired = VMemFailPending() == 0;
        VMemFailNth(0);
        if (!ok) {
            EXPECT_EQ(pack.GetDataEnd(), dataEnd);
            EXPECT_EQ(Read(pack, "dir\\raw.txt"), before);
        } else {
            EXPECT_EQ(Read(pack, "dir\\raw.txt"), after);
        }
        if (!fired) break;
    }
    // The same package went through all the failures above and must still close.
    EXPECT_TRUE(pack.Close());
}

TEST_F(PackageMemoryTest, CloseWithoutItsTableBufferStaysOpen) {
    MakePackage(Path("c.pck"));
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("c.pck").c_str(), "", PACK_OPEN_EXISTING, true));
    ASSERT_TRUE(pack.AppendFile("late.txt", "late", 4, false));
    MarkLog();
    // Only the first allocation inside Close fails; the second Close below runs disarmed and must
    // save the late entry.
    VMemFailNth(1);
    EXPECT_FALSE(pack.Close());
    VMemFailNth(0);
    EXPECT_TRUE(Logged("VFilePackage::Close(), Not enough memory!"));
    EXPECT_TRUE(pack.IsOpen());
    EXPECT_EQ(Read(pack, "late.txt"), "late");
    EXPECT_TRUE(pack.Close());

    VFilePackage again;
    ASSERT_TRUE(again.Open(Path("c.pck").c_str(), "", PACK_OPEN_EXISTING, true));
    EXPECT_EQ(Read(again, "late.txt"), "late");
    EXPECT_EQ(Read(again, "dir\\z.txt"), std::string(3000, 'r'));
    EXPECT_TRUE(again.Close());
}

// A read that finds no memory, for the stored bytes or for the inflater, says OutOfMemory
// (this call's error and LastError), never Damaged: the bytes were not looked at.
TEST_F(PackageMemoryTest, AReadWithoutMemoryIsNotDamage) {
    MakePackage(Path("r.pck"));
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("r.pck").c_str(), "", PACK_OPEN_READ_ONLY, true));
    VFilePackage::FILEENTRY e;
    ASSERT_TRUE(pack.GetFileEntry("dir\\z.txt", &e));
    // Without a compressed entry the inflater would never run, and its allocations would go
    // untested.
    ASSERT_LT(e.compressedLength, e.length);
    std::string data(e.length, '\0');
    int failed = 0;
    for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        // Set again each turn, because ReadFile takes the size by pointer and may change it.
        uint32_t size = e.length;
        VFileError error;
        VMemFailNth(n);
        const bool ok = pack.ReadFile(e, data.data(), &size, &error);
        const bool fired = VMemFailPending() == 0;
        VMemFailNth(0);
        // Checked before success: with no allocation refused, the read has no excuse to fail.
        if (!fired) {
            EXPECT_TRUE(ok);
            break;
        }
        if (ok) continue; // an allocation zlib could do without
        ++failed;
        EXPECT_EQ(error.failure, VFileFailure::OutOfMemory);
        EXPECT_EQ(pack.LastError().failure, VFileFailure::OutOfMemory);
    }
    EXPECT_GE(failed, 2); // the stored bytes' buffer and the inflater's state
    EXPECT_EQ(data, std::string(3000, 'r'));
    pack.Close();
}

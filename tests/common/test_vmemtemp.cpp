// The temporary-memory arena on a small region of the test's own: set-up, splitting, the
// rover's exact-fit rule, merging, and the fallback to the general allocator.
#include "common/vmemoryman.h"
#include "include/vmemory.h"
#include "vmemtest.h"

#include <cstring>
#include <memory>

namespace {

constexpr uint32_t H = kTempHeaderSize;
constexpr uint32_t Round16(uint32_t n) {
    return (n + 15) & ~15u;
}

class TempArena : public testing::Test {
protected:
    static constexpr uint32_t kRegion = 64 * 1024;
    std::unique_ptr<VMemoryMan> man_ = std::make_unique<VMemoryMan>();
    VMemTemp temp_{man_->Small(), kRegion};

    const char* Base() const { return reinterpret_cast<const char*>(temp_.Base()); }
    bool InRegion(const void* p) const {
        const char* c = static_cast<const char*>(p);
        return c >= Base() && c < Base() + kRegion;
    }
    // Data address of the piece whose header is `piece`.
    static const char* Data(const TEMPBLOCK* piece) {
        return reinterpret_cast<const char*>(piece) + H;
    }
};

TEST(TempBlock, KeepsResults16ByteAligned) {
    EXPECT_EQ(H % 16, 0u);
    EXPECT_GE(H, sizeof(int32_t) + 2 * sizeof(void*));
}

TEST_F(TempArena, ConstructionTakesNoMemory) {
    EXPECT_FALSE(temp_.Ready());
    EXPECT_EQ(temp_.Base(), nullptr);
    EXPECT_EQ(temp_.Rover(), nullptr);
    EXPECT_EQ(man_->Large().AllocCount(), 0u);
}

TEST_F(TempArena, FirstAllocationSetsUpTheRegion) {
    void* p = temp_.Allocate(100);
    ASSERT_TRUE(temp_.Ready());
    EXPECT_EQ(man_->Large().AllocCount(), 1u); // the region is one large block
    EXPECT_EQ(p, Base() + H);
    EXPECT_TRUE(IsAligned(p, 16));
    const TEMPBLOCK* rover = temp_.Rover();
    ASSERT_NE(rover, nullptr);
    EXPECT_EQ(reinterpret_cast<const char*>(rover), Base() + H + Round16(100));
    EXPECT_EQ(rover->size, static_cast<int32_t>(kRegion - H - Round16(100) - H));
    EXPECT_EQ(rover->prev, temp_.Base());
    EXPECT_EQ(rover->next, nullptr);
    EXPECT_EQ(temp_.Base()->size, -static_cast<int32_t>(Round16(100)));
    EXPECT_EQ(temp_.AllocCalls(), 1u);
}

TEST_F(TempArena, AllocationAndReleaseRestoreOneFreePiece) {
    for (uint32_t n : {1u, 100u, 4096u, kRegion - H - 5, kRegion - H}) {
        SCOPED_TRACE(n);
        void* p = temp_.Allocate(n);
        ASSERT_TRUE(InRegion(p));
        std::memset(p, 0xEE, n);
        temp_.Free(p);
        const TEMPBLOCK* rover = temp_.Rover();
        EXPECT_EQ(rover, temp_.Base());
        EXPECT_EQ(rover->size, static_cast<int32_t>(kRegion - H));
        EXPECT_EQ(rover->next, nullptr);
        EXPECT_EQ(rover->prev, nullptr);
    }
}

TEST_F(TempArena, ZeroAndOversizeGoToTheGeneralAllocator) {
    for (uint32_t n : {0u, kRegion - H + 1, kRegion}) {
        SCOPED_TRACE(n);
        void* p = temp_.Allocate(n);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(InRegion(p));
        const uint32_t large = man_->Large().FreeCount();
        temp_.Free(p);
        if (n > kMemSmallMax)
            EXPECT_EQ(man_->Large().FreeCount(), large + 1);
        else
            EXPECT_EQ(VMemHeaderOf(p)->state, MEM_SMALL_FREE);
    }
    EXPECT_EQ(temp_.Rover()->size, static_cast<int32_t>(kRegion - H)); // region untouched
}

TEST_F(TempArena, ReleasingNeighboursMergesThem) {
    char* a = static_cast<char*>(temp_.Allocate(200));
    char* b = static_cast<char*>(temp_.Allocate(300)); // both rounded up to 16
    char* c = static_cast<char*>(temp_.Allocate(400));
    ASSERT_TRUE(InRegion(a) && InRegion(b) && InRegion(c));
    temp_.Free(b);
    temp_.Free(a);
    const TEMPBLOCK* merged = reinterpret_cast<const TEMPBLOCK*>(a - H);
    EXPECT_EQ(merged->size, static_cast<int32_t>(Round16(200) + Round16(300) + H));
    EXPECT_EQ(temp_.Rover(), merged);
    EXPECT_EQ(merged->next, reinterpret_cast<const TEMPBLOCK*>(c - H));
    EXPECT_EQ(merged->next->prev, merged);
    // Releasing C joins everything again, the tail included.
    temp_.Free(c);
    EXPECT_EQ(temp_.Rover(), temp_.Base());
    EXPECT_EQ(temp_.Base()->next, nullptr);
}

TEST_F(TempArena, ReleaseWithoutNeighboursKeepsTheRover) {
    char* a = static_cast<char*>(temp_.Allocate(64));
    char* b = static_cast<char*>(temp_.Allocate(64));
    char* c = static_cast<char*>(temp_.Allocate(64));
    (void)a;
    (void)c;
    const TEMPBLOCK* rover = temp_.Rover();
    temp_.Free(b);
    EXPECT_EQ(temp_.Rover(), rover);
    EXPECT_EQ(reinterpret_cast<const TEMPBLOCK*>(b - H)->size, 64);
}

// Layout: P1 (free, 32), S1 (in use), P2 (free, p2), S2 (in use), D (in use up to the end),
// rover on P1. A request of 64 does not fit the rover, so it takes P2 only if P2 is
// strictly larger.
struct FitCase {
    uint32_t p2;
    bool takesP2;
};

TEST_F(TempArena, OnlyTheRoverIsTakenOnAnExactFit) {
    for (const FitCase& fc : {FitCase{64, false}, FitCase{80, true}, FitCase{48, false}}) {
        SCOPED_TRACE(fc.p2);
        VMemTemp temp(man_->Small(), kRegion);
        void* p1 = temp.Allocate(32);
        void* s1 = temp.Allocate(16);
        void* p2 = temp.Allocate(fc.p2);
        void* s2 = temp.Allocate(16);
        void* d = temp.Allocate(static_cast<uint32_t>(temp.Rover()->size));
        ASSERT_EQ(temp.Rover(), nullptr); // no free piece left
        temp.Free(p1);
        temp.Free(p2);
        ASSERT_EQ(Data(temp.Rover()), p1);
        void* r = temp.Allocate(64);
        if (fc.takesP2) {
            EXPECT_EQ(r, p2);
        } else {
            const char* base = reinterpret_cast<const char*>(temp.Base());
            EXPECT_FALSE(r >= base && r < base + kRegion); // from the general allocator
        }
        temp.Free(r);
        temp.Free(s1);
        temp.Free(s2);
        temp.Free(d);
    }
    VMemTemp temp(man_->Small(), kRegion);
    void* x = temp.Allocate(64);
    void* y = temp.Allocate(16);
    temp.Free(x);
    (void)y;
    // Rover is the tail; free x (64 bytes) is not adjacent to it. The tail fits, so it wins.
    EXPECT_NE(temp.Allocate(64), x);
}

TEST_F(TempArena, AnExactFitOnTheRoverIsTaken) {
    void* a = temp_.Allocate(64);
    void* s = temp_.Allocate(16);
    void* d = temp_.Allocate(static_cast<uint32_t>(temp_.Rover()->size));
    ASSERT_EQ(temp_.Rover(), nullptr);
    temp_.Free(a); // rover was null: this piece becomes the rover
    ASSERT_EQ(Data(temp_.Rover()), a);
    EXPECT_EQ(temp_.Allocate(64), a);
    EXPECT_EQ(temp_.Rover(), nullptr);
    temp_.Free(s);
    temp_.Free(d);
}

TEST_F(TempArena, SplitNeedsRoomForAHeaderAndData) {
    // A piece of n + H bytes of extent cannot be split: the spare bytes stay with the piece.
    void* a = temp_.Allocate(64 + H);
    void* s = temp_.Allocate(16);
    void* d = temp_.Allocate(static_cast<uint32_t>(temp_.Rover()->size));
    temp_.Free(a);
    void* b = temp_.Allocate(64);
    EXPECT_EQ(b, a);
    EXPECT_EQ(temp_.Rover(), nullptr);
    const TEMPBLOCK* piece = reinterpret_cast<const TEMPBLOCK*>(static_cast<char*>(b) - H);
    EXPECT_EQ(piece->size, -64);
    EXPECT_EQ(Data(piece->next), s);
    // Released, it counts 64 bytes again, but a split works from addresses and gives the
    // spare bytes back to the new piece.
    temp_.Free(b);
    EXPECT_EQ(temp_.Allocate(32), a);
    const TEMPBLOCK* rest = temp_.Rover();
    EXPECT_EQ(reinterpret_cast<const char*>(rest), static_cast<char*>(a) + 32);
    EXPECT_EQ(rest->size, static_cast<int32_t>(64 + H - 32 - H));
    temp_.Free(a);
    temp_.Free(s);
    temp_.Free(d);
}

TEST_F(TempArena, ReleaseGivesTheRegionBackOnce) {
    void* p = temp_.Allocate(10);
    (void)p;
    temp_.Release();
    EXPECT_FALSE(temp_.Ready());
    EXPECT_EQ(temp_.Base(), nullptr);
    EXPECT_EQ(man_->Large().FreeCount(), 1u);
    temp_.Release();
    EXPECT_EQ(man_->Large().FreeCount(), 1u);
    EXPECT_EQ(temp_.FreeCalls(), 0u);
    temp_.Free(nullptr); // counted, like every release
    EXPECT_EQ(temp_.FreeCalls(), 1u);
}

TEST_F(TempArena, RegionThatCannotBeHadFailsAndIsTriedAgain) {
    VMemTemp huge(man_->Small(), UINT32_MAX - 15); // no room for the large-block header
    EXPECT_EQ(huge.Allocate(10), nullptr);
    EXPECT_FALSE(huge.Ready());
    EXPECT_EQ(huge.AllocCalls(), 0u);
}

TEST(VMemTempAlloc, GlobalArenaServesAndTakesBack) {
    char* p = static_cast<char*>(VMemTempAlloc(1 << 20));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(IsAligned(p, 16));
    std::memset(p, 1, 1 << 20);
    void* z = VMemTempAlloc(0);
    ASSERT_NE(z, nullptr);
    VMemTempFree(z);
    VMemTempFree(p);
#if !VANTOR_SYSTEM_HEAP
    const VMemTemp& temp = VMemGlobalManager()->Temp();
    EXPECT_EQ(temp.RegionSize(), 0x1400000u);
    EXPECT_EQ(temp.Rover(), temp.Base());
    EXPECT_EQ(temp.Base()->size, static_cast<int32_t>(0x1400000u - H));
    void* big = VMemTempAlloc(0x1400000u); // larger than the region can hold
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(VMemSize(big), 0x1400000u);
    VMemTempFree(big);
#endif
}

} // namespace

// The temporary-memory arena on several threads, meant for the ThreadSanitizer build (label
// tsan): each thread takes a region of its own and gives it back when it ends, buffers are
// released on other threads with a content word checked first and taken in by the region's
// owner, threads end while their buffers live on, threads beyond the table share one region, a
// thread past its teardown still allocates, and Release returns every region. Arenas of the tests'
// own are used only by threads that end before them; this thread frees and inspects.
#include "common/vmemoryman.h"
#include "include/vmemory.h"
#include "vmemtest.h"

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t H = kTempHeaderSize;

using Buffer = Stamped; // at least 16 bytes: both words stamped

using Pile = LockedPile<Buffer>;

class TempThreads : public testing::Test {
protected:
    static constexpr uint32_t kRegion = 256 * 1024;
    std::unique_ptr<VMemoryMan> man_ = std::make_unique<VMemoryMan>();
    std::unique_ptr<VMemTemp> temp_ = [this] {
        auto temp = std::make_unique<VMemTemp>(man_->Small(), kRegion);
        temp->EnableThreadRegions();
        return temp;
    }();

    Buffer Take(uint32_t size) {
        Buffer b{static_cast<char*>(temp_->Allocate(size)), size};
        if (b.p) Stamp(b);
        return b;
    }
    // Every region set up holds nothing in use: one free piece over all of it (whose size may
    // count fewer bytes than its extent: pieces too small to split keep spare bytes).
    bool AllIdle() const {
        for (uint32_t i = 0; i < kTempRegions; ++i) {
            const TEMPBLOCK* base = temp_->Base(i);
            if (base && (base->next || base->size < 0)) return false;
        }
        return true;
    }
    int ReadyRegions() const {
        int n = 0;
        for (uint32_t i = 0; i < kTempRegions; ++i)
            n += temp_->Ready(i);
        return n;
    }
    int OwnedRegions() const {
        int n = 0;
        for (uint32_t i = 0; i < kTempRegions; ++i)
            n += temp_->Owned(i);
        return n;
    }
};

TEST_F(TempThreads, EachThreadTakesARegionAndGivesItBack) {
    constexpr int kN = 4;
    std::barrier meet(kN);
    std::atomic<uint32_t> regions[kN];
    std::atomic<bool> owned[kN];
    RunThreads(kN, [&](int id) {
        void* p = temp_->Allocate(1000);
        regions[id] = temp_->RegionIndex(p);
        // A region of its own starts at its base.
        owned[id] =
            temp_->Owned(regions[id]) &&
            static_cast<char*>(p) == reinterpret_cast<const char*>(temp_->Base(regions[id])) + H;
        meet.arrive_and_wait(); // all hold a buffer at once
        temp_->Free(p);
    });
    std::set<uint32_t> distinct;
    for (int i = 0; i < kN; ++i) {
        EXPECT_LT(regions[i].load(), static_cast<uint32_t>(kN)) << "the lowest free regions first";
        EXPECT_TRUE(owned[i].load());
        distinct.insert(regions[i]);
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kN));
    // The ended threads gave their regions back, and the memory with them: nothing was in use.
    EXPECT_EQ(OwnedRegions(), 0);
    EXPECT_EQ(ReadyRegions(), 0);
    EXPECT_EQ(man_->Large().FreeCount(), man_->Large().AllocCount());
    EXPECT_EQ(temp_->AllocCalls(), static_cast<uint32_t>(kN));
    EXPECT_EQ(temp_->FreeCalls(), static_cast<uint32_t>(kN));
}

TEST_F(TempThreads, BuffersCrossThreadsAndGoBackToTheirRegions) {
    constexpr int kN = 8;
    std::atomic<int> bad{0}, failed{0};
    std::atomic<uint32_t> calls{0};
    Pile pile;
    RunThreads(kN, [&](int id) {
        uint32_t x = 0x2545F491u * uint32_t(id + 1);
        std::vector<Buffer> mine;
        for (int step = 0; step < 4000; ++step) {
            const uint32_t r = Next(x) % 100;
            Buffer b;
            if (r < 45 || mine.empty()) {
                // Mostly pieces; now and then one larger than a region (the fallback).
                const uint32_t size = r == 0 ? kRegion : 16 + Next(x) % (16 * 1024);
                b = Take(size);
                calls++;
                if (!b.p) {
                    ++failed;
                    continue;
                }
                mine.push_back(b);
            } else if (r < 65) { // to another thread
                pile.Put(mine.back());
                mine.pop_back();
            } else if (r < 80) { // from another thread
                if (pile.Take(&b)) {
                    if (!Intact(b)) ++bad;
                    temp_->Free(b.p);
                    calls++;
                }
            } else {
                const size_t i = Next(x) % mine.size();
                if (!Intact(mine[i])) ++bad;
                temp_->Free(mine[i].p);
                calls++;
                mine[i] = mine.back();
                mine.pop_back();
            }
        }
        for (const Buffer& b : mine) {
            if (!Intact(b)) ++bad;
            temp_->Free(b.p);
            calls++;
        }
    });
    for (const Buffer& b : pile.TakeAll()) {
        if (!Intact(b)) ++bad;
        temp_->Free(b.p);
        calls++;
    }
    EXPECT_EQ(bad.load(), 0) << "a buffer changed under its owner";
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(AllIdle()) << "a released buffer did not merge back into its region";
    EXPECT_EQ(OwnedRegions(), 0);
    EXPECT_EQ(temp_->AllocCalls() + temp_->FreeCalls(), calls.load());
}

TEST_F(TempThreads, RegionsOutliveThreadsThatEndWithBuffersLive) {
    constexpr int kN = 4;
    Pile pile;
    std::barrier meet(kN);
    RunThreads(kN, [&](int id) {
        for (uint32_t i = 0; i < 3; ++i)
            pile.Put(Take(100 + 1000 * uint32_t(id) + i));
        meet.arrive_and_wait(); // each took a region of its own
    });
    // The regions stay with the buffers in them, owned by nobody.
    EXPECT_EQ(ReadyRegions(), kN);
    EXPECT_EQ(OwnedRegions(), 0);
    std::vector<Buffer> old = pile.TakeAll();
    for (const Buffer& b : old)
        EXPECT_LT(temp_->RegionIndex(b.p), static_cast<uint32_t>(kN));

    // New threads take the same regions, allocate beside the old buffers and release them.
    for (const Buffer& b : old)
        pile.Put(b);
    std::atomic<int> bad{0}, elsewhere{0};
    std::barrier bound(kN);
    RunThreads(kN, [&](int) {
        Buffer mine = Take(5000);
        if (temp_->RegionIndex(mine.p) >= static_cast<uint32_t>(kN)) ++elsewhere;
        // Every thread has its region before any releases an old buffer: a release into a
        // region nobody owns holds that region for a moment, and a thread binding then takes
        // the next free one.
        bound.arrive_and_wait();
        Buffer b;
        for (int i = 0; i < 3 && pile.Take(&b); ++i) {
            if (!Intact(b)) ++bad;
            temp_->Free(b.p);
        }
        if (!Intact(mine)) ++bad;
        temp_->Free(mine.p);
    });
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(elsewhere.load(), 0) << "a new thread did not reuse a free region";
    EXPECT_EQ(OwnedRegions(), 0);
    EXPECT_TRUE(AllIdle());
    temp_->Release();
    EXPECT_EQ(ReadyRegions(), 0);
    EXPECT_EQ(man_->Large().FreeCount(), man_->Large().AllocCount());
}

// Released by another thread, a piece of a region whose owner lives waits until the owner's
// next allocation takes it in; after the owner has ended, the releasing thread takes it in.
TEST_F(TempThreads, PiecesHandedBackAreTakenIn) {
    std::barrier step(2);
    void* p = nullptr;
    void* q = nullptr;
    uint32_t region = kTempRegions;
    std::thread owner([&] {
        p = temp_->Allocate(1000);
        region = temp_->RegionIndex(p);
        step.arrive_and_wait(); // 1: p is out
        step.arrive_and_wait(); // 2: p was released here
        q = temp_->Allocate(1000);
        temp_->Free(q);
        p = temp_->Allocate(2000); // left in use as the thread ends
    });
    step.arrive_and_wait();
    ASSERT_LT(region, kTempShared);
    temp_->Free(p);
    EXPECT_LT(temp_->Base(region)->size, 0) << "changed by a thread that does not own it";
    EXPECT_EQ(temp_->FreeCalls(), 1u);
    step.arrive_and_wait();
    owner.join();
    EXPECT_EQ(q, reinterpret_cast<const char*>(temp_->Base(region)) + H)
        << "the piece handed back was not merged before the next allocation";
    EXPECT_FALSE(temp_->Owned(region));
    ASSERT_TRUE(temp_->Ready(region)); // p keeps it
    temp_->Free(p);
    EXPECT_FALSE(temp_->Ready(region)) << "the last piece, taken in at once, freed the region";
    EXPECT_EQ(man_->Large().FreeCount(), man_->Large().AllocCount());
    EXPECT_EQ(temp_->AllocCalls(), 3u);
    EXPECT_EQ(temp_->FreeCalls(), 3u);
}

TEST_F(TempThreads, ThreadsBeyondTheTableShareItsRegions) {
    constexpr int kN = kTempRegions + 4;
    std::barrier meet(kN);
    std::atomic<int> bad{0};
    Pile pile;
    RunThreads(kN, [&](int id) {
        std::vector<Buffer> mine;
        meet.arrive_and_wait(); // every thread binds while all the others live
        for (uint32_t i = 0; i < 20; ++i)
            mine.push_back(Take(64 + 16 * uint32_t(id) + i));
        meet.arrive_and_wait(); // every region taken, the last four shared
        for (const Buffer& b : mine) {
            if (!Intact(b)) ++bad;
            pile.Put(b);
        }
    });
    EXPECT_EQ(ReadyRegions(), static_cast<int>(kTempRegions));
    std::set<char*> seen;
    for (const Buffer& b : pile.TakeAll()) {
        if (!Intact(b) || !seen.insert(b.p).second) ++bad;
        temp_->Free(b.p);
    }
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(OwnedRegions(), 0);
    EXPECT_TRUE(AllIdle());
}

TEST_F(TempThreads, ReleaseReturnsEveryRegionWithBuffersInUse) {
    constexpr int kN = 3;
    std::barrier meet(kN);
    RunThreads(kN, [&](int) {
        temp_->Allocate(4096); // left in use
        meet.arrive_and_wait();
    });
    ASSERT_EQ(ReadyRegions(), kN);
    const uint32_t freed = man_->Large().FreeCount();
    temp_->Release();
    EXPECT_EQ(ReadyRegions(), 0);
    EXPECT_EQ(man_->Large().FreeCount(), freed + kN);
    temp_.reset(); // releases again: nothing more
    EXPECT_EQ(man_->Large().FreeCount(), freed + kN);
}

// Without thread regions (an arena of a test's own) every thread works on region 0.
TEST(TempThreadsOff, EveryThreadUsesRegionZero) {
    VMemoryMan man;
    VMemTemp temp(man.Small(), 64 * 1024);
    std::barrier meet(2);
    std::atomic<uint32_t> regions[2];
    RunThreads(2, [&](int id) {
        void* p = temp.Allocate(100);
        regions[id] = temp.RegionIndex(p);
        meet.arrive_and_wait();
        temp.Free(p);
    });
    EXPECT_EQ(regions[0].load(), 0u);
    EXPECT_EQ(regions[1].load(), 0u);
    EXPECT_EQ(temp.Rover(), temp.Base());
    EXPECT_EQ(temp.Base()->size, static_cast<int32_t>(64 * 1024 - H));
    EXPECT_FALSE(temp.Owned(0));
}

// A destructor of thread storage that runs after the arena has taken the thread's region back
// still allocates and releases: it shares the region it had.
struct LateUser {
    VMemTemp* temp = nullptr;
    std::atomic<int>* bad = nullptr;
    ~LateUser() {
        if (!temp) return;
        Buffer b{static_cast<char*>(temp->Allocate(3000)), 3000};
        if (!b.p) {
            ++*bad;
            return;
        }
        Stamp(b);
        if (!Intact(b)) ++*bad;
        temp->Free(b.p);
    }
};

TEST_F(TempThreads, AThreadPastItsTeardownStillAllocates) {
    std::atomic<int> bad{0};
    std::thread([&] {
        // Built before the thread's first allocation, so destroyed after the arena's record.
        thread_local LateUser late;
        late.temp = temp_.get();
        late.bad = &bad;
        temp_->Free(temp_->Allocate(100));
    }).join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(OwnedRegions(), 0);
    EXPECT_TRUE(AllIdle());
    EXPECT_EQ(temp_->AllocCalls(), 2u);
    EXPECT_EQ(temp_->FreeCalls(), 2u);
}

// The process's arena from many threads: file-sized buffers, some released elsewhere.
TEST(VMemTempThreads, GlobalArenaServesManyThreads) {
    std::atomic<int> bad{0}, failed{0};
    Pile pile;
    RunThreads(8, [&](int id) {
        uint32_t x = 0x68E31DA4u * uint32_t(id + 1);
        for (int step = 0; step < 300; ++step) {
            Buffer b{nullptr, 16 + Next(x) % (256 * 1024)};
            b.p = static_cast<char*>(VMemTempAlloc(b.size));
            if (!b.p) {
                ++failed;
                continue;
            }
            if (!IsAligned(b.p, 16)) ++bad;
            Stamp(b);
            if (step % 3 == 0) {
                pile.Put(b);
            } else {
                if (!Intact(b)) ++bad;
                VMemTempFree(b.p);
            }
            Buffer other;
            if (step % 5 == 0 && pile.Take(&other)) {
                if (!Intact(other)) ++bad;
                VMemTempFree(other.p);
            }
        }
    });
    for (const Buffer& b : pile.TakeAll()) {
        if (!Intact(b)) ++bad;
        VMemTempFree(b.p);
    }
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(failed.load(), 0);
#if !VANTOR_SYSTEM_HEAP
    const VMemTemp& temp = VMemGlobalManager()->Temp();
    // Regions no thread owns any more hold nothing: every buffer went back.
    for (uint32_t i = 0; i < kTempRegions; ++i) {
        const TEMPBLOCK* base = temp.Base(i);
        if (base && !temp.Owned(i)) {
            EXPECT_EQ(base->next, nullptr) << i;
        }
    }
#endif
}

// The process ends with buffers live in several regions: in threads that have ended, in one
// that still runs, and in the main thread's. The shut-down returns the regions once.
TEST(VMemTempThreadsDeathTest, ExitWithBuffersLiveInSeveralRegions) {
    VMEM_NEEDS_MANAGER(); // and the system heap's leak check would report the buffers
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (int i = 0; i < 3; ++i)
                std::thread([] { std::memset(VMemTempAlloc(5000), 1, 5000); }).join();
            std::atomic<bool> held{false};
            std::thread([&held] {
                std::memset(VMemTempAlloc(7000), 2, 7000);
                held = true;
                for (;;)
                    std::this_thread::sleep_for(std::chrono::seconds(1));
            }).detach();
            while (!held)
                std::this_thread::yield();
            std::memset(VMemTempAlloc(9000), 3, 9000);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

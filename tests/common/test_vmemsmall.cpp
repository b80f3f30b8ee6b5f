// The small-block pools on a manager of the test's own: pages, free lists, the collection
// step and its thresholds, the spin lock, and the manager's growable array.
#include "common/vmemoryman.h"
#include "include/vmemory.h"
#include "vmemtest.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace {

class SmallPools : public testing::Test {
protected:
    std::unique_ptr<VMemoryMan> man_ = std::make_unique<VMemoryMan>();
    VMemSmall& small_ = man_->Small();

    // Runs collection steps until the step for class k has run.
    void CollectClass(int k) {
        while (small_.Cursor() % kMemClasses != static_cast<uint32_t>(k))
            small_.GarbageCollect();
        small_.GarbageCollect();
    }
    std::vector<void*> AllocMany(int k, uint32_t n) {
        std::vector<void*> blocks(n);
        for (void*& p : blocks) {
            p = small_.Allocate(VMemClassDataSize(k));
            EXPECT_NE(p, nullptr);
        }
        return blocks;
    }
    std::set<void*> Pages(int k) const {
        std::set<void*> pages;
        for (uint32_t i = 0; i < small_.Pool(k).PageCount(); ++i)
            pages.insert(small_.Pool(k).Page(i).page);
        return pages;
    }
};

TEST(SizeClassTable, FollowsFromTheHeaderSize) {
    for (int k = 0; k < kMemClasses; ++k) {
        SCOPED_TRACE(k);
        const uint32_t block = 16 * (k + 1) + kMemHeaderSize;
        EXPECT_EQ(VMemClassBlockSize(k), block);
        EXPECT_EQ(VMemClassBlocksPerPage(k), 524288 / block);
        EXPECT_LT(524288 - VMemClassBlocksPerPage(k) * block, block); // spare bytes
    }
    EXPECT_EQ(VMemClassBlocksPerPage(0), 16384u); // 32-byte blocks fill the page exactly
    EXPECT_EQ(VMemClassBlocksPerPage(63), 504u);  // 1040-byte blocks, 128 spare bytes
}

TEST_F(SmallPools, ConstructionTakesNoPage) {
    for (int k = 0; k < kMemClasses; ++k) {
        EXPECT_EQ(small_.Pool(k).PageCount(), 0u);
        EXPECT_EQ(small_.TotalBlocks(k), 0u);
        EXPECT_EQ(small_.DataSize(k), VMemClassDataSize(k));
        EXPECT_EQ(small_.BlockSize(k), VMemClassBlockSize(k));
        EXPECT_EQ(small_.Pool(k).BlocksPerPage(), VMemClassBlocksPerPage(k));
    }
    EXPECT_FALSE(man_->Temp().Ready());
}

TEST_F(SmallPools, FirstAllocationObtainsOnePage) {
    for (int k : {0, 1, 3, 7, 15, 31, 63}) {
        SCOPED_TRACE(k);
        char* p = static_cast<char*>(small_.Allocate(VMemClassDataSize(k)));
        ASSERT_NE(p, nullptr);
        const uint32_t bpp = VMemClassBlocksPerPage(k);
        EXPECT_EQ(small_.Pool(k).PageCount(), 1u);
        EXPECT_EQ(small_.TotalBlocks(k), bpp);
        EXPECT_EQ(small_.FreeBlocks(k) + 1, bpp);
        // The first block sits at the page's start, right after its header.
        EXPECT_EQ(p - kMemHeaderSize, small_.Pool(k).Page(0).page);
        small_.Free(p);
        EXPECT_EQ(small_.FreeBlocks(k), bpp);
    }
}

TEST_F(SmallPools, BlocksOfAPageAreHandedOutInAddressOrder) {
    const int k = 5;
    char* a = static_cast<char*>(small_.Allocate(90));
    char* b = static_cast<char*>(small_.Allocate(96));
    EXPECT_EQ(b - a, static_cast<ptrdiff_t>(VMemClassBlockSize(k)));
}

// A page's blocks are carved off as they are needed: the order they come in is that of a page
// chained whole, with released blocks reused first, while the page stays mostly untouched.
TEST_F(SmallPools, BlocksAreCarvedInAddressOrderBelowTheReleasedOnes) {
    for (int k : {0, 5, 63}) {
        SCOPED_TRACE(k);
        const uintptr_t size = VMemClassBlockSize(k);
        const uint32_t n = 3 * 4096 / VMemClassBlockSize(k) + 3; // across several carvings
        std::vector<void*> blocks = AllocMany(k, n);
        const char* page = static_cast<const char*>(small_.Pool(k).Page(0).page);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(static_cast<char*>(blocks[i]), page + i * size + kMemHeaderSize);
        small_.Free(blocks[1]);
        small_.Free(blocks[n - 2]);
        EXPECT_EQ(small_.Allocate(VMemClassDataSize(k)), blocks[n - 2]);
        EXPECT_EQ(small_.Allocate(VMemClassDataSize(k)), blocks[1]);
        EXPECT_EQ(small_.Allocate(VMemClassDataSize(k)), page + n * size + kMemHeaderSize);
        EXPECT_EQ(small_.FreeBlocks(k), VMemClassBlocksPerPage(k) - n - 1);
        // The rest of the page was never written, so the system has not made it resident.
        unsigned char resident[kMemPageSize / 4096];
        ASSERT_EQ(mincore(const_cast<char*>(page), kMemPageSize, resident), 0);
        const auto touched = std::count_if(std::begin(resident), std::end(resident),
                                           [](unsigned char r) { return r & 1; });
        EXPECT_LE(touched, 5);
    }
}

TEST_F(SmallPools, CollectionCountsTheBlocksNeverCarved) {
    const int k = 63;
    const uint32_t bpp = VMemClassBlocksPerPage(k);
    // Seventeen pages, the last with three blocks carved.
    std::vector<void*> blocks = AllocMany(k, 16 * bpp + 3);
    for (void* p : blocks)
        small_.Free(p);
    CollectClass(k);
    EXPECT_EQ(small_.Pool(k).PageCount(), 5u);
    EXPECT_EQ(small_.FreeBlocks(k), 5 * bpp);
    // Every free block of the five pages is on the list, the never-carved ones too.
    std::vector<void*> again = AllocMany(k, 5 * bpp);
    EXPECT_EQ(small_.Pool(k).PageCount(), 5u);
    EXPECT_EQ(std::set<void*>(again.begin(), again.end()).size(), again.size());
    const std::set<void*> pages = Pages(k);
    for (void* p : again) {
        const char* header = static_cast<const char*>(p) - kMemHeaderSize;
        ASSERT_TRUE(std::any_of(pages.begin(), pages.end(), [header](void* page) {
            return header >= page && header < static_cast<char*>(page) + kMemPageSize;
        }));
    }
    for (void* p : again)
        small_.Free(p);
}

TEST_F(SmallPools, OneBlockMoreThanAPageObtainsASecondPage) {
    const int k = 63;
    const uint32_t bpp = VMemClassBlocksPerPage(k);
    std::vector<void*> blocks = AllocMany(k, bpp);
    EXPECT_EQ(small_.Pool(k).PageCount(), 1u);
    EXPECT_EQ(small_.FreeBlocks(k), 0u);
    blocks.push_back(small_.Allocate(1024));
    EXPECT_EQ(small_.Pool(k).PageCount(), 2u);
    EXPECT_EQ(small_.TotalBlocks(k), 2 * bpp);
    EXPECT_EQ(small_.FreeBlocks(k), bpp - 1);
    for (void* p : blocks)
        small_.Free(p);
    EXPECT_EQ(small_.FreeBlocks(k), 2 * bpp);
}

TEST_F(SmallPools, ReleasedBlocksComeBackLastInFirstOut) {
    void* a = small_.Allocate(48);
    void* b = small_.Allocate(48);
    small_.Free(a);
    small_.Free(b);
    EXPECT_EQ(small_.Allocate(48), b);
    EXPECT_EQ(small_.Allocate(48), a);
}

TEST_F(SmallPools, SecondReleaseLeavesTheFreeListAlone) {
    const int k = 2;
    void* a = small_.Allocate(48);
    void* b = small_.Allocate(48);
    small_.Free(a);
    small_.Free(b);
    const uint32_t free = small_.FreeBlocks(k);
    const uint32_t releases = small_.Pool(k).Releases();
    small_.Free(a);
    small_.Free(b);
    EXPECT_EQ(small_.FreeBlocks(k), free);
    EXPECT_EQ(small_.Pool(k).Releases(), releases);
    EXPECT_EQ(small_.FreeHead(k), VMemHeaderOf(b));
    EXPECT_EQ(small_.FreeHead(k)->next, VMemHeaderOf(a));
}

TEST_F(SmallPools, LargeBlocksPassThrough) {
    void* p = small_.Allocate(1025);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VMemHeaderOf(p)->state, MEM_LARGE);
    EXPECT_EQ(man_->Large().AllocCount(), 1u);
    small_.Free(p);
    EXPECT_EQ(man_->Large().FreeCount(), 1u);
    EXPECT_EQ(man_->Large().Allocate(UINT32_MAX - kMemHeaderSize + 1), nullptr);
}

TEST_F(SmallPools, HeadersOutsideTheThreeStatesAreIgnored) {
    void* p = small_.Allocate(64);
    MEMHEADER* header = VMemHeaderOf(p);
    const uint32_t free = small_.FreeBlocks(3);
    header->sizeClass = 64; // class out of range
    small_.Free(p);
    header->sizeClass = -1;
    small_.Free(p);
    header->sizeClass = 3;
    header->state = 0x1234;
    small_.Free(p);
    EXPECT_EQ(small_.FreeBlocks(3), free);
    header->state = MEM_SMALL_USED;
    small_.Free(p);
    EXPECT_EQ(small_.FreeBlocks(3), free + 1);
}

// The release path tests state and class as one word: it must agree with the field-by-field
// rule for every class value, beside states that differ from MEM_SMALL_USED in one bit.
TEST(MemHeader, SmallUsedTestMatchesTheFields) {
    for (const uint16_t state : {uint16_t{MEM_SMALL_USED}, uint16_t{MEM_SMALL_FREE},
                                 uint16_t{MEM_LARGE}, uint16_t{0x0000}, uint16_t{0x8100}}) {
        for (int c = INT16_MIN; c <= INT16_MAX; ++c) {
            MEMHEADER header{};
            header.state = state;
            header.sizeClass = static_cast<int16_t>(c);
            const bool expected = state == MEM_SMALL_USED && c >= 0 && c < kMemClasses;
            ASSERT_EQ(VMemIsSmallUsed(&header), expected) << "state " << state << " class " << c;
        }
    }
}

TEST(MemHeader, MarkSmallUsedWritesStateClassAndLink) {
    for (int k : {0, 1, 62, 63}) {
        MEMHEADER header;
        std::memset(&header, 0xA5, sizeof header);
        VMemMarkSmallUsed(&header, k);
        EXPECT_EQ(header.state, MEM_SMALL_USED);
        EXPECT_EQ(header.sizeClass, k);
        EXPECT_EQ(header.size, 0u);
        EXPECT_TRUE(VMemIsSmallUsed(&header));
    }
}

// The hot paths leave the class's word alone only while this holds, so it must end with the
// first thread started and stay ended.
TEST(VThreadIsSingle, EndsForGoodWithTheFirstThread) {
    std::thread([] { EXPECT_FALSE(VThreadIsSingle()); }).join();
    EXPECT_FALSE(VThreadIsSingle());
}

TEST_F(SmallPools, CollectingTwentyFreePagesReturnsTheFirstFifteen) {
    const int k = 63;
    const uint32_t bpp = VMemClassBlocksPerPage(k);
    std::vector<void*> blocks = AllocMany(k, 20 * bpp);
    ASSERT_EQ(small_.Pool(k).PageCount(), 20u);
    std::vector<void*> order;
    for (uint32_t i = 0; i < 20; ++i)
        order.push_back(small_.Pool(k).Page(i).page);
    for (void* p : blocks)
        small_.Free(p);
    CollectClass(k);
    EXPECT_EQ(small_.Pool(k).PageCount(), 5u);
    EXPECT_EQ(small_.TotalBlocks(k), 5 * bpp);
    EXPECT_EQ(small_.FreeBlocks(k), 5 * bpp);
    EXPECT_EQ(small_.Pool(k).Releases(), 0u);
    EXPECT_EQ(Pages(k), std::set<void*>(order.begin() + 15, order.end()));
    // Every remaining free block lies in a remaining page, and all of them can be had.
    std::vector<void*> again = AllocMany(k, 5 * bpp);
    EXPECT_EQ(small_.Pool(k).PageCount(), 5u);
    for (void* p : again)
        small_.Free(p);
}

TEST_F(SmallPools, APageWithOneBlockInUseIsNeverReturned) {
    const int k = 63;
    const uint32_t bpp = VMemClassBlocksPerPage(k);
    std::vector<void*> blocks = AllocMany(k, 20 * bpp);
    char* kept = static_cast<char*>(blocks[2 * bpp + 7]); // on the third page
    void* keptPage = small_.Pool(k).Page(2).page;
    std::memset(kept, 0x6C, 1024);
    for (void* p : blocks)
        if (p != kept) small_.Free(p);
    CollectClass(k);
    // Pages 0, 1 and 3..15 go; the page in use and the last four stay.
    EXPECT_EQ(small_.Pool(k).PageCount(), 5u);
    EXPECT_EQ(Pages(k).count(keptPage), 1u);
    EXPECT_EQ(small_.FreeBlocks(k), 5 * bpp - 1);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(kept[i], 0x6C);
    // The kept page's free blocks come first, in front of the untouched pages' blocks.
    const char* head = reinterpret_cast<const char*>(small_.FreeHead(k));
    EXPECT_GE(head, static_cast<char*>(keptPage));
    EXPECT_LT(head, static_cast<char*>(keptPage) + kMemPageSize);
    small_.Free(kept);
}

TEST_F(SmallPools, TooFewReleasesChangeNothing) {
    const int k = 63;
    const uint32_t bpp = VMemClassBlocksPerPage(k);
    std::vector<void*> blocks = AllocMany(k, 40 * bpp);
    // Half of every page free: a collection finds no free page but resets the counter.
    for (size_t i = 0; i < blocks.size(); i += 2)
        small_.Free(blocks[i]);
    CollectClass(k);
    ASSERT_EQ(small_.Pool(k).PageCount(), 40u);
    ASSERT_EQ(small_.Pool(k).Releases(), 0u);
    ASSERT_GE(small_.FreeBlocks(k), 15 * bpp);
    // Now wholly free pages, but only 999 releases since that collection.
    for (size_t i = 1; i < 2 * 999; i += 2)
        small_.Free(blocks[i]);
    const MEMHEADER* head = small_.FreeHead(k);
    const uint32_t cursor = small_.Cursor();
    CollectClass(k);
    EXPECT_EQ(small_.Cursor(), cursor + kMemClasses);
    EXPECT_EQ(small_.Pool(k).PageCount(), 40u);
    EXPECT_EQ(small_.Pool(k).Releases(), 999u);
    EXPECT_EQ(small_.FreeHead(k), head);
    // The thousandth release makes the next step collect.
    small_.Free(blocks[2 * 999 + 1]);
    CollectClass(k);
    EXPECT_LT(small_.Pool(k).PageCount(), 40u);
    EXPECT_EQ(small_.Pool(k).Releases(), 0u);
}

TEST_F(SmallPools, TooFewFreeBlocksChangeNothing) {
    const int k = 63;
    const uint32_t bpp = VMemClassBlocksPerPage(k);
    std::vector<void*> blocks = AllocMany(k, 15 * bpp);
    for (size_t i = 1; i < blocks.size(); ++i) // 15 pages' worth less one
        small_.Free(blocks[i]);
    ASSERT_EQ(small_.FreeBlocks(k), 15 * bpp - 1);
    const uint32_t cursor = small_.Cursor();
    CollectClass(k);
    EXPECT_EQ(small_.Cursor() - cursor, static_cast<uint32_t>(k + 1));
    EXPECT_EQ(small_.Pool(k).PageCount(), 15u);
    EXPECT_EQ(small_.Pool(k).Releases(), 15 * bpp - 1); // not reset
    small_.Free(blocks[0]);
    CollectClass(k);
    EXPECT_EQ(small_.Pool(k).PageCount(), 5u);
}

TEST_F(SmallPools, ExitShutDownKeepsOnlyClassesWithBlocksInUse) {
    void* inUse = small_.Allocate(64);
    small_.Free(small_.Allocate(96));
    ASSERT_EQ(small_.Pool(5).PageCount(), 1u);
    small_.ReleaseIdleClasses();
    EXPECT_EQ(small_.Pool(3).PageCount(), 1u); // a block in use: a library may still read it
    EXPECT_EQ(small_.TotalBlocks(3), VMemClassBlocksPerPage(3));
    EXPECT_EQ(small_.Pool(5).PageCount(), 0u);
    EXPECT_EQ(small_.TotalBlocks(5), 0u);
    EXPECT_EQ(small_.FreeBlocks(5), 0u);
    EXPECT_EQ(small_.FreeHead(5), nullptr);
    void* again = small_.Allocate(96); // an idle class starts over with a new page
    EXPECT_EQ(small_.Pool(5).PageCount(), 1u);
    small_.Free(again);
    small_.Free(inUse);
}

TEST_F(SmallPools, DestructionReturnsPagesWithBlocksInUse) {
    for (int k = 0; k < kMemClasses; ++k)
        ASSERT_NE(small_.Allocate(VMemClassDataSize(k)), nullptr);
    man_.reset(); // no leak reported by the sanitizer builds
}

TEST(VSpinLock, TwoThreadsAMillionIncrementsEach) {
    VSpinWord word{0};
    uint64_t counter = 0;
    auto work = [&] {
        for (int i = 0; i < 1000000; ++i) {
            VSpinLock(word);
            ++counter;
            VSpinUnlock(word);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2000000u);
    EXPECT_EQ(word.load(), 0);
}

TEST(VMemVector, GrowsByTheFixedRuleAndRemovesByMovingTheLast) {
    VMemVector<uint32_t> v;
    EXPECT_EQ(v.Capacity(), 0u);
    std::vector<uint32_t> capacities;
    for (uint32_t i = 0; i < 115; ++i) {
        ASSERT_TRUE(v.Append(i));
        if (capacities.empty() || capacities.back() != v.Capacity())
            capacities.push_back(v.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{24, 60, 114, 195}));
    for (uint32_t i = 0; i < 115; ++i)
        ASSERT_EQ(v[i], i);
    v.RemoveAtFast(3);
    EXPECT_EQ(v.Count(), 114u);
    EXPECT_EQ(v[3], 114u);
    v.RemoveAtFast(113); // the last one
    EXPECT_EQ(v.Count(), 113u);
    EXPECT_EQ(v[112], 112u);
}

// Eight threads allocate and release random sizes of every class (and some large blocks and
// arena pieces) while collection steps run; every block keeps the pattern written into it.
TEST(VMemStress, EightThreadsKeepEveryBlockIntact) {
    constexpr int kThreads = 8;
    constexpr int kSlots = 256;
    constexpr int kSteps = 40000;
    std::atomic<int> damaged{0};
    auto work = [&](int id) {
        struct Slot {
            unsigned char* p = nullptr;
            uint32_t size = 0;
            bool temp = false;
            unsigned char fill = 0;
        };
        std::vector<Slot> slots(kSlots);
        uint32_t seed = 0x9E3779B9u * (id + 1);
        auto next = [&] {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            return seed;
        };
        auto check = [&](const Slot& s) {
            for (uint32_t i = 0; i < s.size; ++i)
                if (s.p[i] != s.fill) return false;
            return true;
        };
        auto release = [&](Slot& s) {
            if (!check(s)) damaged.fetch_add(1);
            if (s.temp)
                VMemTempFree(s.p);
            else
                VMemFree(s.p);
            s.p = nullptr;
        };
        for (int step = 0; step < kSteps; ++step) {
            Slot& s = slots[next() % kSlots];
            if (s.p) release(s);
            const uint32_t r = next();
            s.size = r % 1100; // every class and a few large blocks
            s.temp = (r >> 20) % 64 == 0;
            s.fill = static_cast<unsigned char>(id * 31 + step);
            s.p = static_cast<unsigned char*>(s.temp ? VMemTempAlloc(s.size) : VMemAlloc(s.size));
            if (!s.p) {
                damaged.fetch_add(1);
                continue;
            }
            std::memset(s.p, s.fill, s.size);
            if (step % 8000 == 4000) {
                // A burst that leaves many wholly free pages in one class for the collector.
                std::vector<void*> burst(9000);
                for (void*& p : burst)
                    p = VMemAlloc(1000 - 16 * (id % 4));
                for (void* p : burst)
                    VMemFree(p);
            }
            if (step % 64 == 0) VMemGarbageCollect();
        }
        for (Slot& s : slots)
            if (s.p) release(s);
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id)
        threads.emplace_back(work, id);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(damaged.load(), 0);
}

} // namespace

// The thread caches of the process's memory manager, meant for the ThreadSanitizer build
// (label tsan): blocks cross threads in both directions with a content word checked before
// each release, threads end while their blocks live on, collection runs beside allocating
// threads, and the statistics stay exact once the threads are gone.
#include "common/vmemoryman.h"
#include "include/vmemory.h"
#include "vmemtest.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 16;

using Block = Stamped;

Block Make(uint32_t size) {
    Block b{static_cast<char*>(VMemAlloc(size)), size < 8 ? 8 : size};
    if (b.p) Stamp(b);
    return b;
}

// Blocks in use per class: total minus free, free counting every thread cache. An array, so
// that taking the figures allocates nothing.
using Counts = std::array<uint32_t, kMemClasses>;
Counts InUse() {
    Counts used{};
    for (int k = 0; k < kMemClasses; ++k) {
        uint32_t total = 0, free = 0;
        VMemGetSmallStats(k, nullptr, &total, &free);
        used[k] = total - free;
    }
    return used;
}

using Pile = LockedPile<Block>;

TEST(ThreadCaches, SixteenThreadsAllocateAndFreeAcrossThreads) {
    VMEM_NEEDS_MANAGER();
    const Counts before = InUse();
    std::atomic<int> bad{0}, failed{0};
    {
        Pile pile;
        RunThreads(kThreads, [&](int id) {
            uint32_t x = 0x2545F491u * uint32_t(id + 1);
            std::vector<Block> mine;
            for (int step = 0; step < 20000; ++step) {
                const uint32_t r = Next(x) % 100;
                Block b;
                if (r < 50 || mine.empty()) {
                    b = Make(Next(x) % 1025);
                    if (!b.p) {
                        ++failed;
                        continue;
                    }
                    mine.push_back(b);
                } else if (r < 70) { // to another thread
                    pile.Put(mine.back());
                    mine.pop_back();
                } else if (r < 85) { // from another thread
                    if (pile.Take(&b)) {
                        if (!Intact(b)) ++bad;
                        VMemFree(b.p);
                    }
                } else {
                    const size_t i = Next(x) % mine.size();
                    if (!Intact(mine[i])) ++bad;
                    VMemFree(mine[i].p);
                    mine[i] = mine.back();
                    mine.pop_back();
                }
            }
            for (const Block& b : mine) {
                if (!Intact(b)) ++bad;
                VMemFree(b.p);
            }
        });
        for (const Block& b : pile.TakeAll()) {
            if (!Intact(b)) ++bad;
            VMemFree(b.p);
        }
    }
    EXPECT_EQ(bad.load(), 0) << "a block changed under its owner";
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(InUse(), before) << "the statistics lost or gained blocks";
}

TEST(ThreadCaches, BlocksOutliveTheThreadsThatAllocatedThem) {
    VMEM_NEEDS_MANAGER();
    VMemSmall& small = VMemGlobalManager()->Small();
    const Counts before = InUse();
    Pile pile;
    // Each thread allocates, frees half of what it made (its cache fills and overflows), and
    // ends with the other half alive.
    RunThreads(8, [&](int id) {
        uint32_t x = 0x68E31DA4u * uint32_t(id + 1);
        std::vector<Block> mine;
        for (int i = 0; i < 4000; ++i)
            mine.push_back(Make(Next(x) % 1025));
        for (size_t i = 0; i < mine.size(); ++i) {
            if (i % 2) {
                VMemFree(mine[i].p);
            } else {
                pile.Put(mine[i]);
            }
        }
    });
    // The ended threads' caches are gone: only this thread's cache may hold blocks, listed or
    // in flight.
    for (int k = 0; k < kMemClasses; ++k) {
        uint32_t mine = t_memCache->classes[k].count.load();
        for (const auto& slot : t_memCache->pending)
            if (const MEMHEADER* b = slot.load())
                mine += VMemIsSmallUsed(b) && b->sizeClass == k;
        EXPECT_EQ(VMemCachedBlocks(&small, k), mine) << k;
    }
    int bad = 0;
    for (const Block& b : pile.TakeAll()) {
        if (!Intact(b)) ++bad;
        VMemFree(b.p);
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(InUse(), before);
}

// A release on a thread with a cache is tested some releases later; meanwhile the block
// already counts as free, a second release of it is still ignored, and a large block is not
// held back at all.
TEST(ThreadCaches, ReleasesInFlightCountAsFreeAndAreStillChecked) {
    VMEM_NEEDS_MANAGER();
    VMemoryMan& man = *VMemGlobalManager();
    const Counts before = InUse();
    std::thread([&] {
        VMemFree(VMemAlloc(16)); // binds this thread's cache
        const int k = 6;
        void* p = VMemAlloc(VMemClassDataSize(k));
        ASSERT_NE(p, nullptr);
        uint32_t total = 0, free = 0, freeAfter = 0;
        VMemGetSmallStats(k, nullptr, &total, &free);
        VMemFree(p);
        VMemGetSmallStats(k, nullptr, &total, &freeAfter);
        EXPECT_EQ(freeAfter, free + 1);
        VMemFree(p); // twice, while the first is still in flight
        VMemGetSmallStats(k, nullptr, &total, &freeAfter);
        EXPECT_EQ(freeAfter, free + 1);
        for (uint32_t i = 0; i < 4 * kMemPending; ++i)
            VMemFree(VMemAlloc(200)); // both come due
        void* a = VMemAlloc(VMemClassDataSize(k));
        void* b = VMemAlloc(VMemClassDataSize(k));
        EXPECT_NE(a, b);
        VMemFree(a);
        VMemFree(b);
        const uint32_t largeFrees = man.Large().FreeCount();
        VMemFree(VMemAlloc(5000));
        EXPECT_EQ(man.Large().FreeCount(), largeFrees + 1);
    }).join();
    EXPECT_EQ(InUse(), before); // what was in flight came due as the thread ended
}

TEST(ThreadCaches, CollectionBesideAllocatingThreadsKeepsCachedPages) {
    VMEM_NEEDS_MANAGER();
    VMemSmall& small = VMemGlobalManager()->Small();
    const int k = 62; // 1008 bytes, a class the test runner hardly uses
    const uint32_t size = VMemClassDataSize(k);
    const uint32_t bpp = VMemClassBlocksPerPage(k);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::mutex lock;
    std::condition_variable cv;
    int phase = 0; // 1: the holder has filled its cache; 2: collection is done

    // One thread fills 20 pages, frees everything (its cache keeps a few), and waits while
    // collection runs; others allocate and free the class meanwhile. They start once the
    // pages are free, so that their blocks in use leave some pages wholly free to collect.
    std::thread holder([&] {
        std::vector<Block> blocks;
        for (uint32_t i = 0; i < 20 * bpp; ++i)
            blocks.push_back(Make(size));
        for (const Block& b : blocks) {
            if (!Intact(b)) ++bad;
            VMemFree(b.p);
        }
        {
            std::unique_lock<std::mutex> g(lock);
            phase = 1;
            cv.notify_all();
            cv.wait(g, [&] { return phase == 2; });
        }
        // Every block in this thread's cache still lies in a page of the class.
        const VMemThreadCache::CLASSCACHE& cached = t_memCache->classes[k];
        int cachedBlocks = 0;
        for (const MEMHEADER* list : {cached.head, cached.spare.head})
            for (const MEMHEADER* block = list; block; block = block->next) {
                ++cachedBlocks;
                bool inPage = false;
                for (uint32_t i = 0; i < small.Pool(k).PageCount(); ++i) {
                    const char* page = static_cast<const char*>(small.Pool(k).Page(i).page);
                    const char* at = reinterpret_cast<const char*>(block);
                    inPage = inPage || (at >= page && at < page + kMemPageSize);
                }
                if (!inPage) ++bad;
            }
        if (cachedBlocks == 0) ++bad; // the test needs a cached block
        for (int i = 0; i < 100; ++i) {
            Block b = Make(size);
            if (!Intact(b)) ++bad;
            VMemFree(b.p);
        }
    });
    std::vector<std::thread> busy;
    for (int t = 0; t < 4; ++t)
        busy.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> g(lock);
                cv.wait(g, [&] { return phase >= 1; });
            }
            uint32_t x = 0x1B873593u * uint32_t(t + 1);
            std::vector<Block> mine;
            while (!stop.load()) {
                if (mine.size() < 200 && Next(x) % 2) {
                    mine.push_back(Make(Next(x) % 2 ? size : Next(x) % 1025));
                } else if (!mine.empty()) {
                    if (!Intact(mine.back())) ++bad;
                    VMemFree(mine.back().p);
                    mine.pop_back();
                }
            }
            for (const Block& b : mine)
                VMemFree(b.p);
        });
    {
        std::unique_lock<std::mutex> g(lock);
        cv.wait(g, [&] { return phase == 1; });
    }
    const uint32_t pagesBefore = small.Pool(k).PageCount();
    for (int i = 0; i < 4 * kMemClasses; ++i)
        VMemGarbageCollect();
    const uint32_t pagesAfter = small.Pool(k).PageCount();
    // The busy threads stop first: the holder reads the page list without the class lock.
    stop = true;
    for (std::thread& t : busy)
        t.join();
    {
        std::lock_guard<std::mutex> g(lock);
        phase = 2;
        cv.notify_all();
    }
    holder.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_LT(pagesAfter, pagesBefore) << "collection returned no page";
    EXPECT_GE(pagesAfter, kMemGcKeepPages);
}

TEST(ThreadCaches, ReallocAcrossClassesOnSeveralThreads) {
    VMEM_NEEDS_MANAGER();
    const Counts before = InUse();
    std::atomic<int> bad{0};
    Pile pile;
    RunThreads(8, [&](int id) {
        uint32_t x = 0x3C6EF372u * uint32_t(id + 1);
        for (int round = 0; round < 300; ++round) {
            // Grows one block from a small class through several others to a large block,
            // checking that each move kept the bytes, then passes it on or frees one passed.
            uint32_t size = 8 + Next(x) % 64;
            auto* p = static_cast<uint8_t*>(VMemAlloc(size));
            for (uint32_t i = 0; i < size; ++i)
                p[i] = uint8_t(i * 7 + id);
            while (size < 3000) {
                const uint32_t grown = size + 16 + Next(x) % 400;
                auto* q = static_cast<uint8_t*>(VMemRealloc(p, grown));
                if (!q) {
                    ++bad;
                    break;
                }
                for (uint32_t i = 0; i < size; ++i)
                    if (q[i] != uint8_t(i * 7 + id)) {
                        ++bad;
                        break;
                    }
                for (uint32_t i = size; i < grown; ++i)
                    q[i] = uint8_t(i * 7 + id);
                p = q;
                size = grown;
            }
            Block b{reinterpret_cast<char*>(p), size};
            Stamp(b);
            Block other;
            if (round % 2 && pile.Take(&other)) {
                if (!Intact(other)) ++bad;
                VMemFree(other.p);
            }
            pile.Put(b);
        }
    });
    for (const Block& b : pile.TakeAll()) {
        if (!Intact(b)) ++bad;
        VMemFree(b.p);
    }
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(InUse(), before);
}

} // namespace

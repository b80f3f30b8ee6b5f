// The memory manager under eight threads at once, meant for the ThreadSanitizer build (label
// tsan): blocks of every size class and large ones are allocated, filled, handed to other
// threads that check and free them, grown with VMemRealloc, and collection steps run in
// between; the temporary arena serves eight threads of mixed sizes. Each block keeps the
// pattern its owner wrote, so a block handed out twice shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "include/vmemory.h"
#include "vmemtest.h"

namespace {

constexpr int kThreads = 8;

struct Block {
    uint8_t* p;
    uint32_t size;
    uint8_t tag;
};

bool Intact(const Block& b) {
    for (uint32_t i = 0; i < b.size; i += 61)
        if (b.p[i] != uint8_t(b.tag + i)) return false;
    return b.size == 0 || b.p[b.size - 1] == uint8_t(b.tag + b.size - 1);
}

void Fill(const Block& b) {
    for (uint32_t i = 0; i < b.size; i += 61)
        b.p[i] = uint8_t(b.tag + i);
    if (b.size) b.p[b.size - 1] = uint8_t(b.tag + b.size - 1);
}

// Blocks on their way from one thread to another.
using Handoff = LockedPile<Block>;

} // namespace

TEST(ConcurrentMemory, AllocateHandOverFreeAndCollect) {
    Handoff handoff;
    std::atomic<int> bad{0};
    std::atomic<int> failed{0};
    auto work = [&](int id) {
        uint32_t x = 0x9E3779B9u * uint32_t(id + 1);
        std::vector<Block> mine;
        for (int step = 0; step < 6000; ++step) {
            const uint32_t r = Next(x);
            if (r % 100 < 55 || mine.empty()) {
                // Mostly small classes, now and then a large block.
                const uint32_t size = r % 50 == 0 ? 1025 + Next(x) % 40000 : Next(x) % 1025;
                Block b{static_cast<uint8_t*>(VMemAlloc(size)), size, uint8_t(r >> 8)};
                if (!b.p) {
                    ++failed;
                    continue;
                }
                Fill(b);
                mine.push_back(b);
            } else if (r % 100 < 75) {
                const size_t i = Next(x) % mine.size();
                handoff.Put(mine[i]);
                mine[i] = mine.back();
                mine.pop_back();
            } else if (r % 100 < 85) {
                Block b;
                if (handoff.Take(&b)) {
                    if (!Intact(b)) ++bad;
                    VMemFree(b.p);
                }
            } else if (r % 100 < 95) {
                const size_t i = Next(x) % mine.size();
                if (!Intact(mine[i])) ++bad;
                VMemFree(mine[i].p);
                mine[i] = mine.back();
                mine.pop_back();
            } else if (r % 100 < 99) {
                Block& b = mine[Next(x) % mine.size()];
                const uint32_t size = b.size + Next(x) % 700;
                uint8_t* q = static_cast<uint8_t*>(VMemRealloc(b.p, size));
                if (q) {
                    // The bytes the block had stay; the rest is filled anew.
                    if (b.size && (q[0] != b.tag || q[b.size - 1] != uint8_t(b.tag + b.size - 1)))
                        ++bad;
                    b.p = q;
                    b.size = size;
                    Fill(b);
                }
            } else {
                VMemGarbageCollect();
            }
        }
        for (const Block& b : mine) {
            if (!Intact(b)) ++bad;
            VMemFree(b.p);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, t);
    for (std::thread& t : threads)
        t.join();
    Block b;
    while (handoff.Take(&b)) {
        if (!Intact(b)) ++bad;
        VMemFree(b.p);
    }
    for (int i = 0; i < 64; ++i)
        VMemGarbageCollect();
    EXPECT_EQ(bad.load(), 0) << "a block changed under its owner";
    EXPECT_EQ(failed.load(), 0);
}

TEST(ConcurrentMemory, TemporaryArenaFromEightThreads) {
    std::atomic<int> bad{0};
    auto work = [&](int id) {
        uint32_t x = 0x85EBCA6Bu * uint32_t(id + 1);
        std::vector<Block> held;
        for (int step = 0; step < 3000; ++step) {
            const uint32_t r = Next(x);
            if (r % 3 != 0 || held.empty()) {
                // Pieces of the arena, and now and then one it cannot serve (over 20 MiB
                // altogether across the threads).
                const uint32_t size =
                    r % 200 == 0 ? (1u << 20) + Next(x) % (3u << 20) : 16 + Next(x) % 70000;
                Block b{static_cast<uint8_t*>(VMemTempAlloc(size)), size, uint8_t(r >> 5)};
                if (!b.p) continue;
                Fill(b);
                held.push_back(b);
                if (held.size() > 12) {
                    if (!Intact(held.front())) ++bad;
                    VMemTempFree(held.front().p);
                    held.erase(held.begin());
                }
            } else {
                const size_t i = Next(x) % held.size();
                if (!Intact(held[i])) ++bad;
                VMemTempFree(held[i].p);
                held.erase(held.begin() + long(i));
            }
        }
        for (const Block& b : held) {
            if (!Intact(b)) ++bad;
            VMemTempFree(b.p);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, t);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0) << "an arena piece changed under its owner";
}

// VMemThreadCache: one thread's front to the small-block pools of a process-wide VMemSmall.
// Per size class it keeps a short last-in first-out list of free blocks, linked through their
// headers like the class's own free list, refilled from and given back to that list in
// batches under the class's spin-lock word. The caches are slots of one static table, so a
// cache outlives any thread that dies without giving it back (its blocks stay parked, nothing
// dangles); a thread binds one on its first allocation and only that thread changes it. The
// table's lock covers binding and the statistics' reading of the counts, never a class lock.
#pragma once

#include "common/vmemheader.h"

#include <array>
#include <atomic>
#include <cstdint>

class VMemSmall;

// A thread keeps of each class at most two batches of blocks, kMemCacheBytes in all, so an
// idle thread holds at most kMemClasses * kMemCacheBytes.
constexpr uint32_t kMemCacheBytes = 16 * 1024;
constexpr uint32_t kMemCacheBatchMax = 128;
constexpr uint32_t kMemPending = 8; // releases a thread keeps in flight

// Blocks in one batch of class k: what a refill takes from the class and an overflow gives
// back to it at once.
constexpr uint32_t VMemCacheBatch(int k) {
    return kMemCacheBytes / 2 / VMemClassBlockSize(k) < kMemCacheBatchMax
               ? kMemCacheBytes / 2 / VMemClassBlockSize(k)
               : kMemCacheBatchMax;
}
constexpr std::array<uint32_t, kMemClasses> kMemCacheBatches = [] {
    std::array<uint32_t, kMemClasses> batches{};
    for (int k = 0; k < kMemClasses; ++k)
        batches[k] = VMemCacheBatch(k);
    return batches;
}();
static_assert(VMemCacheBatch(kMemClasses - 1) >= 1, "every class must move blocks in batches");

struct VMemThreadCache {
    // One class: the list handed out from and released to, and one full batch held back, so
    // that a thread going back and forth across a batch boundary does not reach the class
    // each time.
    struct CLASSCACHE {
        MEMHEADER* head = nullptr;      // newest block of the current list, null when it is empty
        MEMHEADER* tail = nullptr;      // its oldest block, while it has one
        uint32_t current = 0;           // blocks on the current list
        std::atomic<uint32_t> count{0}; // current + spare, read by the statistics
        MEMBATCH spare;

        // The newest block of the current list, unlinked; null when the list is empty.
        MEMHEADER* Pop() {
            MEMHEADER* const block = head;
            if (!block) return nullptr;
            head = block->next;
            --current;
            Count(-1);
            return block;
        }
        void Push(MEMHEADER* block) {
            if (current == 0) tail = block;
            block->next = head;
            head = block;
            ++current;
            Count(1);
        }
        // Only this thread writes the count: a plain read and a store, no atomic update.
        void Count(int32_t n) {
            count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
        }
    };
    CLASSCACHE classes[kMemClasses];
    VMemSmall* owner = nullptr; // the pools this cache fronts; null while the slot is free
    // Releases in flight: each block's header is fetched when it is released and tested when
    // kMemPending more have followed (or the thread ends), so that the load, often a miss,
    // does not hold the thread up. Only this thread changes them; the statistics read them.
    std::atomic<MEMHEADER*> pending[kMemPending] = {};
    uint32_t pendingNext = 0;

    // Puts `block` in flight; returns the oldest block in flight, now due, or null.
    MEMHEADER* Defer(MEMHEADER* block) {
        __builtin_prefetch(block, 1);
        std::atomic<MEMHEADER*>& slot = pending[pendingNext];
        MEMHEADER* const due = slot.load(std::memory_order_relaxed);
        slot.store(block, std::memory_order_relaxed);
        pendingNext = (pendingNext + 1) % kMemPending;
        return due;
    }
};

constexpr uint32_t kMemCacheSlots = 256; // threads beyond these take the class locks

// This thread's cache: until it binds one (and again after its teardown) a shared record
// that fronts nothing, so the hot paths need no null test. Constant-initialised, so it can be
// read from the first allocation of the thread (before main, too) to the last.
extern constinit thread_local VMemThreadCache* t_memCache [[gnu::tls_model("initial-exec")]];

// Binds a free slot to `owner` as this thread's cache. False when every slot is taken.
bool VMemCacheBind(VMemSmall* owner);
// Frees this thread's slot, whose lists are already empty; the thread is unbound again.
void VMemCacheUnbind();
// Blocks of class k parked in the caches bound to `owner`, or in flight there, at the time of
// the call.
uint32_t VMemCachedBlocks(const VMemSmall* owner, int k);

// Small-block pools: 64 size classes of 16, 32, ..., 1024 bytes, each cut from 512 KiB pages
// (VMemPageAlloc) into blocks of data size + MEMHEADER. Allocation and release are a
// free-list pop and push under the class's spin-lock word (not taken while the process has one
// thread); freed blocks are reused last-in first-out. With thread caches enabled (the
// process's manager), each thread of a process that has several pops and pushes on its own
// cache (VMemThreadCache) and takes the class's word only to move a batch; cached blocks count
// as free in the statistics, and collection never returns their pages. GarbageCollect returns
// wholly free pages of one class per step. All calls may run on several threads; the
// statistics getters read without the class locks.
#pragma once

#include "common/vmemheader.h"
#include "common/vmemlarge.h"
#include "common/vmempages.h"
#include "common/vmemthreadcache.h"
#include "common/vmemvector.h"
#include "platform/vthread.h"

#include <atomic>
#include <cstdint>

constexpr uint32_t kMemBatchSlots = 64;   // batches a class holds apart from its free list
constexpr uint32_t kMemGcReleases = 1000; // releases before a class is worth collecting
constexpr uint32_t kMemGcFreePages = 15;  // free blocks (in pages' worth) to start collecting
constexpr uint32_t kMemGcKeepPages = 5;   // free blocks (in pages' worth) a collection keeps

// One page of a pool: the address of its memory as obtained from VMemPageAlloc.
struct POOLSLOT {
    void* page;
};

// One class's free list and counters.
struct SIZECLASS {
    MEMHEADER* freeHead = nullptr; // first free block, null when the list is empty
    uint32_t dataSize = 16;
    uint32_t blockSize = 16 + kMemHeaderSize;
    std::atomic<uint32_t> totalBlocks{0}; // blocks in all pages of the class
    std::atomic<uint32_t> freeBlocks{0};  // blocks on the free list
};

// The pages of one size class. A new page's blocks are carved off in address order only as
// they are needed, so a page becomes resident as far as its class has used it. Only the newest
// page can have blocks never carved: another page is obtained only when none are left.
class VMemPool {
public:
    VMemPool() = default;
    virtual ~VMemPool(); // returns every page to the system
    VMemPool(const VMemPool&) = delete;
    VMemPool& operator=(const VMemPool&) = delete;

    // Obtains a page, all of whose blocks are left to carve. False (nothing changed) when the
    // system or the page list cannot grow.
    bool AllocPage();
    // Links up to n blocks of the newest page that were never handed out, in address order,
    // the last link null; a batch of count 0 when none are left.
    MEMBATCH Carve(uint32_t n);
    uint32_t Uncarved() const { return static_cast<uint32_t>((carveEnd_ - carveNext_) / blockSize_); }
    void FreePage(uint32_t index); // returns the page; the last slot moves into its place
    void FreeAllPages();           // returns every page; the list is left empty

    uint32_t BlocksPerPage() const { return blocksPerPage_; }
    void SetBlocksPerPage(uint32_t n) { blocksPerPage_ = n; }
    uint32_t BlockSize() const { return blockSize_; }
    uint32_t DataSize() const { return dataSize_; }
    void SetDataSize(uint32_t n) { // also sets the block size: data + header
        dataSize_ = n;
        blockSize_ = n + kMemHeaderSize;
    }
    uint32_t Releases() const { return releases_.load(std::memory_order_relaxed); }
    void CountRelease() { CountReleases(1); }
    void CountReleases(uint32_t n) {
        releases_.store(releases_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    }
    void ResetReleases() { releases_.store(0, std::memory_order_relaxed); }
    uint32_t PageCount() const { return pages_.Count(); }
    const POOLSLOT& Page(uint32_t index) const { return pages_[index]; }

private:
    uint32_t blocksPerPage_ = 256;
    uint32_t blockSize_ = 16 + kMemHeaderSize;
    uint32_t dataSize_ = 16;
    std::atomic<uint32_t> releases_{0}; // since the last collection; changed under the lock
    char* carveNext_ = nullptr;         // the newest page's first block never carved
    char* carveEnd_ = nullptr;          // the end of its last whole block
    VMemVector<POOLSLOT> pages_;
};

class VMemSmall {
public:
    explicit VMemSmall(VMemLarge& large); // the 64 classes, no pages yet; large blocks to `large`
    virtual ~VMemSmall() = default;
    VMemSmall(const VMemSmall&) = delete;
    VMemSmall& operator=(const VMemSmall&) = delete;

    // Returns a block of the class that holds `size` (0 counts as 16), or null when a new
    // page cannot be had (the class is then unchanged). Above 1024 bytes: a large block.
    void* Allocate(uint32_t size);
    // Releases a small block or passes a large one on. Null, a block already free and any
    // header that is not one of ours are ignored.
    void Free(void* p);
    // One collection step on the class under the cursor; the cursor always advances.
    void GarbageCollect();
    // The shut-down at process exit: returns the pages of every class none of whose blocks is
    // in use. A class with a block in use keeps its pages, because that block may belong to a
    // shared library whose static destructors run later and still read it; the system takes
    // them back with the process.
    void ReleaseIdleClasses();
    // From now on each thread of a process with several fronts these pools with a cache of its
    // own. Only for pools that live as long as the process: a thread stays bound to them.
    void EnableThreadCaches() { threadCaches_ = true; }
    // Gives this thread's cached blocks back to their classes and unbinds the cache; the
    // thread's later calls take the class locks. Run as the thread's storage is torn down.
    void RetireThreadCache();

    uint32_t BlockSize(int k) const { return lines_[k].cls.blockSize; }
    uint32_t DataSize(int k) const { return lines_[k].cls.dataSize; }
    uint32_t TotalBlocks(int k) const {
        return lines_[k].cls.totalBlocks.load(std::memory_order_relaxed);
    }
    uint32_t FreeBlocks(int k) const; // on the class's free list and in every thread cache
    // For tests and diagnostics: read without the lock.
    const MEMHEADER* FreeHead(int k) const { return lines_[k].cls.freeHead; }
    const VMemPool& Pool(int k) const { return lines_[k].pool; }
    uint32_t Cursor() const { return cursor_.load(std::memory_order_relaxed); }

private:
    void* AllocateSlow(int k); // waits for the lock, obtains a page when the list is empty
    // Under class k's lock, the free list empty: fills it with the next blocks of the newest
    // page, the held batches or a new page. False when no page can be had.
    bool Restock(int k);
    void* AllocateLarge(uint32_t size);
    void Release(MEMHEADER* block);          // Free once the block is due
    void FreeSlow(MEMHEADER* block, int k);  // waits for the lock
    void FreeOther(MEMHEADER* block);        // a large block or not one of ours
    void Push(MEMHEADER* block, uint32_t k); // under the lock
    bool BindThreadCache();                  // true when this thread's cache now fronts us
    void* AllocateUnbound(int k);            // binds the cache, or takes the lock
    void* AllocateRefill(int k);             // the cache's current list of class k is empty
    void FreeUnbound(MEMHEADER* block, int k);
    void FreeOverflow(MEMHEADER* block, int k); // the current list holds a whole batch
    // Under class k's lock: a batch for `cache` (null head when no page can be had), one it
    // gave itself when there is one, and a batch it gives back.
    MEMBATCH TakeBatch(int k, const VMemThreadCache* cache);
    void GiveBatch(const MEMBATCH& batch, int k, const VMemThreadCache* cache);
    void UnbatchAll(int k); // links every held batch into the free list

    // Everything one allocation or release touches of its class shares one cache line (the
    // lock word, the free list and its counters, the pool's release counter), and no two
    // classes share a line.
    struct alignas(64) CLASSLINE {
        VSpinWord lock{0};
        SIZECLASS cls;
        VMemPool pool;
        // Batches the thread caches gave back, each one free block list counted in
        // cls.freeBlocks, so that a refill takes a batch without walking the list, and the
        // cache that gave each. Collection first links them into the free list.
        uint32_t batchCount = 0;
        MEMBATCH batches[kMemBatchSlots];
        const VMemThreadCache* givers[kMemBatchSlots];
    };

    CLASSLINE lines_[kMemClasses];
    VMemLarge& large_; // serves requests above kMemSmallMax and takes their releases
    bool threadCaches_ = false;
    std::atomic<uint32_t> cursor_{0};
};

// The hot path, inline so that the entry points compile to a list pop or push: on the
// thread's cache once the process has several threads and the cache fronts these pools,
// otherwise on the class's list between one spin-lock take and release (none while the process
// has one thread). It needs no saved registers: everything else (a contended lock, an empty
// list, a full cache, large blocks) is a tail call to an out-of-line function.
[[gnu::always_inline]] inline void* VMemSmall::Allocate(uint32_t size) {
    if (size > kMemSmallMax) [[unlikely]]
        return AllocateLarge(size);
    const uint32_t k = (size - (size != 0)) >> 4; // 0 counts as 16
    // With one thread in the process no other can take the word, so it is left alone: its
    // exchange, a full barrier, would only hold back the loads that follow.
    const bool locked = !VThreadIsSingle();
    if (locked) {
        VMemThreadCache& cache = *t_memCache;
        if (cache.owner == this) [[likely]] {
            VMemThreadCache::CLASSCACHE& cached = cache.classes[k];
            MEMHEADER* const block = cached.Pop();
            if (!block) [[unlikely]]
                return AllocateRefill(static_cast<int>(k));
            __builtin_prefetch(cached.head, 1);
            VMemMarkSmallUsed(block, static_cast<int>(k));
            return block + 1;
        }
        if (threadCaches_) return AllocateUnbound(static_cast<int>(k));
    }
    CLASSLINE& line = lines_[k];
    if (locked && !VSpinTryLock(line.lock)) [[unlikely]]
        return AllocateSlow(static_cast<int>(k));
    MEMHEADER* block = line.cls.freeHead;
    if (!block) [[unlikely]] {
        if (locked) VSpinUnlock(line.lock);
        return AllocateSlow(static_cast<int>(k));
    }
    MEMHEADER* const next = block->next;
    line.cls.freeHead = next;
    line.cls.freeBlocks.store(line.cls.freeBlocks.load(std::memory_order_relaxed) - 1,
                              std::memory_order_relaxed);
    if (locked) VSpinUnlock(line.lock);
    // The next allocation of the class reads the new head's link and writes its header: fetch
    // its line now rather than under the lock then.
    __builtin_prefetch(next, 1);
    // The block is this thread's alone now: its header is written outside the lock.
    VMemMarkSmallUsed(block, static_cast<int>(k));
    return block + 1;
}

[[gnu::always_inline]] inline void VMemSmall::Free(void* p) {
    if (!p) [[unlikely]]
        return;
    MEMHEADER* block = VMemHeaderOf(p);
    // On a thread with a cache a block of our pages is tested and listed only some releases
    // later (VMemThreadCache::Defer); anything else at once.
    if (!VThreadIsSingle()) {
        VMemThreadCache& cache = *t_memCache;
        if (cache.owner == this && VMemPagesHold(block)) [[likely]] {
            block = cache.Defer(block);
            if (!block) return;
        }
    }
    Release(block);
}

[[gnu::always_inline]] inline void VMemSmall::Release(MEMHEADER* block) {
    // State and class in one test: a small block in use of a class in 0..63.
    if (!VMemIsSmallUsed(block)) [[unlikely]]
        return FreeOther(block);
    // In 0..63 by the test above; the mask lets the compiler see it.
    const uint32_t k = static_cast<uint16_t>(block->sizeClass) & (kMemClasses - 1);
    block->state = MEM_SMALL_FREE;
    const bool locked = !VThreadIsSingle(); // as in Allocate
    if (locked) {
        VMemThreadCache& cache = *t_memCache;
        if (cache.owner == this) [[likely]] {
            VMemThreadCache::CLASSCACHE& cached = cache.classes[k];
            if (cached.current >= kMemCacheBatches[k]) [[unlikely]]
                return FreeOverflow(block, static_cast<int>(k));
            return cached.Push(block);
        }
        if (threadCaches_) return FreeUnbound(block, static_cast<int>(k));
    }
    if (locked && !VSpinTryLock(lines_[k].lock)) [[unlikely]]
        return FreeSlow(block, static_cast<int>(k));
    Push(block, k);
    if (locked) VSpinUnlock(lines_[k].lock);
}

inline void VMemSmall::Push(MEMHEADER* block, uint32_t k) {
    SIZECLASS& cls = lines_[k].cls;
    block->next = cls.freeHead;
    cls.freeHead = block;
    cls.freeBlocks.store(cls.freeBlocks.load(std::memory_order_relaxed) + 1,
                         std::memory_order_relaxed);
    lines_[k].pool.CountRelease();
}

#include "common/vmemsmall.h"

#include <cstdlib>

VMemPool::~VMemPool() {
    for (uint32_t i = 0; i < pages_.Count(); ++i)
        std::free(pages_[i].page);
}

void VMemPool::FreeAllPages() {
    while (pages_.Count() != 0)
        FreePage(pages_.Count() - 1);
}

MEMHEADER* VMemPool::AllocPage() {
    void* page = std::malloc(kMemPageSize);
    if (!page) return nullptr;
    ChainBlocks(page);
    if (!pages_.Append(POOLSLOT{page})) {
        std::free(page);
        return nullptr;
    }
    return static_cast<MEMHEADER*>(page);
}

void VMemPool::ChainBlocks(void* page) {
    char* block = static_cast<char*>(page);
    for (uint32_t i = 0; i + 1 < blocksPerPage_; ++i, block += blockSize_)
        reinterpret_cast<MEMHEADER*>(block)->next =
            reinterpret_cast<MEMHEADER*>(block + blockSize_);
    reinterpret_cast<MEMHEADER*>(block)->next = nullptr;
}

void VMemPool::FreePage(uint32_t index) {
    std::free(pages_[index].page);
    pages_.RemoveAtFast(index);
}

VMemSmall::VMemSmall(VMemLarge& large) : large_(large) {
    for (int k = 0; k < kMemClasses; ++k) {
        lines_[k].pool.SetBlocksPerPage(VMemClassBlocksPerPage(k));
        lines_[k].pool.SetDataSize(VMemClassDataSize(k));
        lines_[k].cls.dataSize = VMemClassDataSize(k);
        lines_[k].cls.blockSize = VMemClassBlockSize(k);
    }
}

namespace {
// Counters change only under the class's lock; atomics let the statistics read them unlocked.
inline void Add(std::atomic<uint32_t>& counter, uint32_t n) {
    counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}
inline void Sub(std::atomic<uint32_t>& counter, uint32_t n) {
    counter.store(counter.load(std::memory_order_relaxed) - n, std::memory_order_relaxed);
}
} // namespace

void* VMemSmall::AllocateSlow(int k) {
    SIZECLASS& cls = lines_[k].cls;
    VSpinLock(lines_[k].lock);
    if (!cls.freeHead) {
        MEMHEADER* page = lines_[k].pool.AllocPage();
        if (!page) {
            VSpinUnlock(lines_[k].lock);
            return nullptr;
        }
        cls.freeHead = page;
        Add(cls.totalBlocks, lines_[k].pool.BlocksPerPage());
        Add(cls.freeBlocks, lines_[k].pool.BlocksPerPage());
    }
    MEMHEADER* block = cls.freeHead;
    cls.freeHead = block->next;
    Sub(cls.freeBlocks, 1);
    VSpinUnlock(lines_[k].lock);
    block->state = MEM_SMALL_USED;
    block->sizeClass = static_cast<int16_t>(k);
    block->size = 0;
    return block + 1;
}

void* VMemSmall::AllocateLarge(uint32_t size) {
    return large_.Allocate(size);
}

void VMemSmall::FreeSlow(MEMHEADER* block, int k) {
    VSpinLock(lines_[k].lock);
    Push(block, k);
    VSpinUnlock(lines_[k].lock);
}

void VMemSmall::FreeOther(MEMHEADER* block) {
    if (block->state == MEM_LARGE) large_.Free(block + 1);
}

void VMemSmall::ReleaseIdleClasses() {
    for (int k = 0; k < kMemClasses; ++k) {
        CLASSLINE& line = lines_[k];
        VSpinLock(line.lock);
        if (line.cls.freeBlocks.load(std::memory_order_relaxed) ==
            line.cls.totalBlocks.load(std::memory_order_relaxed)) {
            line.pool.FreeAllPages();
            line.cls.freeHead = nullptr;
            line.cls.freeBlocks.store(0, std::memory_order_relaxed);
            line.cls.totalBlocks.store(0, std::memory_order_relaxed);
        }
        VSpinUnlock(line.lock);
    }
}

void VMemSmall::GarbageCollect() {
    const int k = static_cast<int>(cursor_.fetch_add(1, std::memory_order_relaxed) % kMemClasses);
    VMemPool& pool = lines_[k].pool;
    SIZECLASS& cls = lines_[k].cls;
    const uint32_t bpp = pool.BlocksPerPage();
    if (pool.Releases() < kMemGcReleases) return;
    if (cls.freeBlocks.load(std::memory_order_relaxed) < kMemGcFreePages * bpp) return;

    VSpinLock(lines_[k].lock);
    pool.ResetReleases();
    uint32_t remaining = cls.freeBlocks.load(std::memory_order_relaxed);
    const uint32_t pages = pool.PageCount();
    const uintptr_t span = uintptr_t{pool.BlockSize()} * bpp;
    MEMHEADER* kept = nullptr; // free blocks of the pages that stay, later pages first
    MEMHEADER* keptTail = nullptr;
    VMemVector<uint32_t> doomed;
    for (uint32_t i = 0; i < pages && remaining > kMemGcKeepPages * bpp; ++i) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(pool.Page(i).page);
        MEMHEADER* local = nullptr;
        MEMHEADER* localTail = nullptr;
        uint32_t count = 0;
        for (MEMHEADER** link = &cls.freeHead; *link;) {
            MEMHEADER* block = *link;
            if (reinterpret_cast<uintptr_t>(block) - start < span) {
                *link = block->next;
                block->next = local;
                if (!local) localTail = block;
                local = block;
                ++count;
            } else {
                link = &block->next;
            }
        }
        // A page whose index cannot be recorded stays, so its blocks are not lost.
        if (count == bpp && doomed.Append(i)) {
            remaining -= count;
        } else if (count) {
            localTail->next = kept;
            kept = local;
            if (!keptTail) keptTail = localTail;
        }
    }
    if (kept) {
        keptTail->next = cls.freeHead;
        cls.freeHead = kept;
    }
    for (uint32_t j = doomed.Count(); j-- > 0;) {
        pool.FreePage(doomed[j]);
        Sub(cls.totalBlocks, bpp);
        Sub(cls.freeBlocks, bpp);
    }
    VSpinUnlock(lines_[k].lock);
}

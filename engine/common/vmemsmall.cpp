#include "common/vmemsmall.h"

#include "common/vmempages.h"

VMemPool::~VMemPool() {
    for (uint32_t i = 0; i < pages_.Count(); ++i)
        VMemPageFree(pages_[i].page);
}

void VMemPool::FreeAllPages() {
    while (pages_.Count() != 0)
        FreePage(pages_.Count() - 1);
}

bool VMemPool::AllocPage() {
    void* page = VMemPageAlloc();
    if (!page) return false;
    if (!pages_.Append(POOLSLOT{page})) {
        VMemPageFree(page);
        return false;
    }
    carveNext_ = static_cast<char*>(page);
    carveEnd_ = carveNext_ + uintptr_t{blockSize_} * blocksPerPage_;
    return true;
}

MEMBATCH VMemPool::Carve(uint32_t n) {
    MEMBATCH batch;
    const uint32_t count = n < Uncarved() ? n : Uncarved();
    if (count == 0) return batch;
    batch.head = reinterpret_cast<MEMHEADER*>(carveNext_);
    for (uint32_t i = 0; i + 1 < count; ++i, carveNext_ += blockSize_)
        reinterpret_cast<MEMHEADER*>(carveNext_)->next =
            reinterpret_cast<MEMHEADER*>(carveNext_ + blockSize_);
    batch.tail = reinterpret_cast<MEMHEADER*>(carveNext_);
    batch.tail->next = nullptr;
    carveNext_ += blockSize_;
    batch.count = count;
    return batch;
}

void VMemPool::FreePage(uint32_t index) {
    char* const page = static_cast<char*>(pages_[index].page);
    if (carveNext_ >= page && carveNext_ <= page + kMemPageSize) carveNext_ = carveEnd_ = nullptr;
    VMemPageFree(page);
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

// Blocks carved a small page's worth at a time: the page becomes resident as it is used.
constexpr uint32_t CarveChunk(uint32_t blockSize) {
    return blockSize < 4096 ? 4096 / blockSize : 1;
}

bool VMemSmall::Restock(int k) {
    CLASSLINE& line = lines_[k];
    // Blocks never carved lie below everything released since, so they come first; the held
    // batches after them, as when the class has no blocks left of its own.
    if (line.pool.Uncarved() == 0 && line.batchCount != 0) UnbatchAll(k);
    if (line.cls.freeHead) return true;
    if (line.pool.Uncarved() == 0) {
        if (!line.pool.AllocPage()) return false;
        Add(line.cls.totalBlocks, line.pool.BlocksPerPage());
        Add(line.cls.freeBlocks, line.pool.BlocksPerPage());
    }
    line.cls.freeHead = line.pool.Carve(CarveChunk(line.pool.BlockSize())).head;
    return true;
}

void* VMemSmall::AllocateSlow(int k) {
    SIZECLASS& cls = lines_[k].cls;
    VSpinLock(lines_[k].lock);
    if (!cls.freeHead && !Restock(k)) {
        VSpinUnlock(lines_[k].lock);
        return nullptr;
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

uint32_t VMemSmall::FreeBlocks(int k) const {
    const uint32_t listed = lines_[k].cls.freeBlocks.load(std::memory_order_relaxed);
    return threadCaches_ ? listed + VMemCachedBlocks(this, k) : listed;
}

namespace {
constinit thread_local bool t_retired = false; // later calls of this thread take the locks

// Gives the thread's cache back when the thread's storage is torn down. Built (and its
// destruction registered) on the thread's first binding only, so the hot paths never check
// for it.
struct CacheRetirer {
    bool armed = false;
    ~CacheRetirer() {
        if (VMemSmall* owner = t_memCache->owner) owner->RetireThreadCache();
        t_retired = true;
    }
};
thread_local CacheRetirer t_retirer;
} // namespace

bool VMemSmall::BindThreadCache() {
    // Bound to other pools, or past its thread's teardown (a destructor running after ours
    // would never give the cache back).
    if (t_memCache->owner || t_retired) return false;
    if (!VMemCacheBind(this)) return false;
    t_retirer.armed = true;
    return true;
}

void* VMemSmall::AllocateUnbound(int k) {
    return BindThreadCache() ? AllocateRefill(k) : AllocateSlow(k);
}

void VMemSmall::FreeUnbound(MEMHEADER* block, int k) {
    if (!BindThreadCache()) return FreeSlow(block, k);
    t_memCache->classes[k].Push(block);
}

// The current list is empty: the held-back batch becomes current, or a batch comes from the
// class. The first block is handed out.
void* VMemSmall::AllocateRefill(int k) {
    VMemThreadCache::CLASSCACHE& cached = t_memCache->classes[k];
    MEMBATCH batch = cached.spare;
    if (batch.count != 0) {
        cached.spare = MEMBATCH{};
    } else {
        VSpinLock(lines_[k].lock);
        batch = TakeBatch(k, t_memCache);
        VSpinUnlock(lines_[k].lock);
        if (!batch.head) return nullptr;
        cached.Count(static_cast<int32_t>(batch.count));
    }
    cached.head = batch.head;
    cached.tail = batch.tail;
    cached.current = batch.count;
    MEMHEADER* const block = cached.Pop();
    VMemMarkSmallUsed(block, k);
    return block + 1;
}

// The current list holds a whole batch: it is held back, and the batch held back before (if
// any) goes to the class. The block starts a new current list.
void VMemSmall::FreeOverflow(MEMHEADER* block, int k) {
    VMemThreadCache::CLASSCACHE& cached = t_memCache->classes[k];
    const MEMBATCH full{cached.head, cached.tail, cached.current};
    if (cached.spare.count != 0) {
        cached.Count(-static_cast<int32_t>(cached.spare.count));
        VSpinLock(lines_[k].lock);
        GiveBatch(cached.spare, k, t_memCache);
        VSpinUnlock(lines_[k].lock);
    }
    cached.spare = full;
    cached.head = nullptr;
    cached.current = 0;
    cached.Push(block);
}

MEMBATCH VMemSmall::TakeBatch(int k, const VMemThreadCache* cache) {
    CLASSLINE& line = lines_[k];
    if (line.batchCount != 0) {
        // The thread's own blocks first: blocks that move between threads mix their lines,
        // and two threads writing one line slow each other down.
        uint32_t i = line.batchCount - 1;
        for (uint32_t j = i; j-- > 0 && line.givers[i] != cache;)
            if (line.givers[j] == cache) i = j;
        const MEMBATCH batch = line.batches[i];
        --line.batchCount;
        line.batches[i] = line.batches[line.batchCount];
        line.givers[i] = line.givers[line.batchCount];
        Sub(line.cls.freeBlocks, batch.count);
        return batch;
    }
    const uint32_t want = VMemCacheBatch(k);
    if (!line.cls.freeHead && line.pool.Uncarved() == 0) {
        if (!line.pool.AllocPage()) return MEMBATCH{};
        Add(line.cls.totalBlocks, line.pool.BlocksPerPage());
        Add(line.cls.freeBlocks, line.pool.BlocksPerPage());
    }
    MEMBATCH batch;
    if (line.cls.freeHead) {
        batch.head = batch.tail = line.cls.freeHead;
        batch.count = 1;
        for (; batch.count < want && batch.tail->next; ++batch.count)
            batch.tail = batch.tail->next;
        line.cls.freeHead = batch.tail->next;
        batch.tail->next = nullptr;
    }
    // The list runs on into the blocks never carved.
    if (batch.count < want) {
        const MEMBATCH carved = line.pool.Carve(want - batch.count);
        if (batch.count == 0) {
            batch = carved;
        } else if (carved.count != 0) {
            batch.tail->next = carved.head;
            batch.tail = carved.tail;
            batch.count += carved.count;
        }
    }
    Sub(line.cls.freeBlocks, batch.count);
    return batch;
}

void VMemSmall::GiveBatch(const MEMBATCH& batch, int k, const VMemThreadCache* cache) {
    CLASSLINE& line = lines_[k];
    if (line.batchCount < kMemBatchSlots) {
        line.givers[line.batchCount] = cache;
        line.batches[line.batchCount++] = batch;
    } else {
        batch.tail->next = line.cls.freeHead;
        line.cls.freeHead = batch.head;
    }
    Add(line.cls.freeBlocks, batch.count);
    line.pool.CountReleases(batch.count);
}

void VMemSmall::UnbatchAll(int k) {
    CLASSLINE& line = lines_[k];
    while (line.batchCount != 0) {
        const MEMBATCH& batch = line.batches[--line.batchCount];
        batch.tail->next = line.cls.freeHead;
        line.cls.freeHead = batch.head;
    }
}

void VMemSmall::RetireThreadCache() {
    VMemThreadCache& cache = *t_memCache;
    if (cache.owner != this) return;
    for (std::atomic<MEMHEADER*>& slot : cache.pending)
        if (MEMHEADER* block = slot.exchange(nullptr, std::memory_order_relaxed)) Release(block);
    for (int k = 0; k < kMemClasses; ++k) {
        VMemThreadCache::CLASSCACHE& cached = cache.classes[k];
        if (cached.count.load(std::memory_order_relaxed) == 0) continue;
        const MEMBATCH current{cached.head, cached.tail, cached.current};
        cached.count.store(0, std::memory_order_relaxed);
        VSpinLock(lines_[k].lock);
        if (current.count != 0) GiveBatch(current, k, nullptr);
        if (cached.spare.count != 0) GiveBatch(cached.spare, k, nullptr);
        VSpinUnlock(lines_[k].lock);
        cached.head = cached.tail = nullptr;
        cached.current = 0;
        cached.spare = MEMBATCH{};
    }
    VMemCacheUnbind();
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
            line.batchCount = 0;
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
    UnbatchAll(k);
    // The page walk sees every free block: those never carved join the end of the list.
    const MEMBATCH rest = pool.Carve(bpp);
    if (rest.count != 0) {
        MEMHEADER** link = &cls.freeHead;
        while (*link)
            link = &(*link)->next;
        *link = rest.head;
    }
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

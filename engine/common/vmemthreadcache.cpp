#include "common/vmemthreadcache.h"

#include "platform/vthread.h"

#include <algorithm>

namespace {
// Constant-initialised: threads may bind before any static constructor has run. Slots at and
// above g_used have never been bound.
constinit VMemThreadCache g_unbound;
constinit VMemThreadCache g_slots[kMemCacheSlots];
constinit uint32_t g_used = 0;
constinit VSpinWord g_slotLock{0};
} // namespace

constinit thread_local VMemThreadCache* t_memCache = &g_unbound;

bool VMemCacheBind(VMemSmall* owner) {
    VMemThreadCache* slot = nullptr;
    VSpinLock(g_slotLock);
    for (uint32_t i = 0; i < g_used && !slot; ++i)
        if (!g_slots[i].owner) slot = &g_slots[i];
    if (!slot && g_used < kMemCacheSlots) slot = &g_slots[g_used++];
    if (slot) slot->owner = owner;
    VSpinUnlock(g_slotLock);
    if (!slot) return false;
    t_memCache = slot;
    return true;
}

void VMemCacheUnbind() {
    VSpinLock(g_slotLock);
    t_memCache->owner = nullptr;
    VSpinUnlock(g_slotLock);
    t_memCache = &g_unbound;
}

uint32_t VMemCachedBlocks(const VMemSmall* owner, int k) {
    uint32_t blocks = 0;
    VSpinLock(g_slotLock);
    // A block in flight counts once its header says it is a block of class k in use; the test
    // at its due time will find the same.
    const uint32_t inUse = MEM_SMALL_USED | uint32_t{static_cast<uint16_t>(k)} << 16;
    for (uint32_t i = 0; i < g_used; ++i) {
        if (g_slots[i].owner != owner) continue;
        blocks += g_slots[i].classes[k].count.load(std::memory_order_relaxed);
        // A block released twice is in flight twice but will be listed once.
        const MEMHEADER* seen[kMemPending];
        uint32_t seenCount = 0;
        for (const std::atomic<MEMHEADER*>& slot : g_slots[i].pending) {
            const MEMHEADER* block = slot.load(std::memory_order_relaxed);
            if (!block || std::find(seen, seen + seenCount, block) != seen + seenCount) continue;
            seen[seenCount++] = block;
            if (__atomic_load_n(reinterpret_cast<const uint32_t*>(block), __ATOMIC_RELAXED) ==
                inUse)
                ++blocks;
        }
    }
    VSpinUnlock(g_slotLock);
    return blocks;
}

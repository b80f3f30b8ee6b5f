#include "common/vmemthreadcache.h"

#include "platform/vthread.h"

constinit thread_local VMemThreadCache t_memCache;

namespace {
// The bound caches of every thread. Constant-initialised: threads may bind before any static
// constructor has run.
constinit VSpinWord g_registryLock{0};
constinit VMemThreadCache* g_registry = nullptr;
} // namespace

void VMemCacheRegister(VMemThreadCache& cache) {
    VSpinLock(g_registryLock);
    cache.prev = nullptr;
    cache.next = g_registry;
    if (g_registry) g_registry->prev = &cache;
    g_registry = &cache;
    VSpinUnlock(g_registryLock);
}

void VMemCacheUnregister(VMemThreadCache& cache) {
    VSpinLock(g_registryLock);
    if (cache.prev)
        cache.prev->next = cache.next;
    else
        g_registry = cache.next;
    if (cache.next) cache.next->prev = cache.prev;
    cache.prev = cache.next = nullptr;
    VSpinUnlock(g_registryLock);
}

uint32_t VMemCachedBlocks(const VMemSmall* owner, int k) {
    uint32_t blocks = 0;
    VSpinLock(g_registryLock);
    for (const VMemThreadCache* cache = g_registry; cache; cache = cache->next)
        if (cache->owner == owner)
            blocks += cache->classes[k].count.load(std::memory_order_relaxed);
    VSpinUnlock(g_registryLock);
    return blocks;
}

/*
 * Serves large requests from malloc, each with a header in front that leads Free back to the start
 * of the block.
 */
#include "common/vmemlarge.h"

#include "common/vmemheader.h"

#include <cstdlib>

void* VMemLarge::Allocate(uint32_t size) {
    // Keeps the sum from wrapping: 4294967280 + 16 would give 0.
    if (size > UINT32_MAX - kMemHeaderSize) return nullptr;
    const uint32_t total = size + kMemHeaderSize;
    MEMHEADER* block = static_cast<MEMHEADER*>(std::malloc(total));
    if (!block) return nullptr;
    block->state = MEM_LARGE;
    block->sizeClass = 0;
    block->size = total;
    allocs_.fetch_add(1, std::memory_order_relaxed);
    return block + 1;
}

void VMemLarge::Free(void* p) {
    if (!p) return;
    frees_.fetch_add(1, std::memory_order_relaxed);
    std::free(VMemHeaderOf(p));
}

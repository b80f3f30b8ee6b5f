// VMemLarge: blocks above the small-block limit, each one system-heap block of the requested
// size plus a MEMHEADER (state MEM_LARGE, total size in the header). It keeps no list of its
// blocks and relies on the system heap's own thread safety.
#pragma once

#include <atomic>
#include <cstdint>

class VMemLarge {
public:
    VMemLarge() = default;
    virtual ~VMemLarge() = default;
    VMemLarge(const VMemLarge&) = delete;
    VMemLarge& operator=(const VMemLarge&) = delete;

    // Returns a block of `size` usable bytes, or null when the system heap has none or when
    // size plus the header does not fit in 32 bits.
    void* Allocate(uint32_t size);
    void Free(void* p); // null is ignored

    // Blocks handed out and taken back since construction (statistics only).
    uint32_t AllocCount() const { return allocs_.load(std::memory_order_relaxed); }
    uint32_t FreeCount() const { return frees_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> allocs_{0};
    std::atomic<uint32_t> frees_{0};
};

// MEMHEADER: the 16 bytes in front of every small and large block of the memory manager, and
// the geometry of the 64 size classes. The caller's address is the header's address + 16, so
// with 16-byte aligned pages, block sizes and system-heap blocks every address handed out is
// 16-byte aligned.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

enum : uint16_t {
    MEM_SMALL_USED = 0x100, // small block in use
    MEM_SMALL_FREE = 0x101, // small block on its size class's free list
    MEM_LARGE = 0x200,      // large block from the system heap
};

struct MEMHEADER {
    uint16_t state;    // one of the MEM_ values; anything else is memory the manager does not own
    int16_t sizeClass; // small blocks: 0..63; large blocks: 0
    uint32_t unused;
    union {
        MEMHEADER* next; // small block on a free list: the next free block, null at the end
        uintptr_t size;  // small block in use: 0; large block: requested size + header size
    };
};

constexpr uint32_t kMemHeaderSize = sizeof(MEMHEADER);

// A list of free blocks moved as one: head to tail through the links, the tail's link null.
struct MEMBATCH {
    MEMHEADER* head = nullptr;
    MEMHEADER* tail = nullptr;
    uint32_t count = 0; // 0: empty
};
static_assert(kMemHeaderSize == 16, "addresses handed out must stay 16-byte aligned");

constexpr int kMemClasses = 64;
constexpr uint32_t kMemSmallMax = 1024;    // largest request served by a size class
constexpr uint32_t kMemPageSize = 0x80000; // 524288 bytes per page

constexpr uint32_t VMemClassDataSize(int k) {
    return 16 * (k + 1);
}
constexpr uint32_t VMemClassBlockSize(int k) {
    return VMemClassDataSize(k) + kMemHeaderSize;
}
constexpr uint32_t VMemClassBlocksPerPage(int k) {
    return kMemPageSize / VMemClassBlockSize(k);
}

inline MEMHEADER* VMemHeaderOf(const void* p) {
    return reinterpret_cast<MEMHEADER*>(const_cast<void*>(p)) - 1;
}

// The hot paths read and write state and class as one little-endian word: state in the low
// half, class in the high half.
static_assert(std::endian::native == std::endian::little && offsetof(MEMHEADER, sizeClass) == 2);

// True for a small block in use whose class lies in 0..63 (a negative class has its top bit set).
inline bool VMemIsSmallUsed(const MEMHEADER* block) {
    uint32_t word;
    std::memcpy(&word, block, sizeof word);
    return (word & 0xFFC0FFFFu) == MEM_SMALL_USED;
}

// Writes the header of a small block handed out: in use, class k, link 0.
inline void VMemMarkSmallUsed(MEMHEADER* block, int k) {
    const uint64_t word = MEM_SMALL_USED | uint64_t{static_cast<uint16_t>(k)} << 16;
    std::memcpy(block, &word, sizeof word);
    block->size = 0;
}

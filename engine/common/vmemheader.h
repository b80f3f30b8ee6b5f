// MEMHEADER: the 16 bytes in front of every small and large block of the memory manager. The
// caller's address is the header's address + 16, so with 16-byte aligned pages, block sizes
// and system-heap blocks every address handed out is 16-byte aligned.
#pragma once

#include <cstdint>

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
static_assert(kMemHeaderSize == 16, "addresses handed out must stay 16-byte aligned");

inline MEMHEADER* VMemHeaderOf(const void* p) {
    return reinterpret_cast<MEMHEADER*>(const_cast<void*>(p)) - 1;
}

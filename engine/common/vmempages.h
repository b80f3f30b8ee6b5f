// The pages of the small-block pools: 512 KiB each, cut from 64 MiB regions of address space
// obtained from the system. A page's memory becomes resident only as its blocks are first
// touched, and a returned page gives its memory back at once; its addresses are kept for the
// next page asked for. Successive pages start 4 KiB further apart than their size, so that the
// first blocks of different classes, the ones in use most, do not all compete for the same
// sets of the processor's caches. A process whose pages fit in one region stays on small pages,
// which keep its resident memory close to what it uses. Once it needs a second region, both
// regions and all that follow are moved onto large pages: data spread over many pages then
// needs few address translations, and the unused part of the pages, resident as well, is
// small beside what is in use. The regions are slices of one range of address space taken
// on first use (kMemReserveBytes, not counted against the system's memory until touched; under
// a limit on the process's address space a sixteenth of it, or none below one region), so that a
// single comparison tells whether an address lies in a page; regions beyond it, or when the
// system refuses the range, are mapped one by one, smaller ones (down to 2 MiB) when the system
// refuses a whole region. Every call may run on any thread.
#pragma once

#include "common/vmemheader.h"

#include <cstdint>

constexpr uint32_t kMemPageStride = kMemPageSize + 4096; // from one page to the next
constexpr uint32_t kMemRegionBytes = 64u << 20;          // address space mapped at once
constexpr uint32_t kMemPagesPerRegion = kMemRegionBytes / kMemPageStride; // 127
constexpr uint64_t kMemReserveBytes = uint64_t{8} << 30; // 128 regions, without a limit

// The range the regions are cut from; empty until the first page is obtained.
extern constinit uintptr_t g_memPagesBase;
extern constinit uintptr_t g_memPagesBytes;

// True when p lies in the reserved range, that is in a page of ours (or in one returned).
inline bool VMemPagesHold(const void* p) {
    const uintptr_t bytes = __atomic_load_n(&g_memPagesBytes, __ATOMIC_ACQUIRE); // a plain load
    return reinterpret_cast<uintptr_t>(p) - __atomic_load_n(&g_memPagesBase, __ATOMIC_RELAXED) <
           bytes;
}

// A page of kMemPageSize bytes, aligned to 4 KiB and reading as zero, or null when the system
// refuses.
void* VMemPageAlloc();
// Returns a page of VMemPageAlloc; its contents are lost.
void VMemPageFree(void* page);

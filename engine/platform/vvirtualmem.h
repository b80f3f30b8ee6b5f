// Address space straight from the operating system, for allocators that cut it up themselves.
// Every call may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kVirtualHugePage = size_t{2} << 20; // the system's large-page size

// Reserves `bytes` (a multiple of kVirtualHugePage) of zeroed memory, aligned to
// kVirtualHugePage; memory becomes resident page by page as it is first touched. With `commit`
// the system counts the whole range against its memory at once, so the call fails rather than
// a later touch; without, only the address space is taken. Null when the system refuses.
void* VVirtualAlloc(size_t bytes, bool commit);
// Returns a range of VVirtualAlloc (`bytes` as asked there) to the system.
void VVirtualFree(void* p, size_t bytes);
// Asks the system to back the large pages that lie wholly inside the range with large pages
// when they are first touched: fewer address translations for data spread over it, but a
// large page is resident as a whole.
void VVirtualAdviseHuge(void* p, size_t bytes);
// Moves the range's memory onto large pages now, as VVirtualAdviseHuge does for memory not yet
// touched; the whole range is resident from then on. Nothing happens where the system cannot.
void VVirtualCollapse(void* p, size_t bytes);
// Gives the range's memory back to the system; the addresses stay usable and read as zero.
void VVirtualDiscard(void* p, size_t bytes);
// The most address space the process may map in all (its limit, as `ulimit -v` sets it), or
// UINT64_MAX when there is none.
uint64_t VVirtualLimit();

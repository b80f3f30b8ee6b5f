// Vantor memory manager: the allocation entry points of the engine and the program.
// Blocks of at most 1024 bytes come from 64 size classes in 512 KiB pages, larger ones
// from the system heap, short-lived buffers from a 20 MiB first-fit arena. Every address
// handed out is 16-byte aligned. Nothing throws: a failed allocation is null. Sizes are
// 32-bit: a request that does not fit with its header or alignment slack is null.
// A block is released by the family that allocated it. All entry points may run on
// several threads at once; once the process has several, each thread keeps up to 32 KiB of
// free blocks per size class in a cache of its own, and takes its short-lived buffers from a
// 20 MiB region of its own (15 at most; further threads share one), both given back when it
// ends. Built with
// VANTOR_SYSTEM_HEAP, every entry point goes straight to malloc/free (the statistics are then
// empty) so that sanitizers see each block.
#pragma once

#include <cstdint>

// Returns a block of at least `size` bytes (0 gives a 16-byte block), or null when memory
// cannot be had.
void* VMemAlloc(uint32_t size);
// Releases a block of VMemAlloc. Null, a small block already released and memory the
// manager does not own are ignored; after the manager's shut-down at exit it does nothing.
void VMemFree(void* p);
// Size 0 with p not null: releases p, returns null. p null: VMemAlloc(size). A size that p
// already holds returns p (blocks never shrink). Otherwise a new block holding p's bytes, p
// released; null on failure, p then stays valid and unchanged. After the manager's shut-down
// at exit a block's size is unknown: null for every p that is not null.
void* VMemRealloc(void* p, uint32_t size);
// Usable bytes: the class size of a small block, the requested size of a large one; 0 for
// null, a released small block and memory the manager does not own.
uint32_t VMemSize(const void* p);
// Returns a block of `size` bytes at a multiple of `align` (at least 16), or null when align
// is not a power of two or memory cannot be had. Release it with VMemFreeAligned only.
void* VMemAllocAligned(uint32_t size, uint32_t align);
void VMemFreeAligned(void* p); // null is ignored
void VMemGarbageCollect();     // one collection step: returns free pages of one size class
// Writes the memory log (five banner lines) to `path`; nothing when it cannot be opened.
void VMemDumpLog(const char* path);
// Block size including the header, blocks in all pages and free blocks of size class `cls`
// (0..63; other classes give zeros): those on the class's list and those parked in the threads'
// caches. Null out-pointers are skipped. Read without the class locks: exact while no other
// thread allocates.
void VMemGetSmallStats(int cls, uint32_t* blockSize, uint32_t* totalBlocks, uint32_t* freeBlocks);
// A piece of the temporary arena (the calling thread's region); sizes it cannot serve (0, above
// the region's size, no piece free) come from VMemAlloc. Null only when memory cannot be had.
// Release with VMemTempFree, on any thread, which also takes the VMemAlloc blocks.
void* VMemTempAlloc(uint32_t size);
void VMemTempFree(void* p);

// True once the global manager has been shut down at process exit (never in the system-heap
// build). Late releases are then ignored and allocations go to the system heap.
bool VMemIsShutDown();

// Vantor memory manager: the allocation entry points of the engine and the program.
// Blocks of at most 1024 bytes come from 64 size classes in 512 KiB pages, larger ones
// from the system heap, short-lived buffers from a 20 MiB first-fit arena. Every address
// handed out is 16-byte aligned. Nothing throws: a failed allocation is null.
// A block is released by the family that allocated it. All entry points may run on
// several threads at once.
#pragma once

#include <cstdint>

void* VMemAlloc(uint32_t size);                    // null when memory cannot be had
void VMemFree(void* p);                            // null and foreign blocks are ignored
void* VMemRealloc(void* p, uint32_t size);         // null on failure, p stays valid
uint32_t VMemSize(const void* p);                  // usable bytes, 0 for foreign memory
void* VMemAllocAligned(uint32_t size, uint32_t align);
void VMemFreeAligned(void* p);
void VMemGarbageCollect();                         // one collection step, one size class
void VMemDumpLog(const char* path);                // the memory log; nothing on failure
void VMemGetSmallStats(int cls, uint32_t* blockSize, uint32_t* totalBlocks,
                       uint32_t* freeBlocks);
void* VMemTempAlloc(uint32_t size);                // arena, falls back to VMemAlloc
void VMemTempFree(void* p);

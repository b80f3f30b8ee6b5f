// Placeholder until the memory manager lands: every entry point goes to the system heap.
#include "include/vmemory.h"

#include <cstdlib>
#include <malloc.h>

void* VMemAlloc(uint32_t size) { return std::malloc(size ? size : 16); }
void VMemFree(void* p) { std::free(p); }
void* VMemRealloc(void* p, uint32_t size) {
    if (p && size == 0) {
        std::free(p);
        return nullptr;
    }
    return std::realloc(p, size ? size : 16);
}
uint32_t VMemSize(const void* p) { return p ? malloc_usable_size(const_cast<void*>(p)) : 0; }
void* VMemAllocAligned(uint32_t size, uint32_t align) {
    return std::aligned_alloc(align < 16 ? 16 : align, (size + align - 1) / align * align);
}
void VMemFreeAligned(void* p) { std::free(p); }
void VMemGarbageCollect() {}
void VMemDumpLog(const char*) {}
void VMemGetSmallStats(int, uint32_t*, uint32_t*, uint32_t*) {}
void* VMemTempAlloc(uint32_t size) { return VMemAlloc(size); }
void VMemTempFree(void* p) { VMemFree(p); }

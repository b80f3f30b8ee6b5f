// Helpers shared by the memory manager's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#if VANTOR_SYSTEM_HEAP
#define VMEM_NEEDS_MANAGER() GTEST_SKIP() << "the system-heap build has no memory manager"
#else
#define VMEM_NEEDS_MANAGER() (void)0
#endif

inline bool IsAligned(const void* p, uintptr_t align) {
    return reinterpret_cast<uintptr_t>(p) % align == 0;
}

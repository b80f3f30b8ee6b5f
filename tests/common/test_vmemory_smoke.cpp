/*
 * Checks that one 100-byte block can be allocated and freed.
 */
#include "include/vmemory.h"

#include <gtest/gtest.h>

TEST(MemorySmoke, AllocFree) {
    void* p = VMemAlloc(100);
    ASSERT_NE(p, nullptr);
    VMemFree(p);
}

// The global entry points: size boundaries, resize rules, aligned blocks, the memory log and
// the failure hook.
#include "common/vmemheader.h"
#include "common/vmemsmall.h"
#include "include/vmemory.h"
#include "tests/common/vmemfail.h"
#include "vmemtest.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// One request with the block it must get; state and sizeClass are the values expected in the
// block's header.
struct SizeCase {
    uint32_t request;
    uint32_t usable; // VMemSize of the result
    uint16_t state;
    int16_t sizeClass;
};

// Small classes are 16 bytes apart: 100 rounds up to 112, which is class 112 / 16 - 1 = 6. A
// request of 0 is treated like 1. Class 63 ends at 1024, and from 1025 on a block is large and
// keeps its exact size.
const SizeCase kSizeCases[] = {
    {0, 16, MEM_SMALL_USED, 0},       {1, 16, MEM_SMALL_USED, 0},
    {16, 16, MEM_SMALL_USED, 0},      {17, 32, MEM_SMALL_USED, 1},
    {100, 112, MEM_SMALL_USED, 6},    {1008, 1008, MEM_SMALL_USED, 62},
    {1009, 1024, MEM_SMALL_USED, 63}, {1024, 1024, MEM_SMALL_USED, 63},
    {1025, 1025, MEM_LARGE, 0},       {100000, 100000, MEM_LARGE, 0},
};

TEST(VMemAlloc, SizeClassAndLargeBoundaries) {
    VMEM_NEEDS_MANAGER();
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.request);
        char* p = static_cast<char*>(VMemAlloc(c.request));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(IsAligned(p, 16));
        EXPECT_EQ(VMemSize(p), c.usable);
        // The header lies directly in front of the data, so one header back from the pointer is
        // the block's own.
        const MEMHEADER* header = reinterpret_cast<const MEMHEADER*>(p) - 1;
        EXPECT_EQ(header->state, c.state);
        EXPECT_EQ(header->sizeClass, c.sizeClass);
        // A large block records its size with the header included; a small one stores 0 there,
        // since its size follows from its class.
        if (c.state == MEM_LARGE)
            EXPECT_EQ(header->size, uintptr_t{c.request} + kMemHeaderSize);
        else
            EXPECT_EQ(header->size, 0u);
        // Fills all the usable bytes, not just the requested ones: a request for 17 may write 32.
        std::memset(p, 0xAB, VMemSize(p));
        VMemFree(p);
    }
}

TEST(VMemAlloc, EveryBlockIsUsableAndAligned) {
    // Steps of 13 reach every remainder modulo 16 and cross the small limit between 1014 and 1027.
    for (uint32_t size = 0; size <= 2100; size += 13) {
        SCOPED_TRACE(size);
        char* p = static_cast<char*>(VMemAlloc(size));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(IsAligned(p, 16));
        EXPECT_GE(VMemSize(p), size ? size : 16);
        std::memset(p, 0x5A, size);
        VMemFree(p);
    }
}

TEST(VMemAlloc, SizesThatOverflowWithTheHeaderFail) {
    VMEM_NEEDS_MANAGER();
    EXPECT_EQ(VMemAlloc(UINT32_MAX), nullptr);
    // The smallest request that overflows: adding the header gives exactly 2^32, which would wrap
    // to 0 in 32 bits.
    EXPECT_EQ(VMemAlloc(UINT32_MAX - kMemHeaderSize + 1), nullptr);
    // The same edge for aligned blocks, which need the alignment and 4 offset bytes on top of the
    // size.
    EXPECT_EQ(VMemAllocAligned(UINT32_MAX - 64 - 4 + 1, 64), nullptr);
}

TEST(VMemFree, NullAndForeignMemoryAreIgnored) {
    VMemFree(nullptr);
    VMemFreeAligned(nullptr);
    VMemTempFree(nullptr);
    EXPECT_EQ(VMemSize(nullptr), 0u);
#if !VANTOR_SYSTEM_HEAP
    alignas(16) unsigned char foreign[64] = {};
    // The pointer is 32 bytes into the array, so the header read in front of it stays inside. It
    // is all zeros, which is none of the block states.
    VMemFree(foreign + 32);
    EXPECT_EQ(VMemSize(foreign + 32), 0u);
    EXPECT_EQ(foreign[0], 0); // not written
#endif
}

TEST(VMemFree, SecondReleaseOfASmallBlockChangesNothing) {
    VMEM_NEEDS_MANAGER();
    const int k = 20;
    void* a = VMemAlloc(VMemClassDataSize(k));
    void* b = VMemAlloc(VMemClassDataSize(k));
    VMemFree(a);
    VMemFree(b);
    uint32_t block, total, freeBefore, freeAfter;
    VMemGetSmallStats(k, &block, &total, &freeBefore);
    // The free list is now b, then a. Linking a in again would put it on the list twice, and two
    // later allocations could get the same block.
    VMemFree(a);
    VMemGetSmallStats(k, &block, &total, &freeAfter);
    EXPECT_EQ(freeAfter, freeBefore);
    EXPECT_EQ(VMemAlloc(VMemClassDataSize(k)), b); // b is still the head
    EXPECT_EQ(VMemAlloc(VMemClassDataSize(k)), a);
    VMemFree(a);
    VMemFree(b);
}

TEST(VMemRealloc, Rules) {
    char* p = static_cast<char*>(VMemAlloc(40));
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < 40; ++i)
        p[i] = static_cast<char>(i);
    const uint32_t size = VMemSize(p);
    EXPECT_EQ(VMemRealloc(p, size), p);
    // A request that fits the present block returns it unchanged. From the pools, 40 bytes get a
    // 48-byte block, so growing up to 48 does not move it either.
    EXPECT_EQ(VMemRealloc(p, 1), p); // never shrinks
    EXPECT_EQ(VMemSize(p), size);

    char* q = static_cast<char*>(VMemRealloc(p, 5000));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_GE(VMemSize(q), 5000u);
    for (uint32_t i = 0; i < 40; ++i)
        ASSERT_EQ(q[i], static_cast<char>(i));
    // Size 0 on a block frees it, so null is not a failure here. With a null pointer the same size
    // allocates a minimal block, as the next call shows.
    EXPECT_EQ(VMemRealloc(q, 0), nullptr); // released

    void* r = VMemRealloc(nullptr, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_GE(VMemSize(r), 16u);
    VMemFree(r);
}

TEST(VMemRealloc, ZeroSizeOfSmallBlockReleasesIt) {
    VMEM_NEEDS_MANAGER();
    void* p = VMemAlloc(16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VMemRealloc(p, 0), nullptr);
    EXPECT_EQ(VMemSize(p), 0u); // on the free list now
    // Acts as a plain allocation of the smallest class, which hands out the block released last.
    EXPECT_EQ(VMemRealloc(nullptr, 0), p);
    VMemFree(p);
}

TEST(VMemRealloc, FailureLeavesTheBlockValid) {
    char* p = static_cast<char*>(VMemAlloc(64));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x33, 64);
    // Growing from 64 to 4096 needs a new block, and that allocation is the one made to fail. The
    // old block must keep its contents and still belongs to the caller, who has to free it.
    VMemFailNth(1);
    EXPECT_EQ(VMemRealloc(p, 4096), nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], 0x33);
    VMemFree(p);
}

struct AlignCase {
    uint32_t size;
    uint32_t align;
};

TEST(VMemAllocAligned, ResultIsAMultipleWithRoomForTheOffset) {
    const AlignCase cases[] = {{100, 64},  {0, 16}, {1, 32}, {1000, 128}, {5000, 256},
                               {64, 4096}, {3, 1},  {3, 8},  {17, 2},     {2000, 1024}};
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " at " << c.align);
        char* p = static_cast<char*>(VMemAllocAligned(c.size, c.align));
        ASSERT_NE(p, nullptr);
        // Alignments below 16 still give the 16 bytes that ordinary blocks have.
        EXPECT_TRUE(IsAligned(p, c.align < 16 ? 16 : c.align));
        uint32_t offset;
        // The 4 bytes in front of an aligned pointer hold its distance from the start of the
        // underlying block, so the distance is never less than 4.
        std::memcpy(&offset, p - 4, 4);
        EXPECT_GE(offset, 4u);
        char* raw = p - offset;
        EXPECT_LE(p + c.size, raw + VMemSize(raw)); // fits in the underlying block
        std::memset(p, 0x77, c.size);
        VMemFreeAligned(p);
    }
}

TEST(VMemAllocAligned, FreeReturnsTheUnderlyingBlock) {
    VMEM_NEEDS_MANAGER();
    char* p = static_cast<char*>(VMemAllocAligned(100, 64));
    ASSERT_NE(p, nullptr);
    uint32_t offset;
    std::memcpy(&offset, p - 4, 4);
    char* raw = p - offset;
    // 100 + 64 + 4 = 168 bytes are requested, and 167 / 16 = 10 is the class, with 176 usable
    // bytes.
    EXPECT_EQ(VMemSize(raw), VMemClassDataSize((100 + 64 + 4 - 1) / 16));
    VMemFreeAligned(p);
    EXPECT_EQ(VMemSize(raw), 0u);            // back on its free list
    EXPECT_EQ(VMemAlloc(100 + 64 + 4), raw); // and handed out first
    VMemFree(raw);
}

TEST(VMemAllocAligned, AlignmentThatIsNotAPowerOfTwoFails) {
    EXPECT_EQ(VMemAllocAligned(10, 0), nullptr);
    EXPECT_EQ(VMemAllocAligned(10, 24), nullptr);
    EXPECT_EQ(VMemAllocAligned(10, 100), nullptr);
}

TEST(VMemDumpLog, WritesTheFiveLines) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "vmemlog";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "mem.log").string();
    {
        std::ofstream old(path);
        // Old text longer than nothing must vanish: the dump replaces the file rather than
        // appending to it.
        old << "previous contents that must go\n";
    }
    VMemDumpLog(path.c_str());
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "////////////////////MemLog//////////////////////\n"
                          "\n"
                          "////////////////////MemLarge////////////////////\n"
                          "\n"
                          "////////////////////MemSmall////////////////////\n");
    std::filesystem::remove_all(dir);
}

TEST(VMemDumpLog, UnwritablePathDoesNothing) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "vmemnolog";
    std::filesystem::remove_all(dir);
    // The dump does not create missing directories and reports no error.
    VMemDumpLog((dir / "missing" / "mem.log").string().c_str());
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(VMemSmallStats, ClassesOutsideTheRangeGiveZeros) {
    // Starting at 1 shows that the call really writes zeros for a class it does not have.
    uint32_t block = 1, total = 1, free = 1;
    VMemGetSmallStats(64, &block, &total, &free);
    EXPECT_EQ(block + total + free, 0u);
    VMemGetSmallStats(-1, &block, &total, &free);
    EXPECT_EQ(block + total + free, 0u);
    VMemGetSmallStats(3, nullptr, nullptr, nullptr);
}

TEST(VMemSmallStats, BlockSizeIncludesTheHeader) {
    VMEM_NEEDS_MANAGER();
    // Steps of 9 include both the first class, 0, and the last, 63.
    for (int k = 0; k < kMemClasses; k += 9) {
        SCOPED_TRACE(k);
        void* p = VMemAlloc(VMemClassDataSize(k));
        uint32_t block, total, free;
        VMemGetSmallStats(k, &block, &total, &free);
        EXPECT_EQ(block, 16u * (k + 1) + 16);
        // Blocks are counted by whole pages, so the total is a multiple of a page's blocks and at
        // least one page's worth while p is held.
        EXPECT_GE(total, VMemClassBlocksPerPage(k));
        EXPECT_EQ(total % VMemClassBlocksPerPage(k), 0u);
        EXPECT_LT(free, total);
        VMemFree(p);
    }
}

TEST(VMemFailNth, FailsExactlyTheNthAllocation) {
    // Ordinary, temporary and aligned allocations share one countdown: a and b use up two, c is
    // the third and fails, and d succeeds because the hook fires once.
    VMemFailNth(3);
    EXPECT_EQ(VMemFailPending(), 3u);
    void* a = VMemAlloc(10);
    void* b = VMemTempAlloc(10);
    EXPECT_EQ(VMemFailPending(), 1u);
    void* c = VMemAlloc(2000);
    void* d = VMemAllocAligned(10, 64);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(VMemFailPending(), 0u);
    VMemFree(a);
    VMemTempFree(b);
    VMemFreeAligned(d);

    VMemFailNth(2);
    VMemFailNth(0); // switched off before it fires
    void* e = VMemAlloc(10);
    void* f = VMemAlloc(10);
    EXPECT_NE(e, nullptr);
    EXPECT_NE(f, nullptr);
    VMemFree(e);
    VMemFree(f);
}

TEST(VMemFailNth, TempFallbackCountsOnce) {
    // If the fallback counted twice, the first call would already reach the second count and fail.
    VMemFailNth(2);
    void* a = VMemTempAlloc(0); // served by the general allocator, one allocation
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(VMemFailPending(), 1u);
    EXPECT_EQ(VMemTempAlloc(0), nullptr);
    VMemTempFree(a);
}

} // namespace

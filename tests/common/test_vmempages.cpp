// The pools' page source: aligned zeroed pages, reuse of returned ones, and the move onto large
// pages once the process holds many, which must keep every page's contents.
#include "common/vmempages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

bool ReadsAsZero(const void* page) {
    const unsigned char* bytes = static_cast<const unsigned char*>(page);
    for (uint32_t i = 0; i < kMemPageSize; i += 512)
        if (bytes[i] != 0 || bytes[i + 511] != 0) return false;
    return true;
}

TEST(PageSource, PagesAreAlignedZeroedAndReused) {
    void* a = VMemPageAlloc();
    void* b = VMemPageAlloc();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4096, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4096, 0u);
    EXPECT_TRUE(ReadsAsZero(a));
    // One comparison tells our pages from other memory.
    EXPECT_TRUE(VMemPagesHold(a));
    EXPECT_TRUE(VMemPagesHold(static_cast<char*>(b) + kMemPageSize - 1));
    void* other = std::malloc(64);
    EXPECT_FALSE(VMemPagesHold(other));
    std::free(other);
    std::memset(a, 0x5A, kMemPageSize);
    VMemPageFree(a);
    void* again = VMemPageAlloc();
    EXPECT_EQ(again, a); // the returned page is the next one handed out, its contents gone
    EXPECT_TRUE(ReadsAsZero(again));
    VMemPageFree(again);
    VMemPageFree(b);
}

TEST(PageSource, MovingOntoLargePagesKeepsEveryPage) {
    // More pages than the first region holds: the move happens while these are in use.
    const uint32_t count = kMemPagesPerRegion + 8;
    std::vector<unsigned char*> pages;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char* page = static_cast<unsigned char*>(VMemPageAlloc());
        ASSERT_NE(page, nullptr);
        page[0] = static_cast<unsigned char>(i);
        page[kMemPageSize - 1] = static_cast<unsigned char>(i * 7);
        pages.push_back(page);
    }
    EXPECT_EQ(std::set<unsigned char*>(pages.begin(), pages.end()).size(), pages.size());
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(pages[i][0], static_cast<unsigned char>(i));
        ASSERT_EQ(pages[i][kMemPageSize - 1], static_cast<unsigned char>(i * 7));
        ASSERT_EQ(pages[i][kMemPageSize / 2], 0);
    }
    for (unsigned char* page : pages)
        VMemPageFree(page);
}

} // namespace

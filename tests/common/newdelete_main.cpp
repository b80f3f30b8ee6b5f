// The global new/delete family of vantor_new, in a program that also loads a shared library
// allocating from its static constructors and destructors (newdelete_lib.cpp).
#include "common/vmemheader.h"
#include "include/vmemory.h"
#include "tests/common/vmemfail.h"
#include "vmemtest.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

// Checks that the forms of new and delete reach the memory manager, by asking it for a block's
// size or header state before and after release. The function declared here lives in the shared
// library and hands over a block allocated before main() began. Where the system heap is built in,
// checks that read the manager's own records are left out.
void* NewDeleteLibEarlyBlock();

namespace {

// An alignment above the default for new makes the compiler choose the operators that take
// std::align_val_t.
struct alignas(64) Line {
    char bytes[64];
};
// The size is rounded up to a multiple of the alignment, so one Page takes 512 bytes and not 300.
struct alignas(256) Page {
    char bytes[300];
};

TEST(NewDelete, LibraryConstructorAllocatedFromTheManager) {
    const int* early = static_cast<const int*>(NewDeleteLibEarlyBlock());
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early[0], 42);
    EXPECT_TRUE(IsAligned(early, 16));
#if !VANTOR_SYSTEM_HEAP
    EXPECT_EQ(VMemHeaderOf(early)->state, MEM_SMALL_USED);
    EXPECT_EQ(VMemSize(early), 32u); // 20 bytes: class 1
#endif
}

TEST(NewDelete, PlainAndArrayFormsUseTheManager) {
    VMEM_NEEDS_MANAGER();
    int* one = new int(5);
    char* array = new char[1000];
    char* large = new char[5000];
    // Small blocks report their rounded size: 4 bytes become 16 and 1000 become 1008. The
    // 5000-byte block keeps its exact size.
    EXPECT_EQ(VMemSize(one), 16u);
    EXPECT_EQ(VMemSize(array), 1008u);
    EXPECT_EQ(VMemSize(large), 5000u);
    delete one;
    delete[] array;
    delete[] large;
    // Asked before anything else is allocated, since a later request could be given the same
    // block.
    EXPECT_EQ(VMemSize(one), 0u); // back on its free list
    // 100 characters and the closing zero are too long for the string's internal buffer; the 101
    // bytes round up to 112.
    std::string text(100, 'x');
    EXPECT_EQ(VMemSize(text.data()), 112u); // the C++ library allocates through it too
}

// Where the tests' new-expressions land, so that the compiler cannot leave them out.
void* volatile g_sink = nullptr;

TEST(NewDelete, ThrowingFormsThrowAndNothrowFormsGiveNull) {
    VMEM_NEEDS_MANAGER(); // the system-heap build keeps the C++ library's own operators
    VMemFailNth(1);
    EXPECT_THROW(g_sink = new int(1), std::bad_alloc);
    VMemFailNth(1);
    EXPECT_EQ(new (std::nothrow) char[10], nullptr);
    VMemFailNth(1);
    EXPECT_THROW(g_sink = new Line, std::bad_alloc);
    VMemFailNth(1);
    EXPECT_EQ(new (std::nothrow) Page[2], nullptr);
    VMemFailNth(1);
    EXPECT_THROW(std::vector<int>(100), std::bad_alloc); // what the containers rely on
    EXPECT_THROW((void)operator new (std::size_t{UINT32_MAX} + 1), std::bad_alloc);
    EXPECT_THROW((void)operator new[](16, std::align_val_t{std::size_t{1} << 33}), std::bad_alloc);
    EXPECT_EQ(operator new (std::size_t{UINT32_MAX} + 1, std::nothrow), nullptr);
    EXPECT_EQ(operator new (16, std::align_val_t{std::size_t{1} << 33}, std::nothrow), nullptr);
}

// The new handler runs for each failure of a throwing form, which then tries again.
int g_handlerCalls = 0;
void CountingHandler() {
    ++g_handlerCalls;
}

TEST(NewDelete, NewHandlerRunsBeforeTheRetry) {
    VMEM_NEEDS_MANAGER();
    g_handlerCalls = 0;
    std::set_new_handler(CountingHandler);
    VMemFailNth(1); // fails once: the retry after the handler succeeds
    int* one = new int(3);
    VMemFailNth(1);
    Line* line = new Line;
    VMemFailNth(1);
    char* none = new (std::nothrow) char[8]; // the nothrow forms do not call it
    std::set_new_handler(nullptr);
    EXPECT_EQ(g_handlerCalls, 2);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(*one, 3);
    EXPECT_NE(line, nullptr);
    EXPECT_EQ(none, nullptr);
    delete one;
    delete line;
}

TEST(NewDelete, AlignedFormsAreAlignedAndReleasedThroughTheAlignedEntry) {
    VMEM_NEEDS_MANAGER();
    Line* line = new Line;
    Page* pages = new Page[3];
    Line* nothrowLine = new (std::nothrow) Line;
    Page* nothrowPages = new (std::nothrow) Page[2];
    ASSERT_TRUE(line && pages && nothrowLine && nothrowPages);
    EXPECT_TRUE(IsAligned(line, 64));
    EXPECT_TRUE(IsAligned(pages, 256));
    EXPECT_TRUE(IsAligned(nothrowLine, 64));
    EXPECT_TRUE(IsAligned(nothrowPages, 256));
    std::memset(pages, 1, sizeof(Page) * 3);
    // Where the underlying block starts, kept as a number: it is looked at after the delete.
    uint32_t offset;
    const uintptr_t address = reinterpret_cast<uintptr_t>(line);
    // The four bytes before an aligned block hold its distance from the start of the underlying
    // block.
    std::memcpy(&offset, reinterpret_cast<const void*>(address - 4), 4);
    const volatile uintptr_t raw = address - offset;
    delete line;
#if !VANTOR_SYSTEM_HEAP
    EXPECT_EQ(VMemSize(reinterpret_cast<void*>(raw)), 0u); // the underlying block went back
#else
    (void)raw;
#endif
    delete[] pages;
    delete nothrowLine;
    delete[] nothrowPages;
}

TEST(NewDelete, EveryDeleteFormReleases) {
    void* p[12];
    for (void*& q : p)
        q = nullptr;
    // Called as functions, because the compiler may leave out the allocation of a new expression
    // but not of a direct call.
    p[0] = operator new(24);
    p[1] = operator new[](24);
    p[2] = operator new(24, std::nothrow);
    p[3] = operator new[](24, std::nothrow);
    p[4] = operator new(24);
    p[5] = operator new[](24);
    operator delete(p[0]);
    operator delete[](p[1]);
    operator delete(p[2], std::nothrow);
    operator delete[](p[3], std::nothrow);
    operator delete(p[4], 24);
    operator delete[](p[5], 24);
    const std::align_val_t a{128};
    p[6] = operator new(24, a);
    p[7] = operator new[](24, a);
    p[8] = operator new(24, a, std::nothrow);
    p[9] = operator new[](24, a, std::nothrow);
    p[10] = operator new(24, a);
    p[11] = operator new[](24, a);
    for (void* q : p)
        ASSERT_NE(q, nullptr);
    operator delete(p[6], a);
    operator delete[](p[7], a);
    operator delete(p[8], a, std::nothrow);
    operator delete[](p[9], a, std::nothrow);
    operator delete(p[10], 24, a);
    operator delete[](p[11], 24, a);
#if !VANTOR_SYSTEM_HEAP
    // Only the first six are looked up: an aligned pointer need not be the start of its underlying
    // block.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(VMemHeaderOf(p[i])->state, MEM_SMALL_FREE) << i;
#endif
    operator delete(nullptr);
    operator delete(nullptr, a);
}

TEST(NewDelete, ContainersWork) {
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i)
        words.push_back(std::string(static_cast<size_t>(i % 200), static_cast<char>('a' + i % 26)));
    size_t total = 0;
    for (const std::string& w : words)
        total += w.size();
    // Lengths run from 0 to 199, adding up to 19900, and 5000 words make 25 such rounds: 25 *
    // 19900 = 497500.
    EXPECT_EQ(total, 497500u);
}

} // namespace

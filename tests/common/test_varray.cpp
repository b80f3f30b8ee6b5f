// VArray and VPtrArray: growth by the fixed step, SetSize keeping or freeing the buffer,
// RemoveAt, and the out-of-memory path (reported on the debug output, array unchanged).
#include "include/varray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string g_debugText;
int CaptureDebug(const char* text) {
    g_debugText += text;
    return 0;
}

// Routes the debug output into g_debugText for one test.
class DebugCapture {
public:
    DebugCapture() : previous_(VSetDebugOutFunc(CaptureDebug)) { g_debugText.clear(); }
    ~DebugCapture() { VSetDebugOutFunc(previous_); }

private:
    VDebugOutFunc previous_;
};

struct NAMEBUFFER {
    char* buffer;
    uint32_t capacity;
    uint32_t used;
};

struct BIG {
    char bytes[1024];
};

TEST(VArray, DefaultAndStepConstruction) {
    VArray<int> plain;
    EXPECT_EQ(plain.GetSize(), 0);
    EXPECT_EQ(plain.GetMaxSize(), 0);
    EXPECT_EQ(plain.GetGrowBy(), 16);
    EXPECT_EQ(plain.GetData(), nullptr);

    VArray<void*, void*> packages(0, 100);
    EXPECT_EQ(packages.GetGrowBy(), 100);
    EXPECT_EQ(packages.GetData(), nullptr); // capacity 0 allocates nothing

    VArray<int> zeroStep(10, 0);
    EXPECT_EQ(zeroStep.GetGrowBy(), 16);
    EXPECT_EQ(zeroStep.GetMaxSize(), 10);
    EXPECT_EQ(zeroStep.GetSize(), 0);
}

TEST(VArray, AddGrowsByTheStep) {
    const struct {
        int32_t step;
        std::vector<int32_t> capacities; // after the 1st, step+1st, 2*step+1st Add
    } cases[] = {{100, {100, 200, 300}}, {0, {16, 32, 48}}, {1, {1, 2, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        VArray<int, int> array(0, c.step);
        const int32_t step = array.GetGrowBy();
        for (int32_t i = 0; i < 3 * step; ++i) {
            ASSERT_EQ(array.Add(i), i);
            if (i % step == 0) {
                EXPECT_EQ(array.GetMaxSize(), c.capacities[size_t(i / step)]) << i;
            }
        }
        for (int32_t i = 0; i < 3 * step; ++i)
            ASSERT_EQ(array[i], i);
    }
}

TEST(VArray, AddOfAnElementOfItsOwnSurvivesTheGrowth) {
    VArray<NAMEBUFFER, NAMEBUFFER&> array(0, 1);
    NAMEBUFFER first{nullptr, 7, 3};
    array.Add(first);
    array.Add(array[0]); // the buffer moves while the argument points into it
    EXPECT_EQ(array[1].capacity, 7u);
    EXPECT_EQ(array[1].used, 3u);
}

TEST(VArray, SetSizeZeroFreesAndKeepsTheNewStep) {
    VArray<int> array;
    array.Add(1);
    EXPECT_TRUE(array.SetSize(0, 40));
    EXPECT_EQ(array.GetData(), nullptr);
    EXPECT_EQ(array.GetMaxSize(), 0);
    EXPECT_EQ(array.GetGrowBy(), 40);
}

TEST(VArray, SetSizeSmallerKeepsTheCapacity) {
    VArray<int, int> array;
    for (int i = 0; i < 20; ++i)
        array.Add(i);
    int* buffer = array.GetData();
    EXPECT_TRUE(array.SetSize(3));
    EXPECT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array.GetMaxSize(), 32);
    array.Add(99);
    EXPECT_EQ(array.GetData(), buffer); // no allocation
    EXPECT_EQ(array[3], 99);
}

TEST(VArray, SetSizeLargerAllocatesExactlyAndKeepsTheElements) {
    VArray<int, int> array;
    for (int i = 0; i < 5; ++i)
        array.Add(i);
    EXPECT_TRUE(array.SetSize(50));
    EXPECT_EQ(array.GetSize(), 50);
    EXPECT_EQ(array.GetMaxSize(), 50);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(array[i], i);
}

TEST(VArray, RemoveAtMovesTheTailDown) {
    VArray<int, int> array;
    for (int i = 0; i < 10; ++i)
        array.Add(i);
    array.RemoveAt(2, 3);
    ASSERT_EQ(array.GetSize(), 7);
    const int expected[] = {0, 1, 5, 6, 7, 8, 9};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(array[i], expected[i]);
    EXPECT_EQ(array.GetMaxSize(), 16);
}

TEST(VArray, RemoveAllWithOrWithoutFreeing) {
    VArray<int, int> array;
    array.Add(1);
    array.RemoveAll(false);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetMaxSize(), 16);
    EXPECT_NE(array.GetData(), nullptr);
    array.RemoveAll(true);
    EXPECT_EQ(array.GetMaxSize(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
}

// Byte sizes past the allocator's 32 bits and counts past 31 bits fail as lack of memory
// does: reported, nothing allocated, the array unchanged.
// A negative size or count is refused: the size would go below 0 (and Add write before the
// buffer), the buffer shrink below the elements copied into it.
TEST(VArray, NegativeSizesAndCountsAreRefused) {
    DebugCapture capture;
    VArray<int> array(0, 4);
    for (int i = 0; i < 10; ++i)
        array.Add(i);
    const int* buffer = array.GetData();
    const int32_t capacity = array.GetMaxSize();
    EXPECT_FALSE(array.SetSize(-1));
    EXPECT_EQ(g_debugText, "<!> VArray::SetSize, Invalid size [-1]!\n");
    g_debugText.clear();
    EXPECT_FALSE(array.Allocate(-8));
    EXPECT_EQ(g_debugText, "<!> VArray::Allocate, Invalid count [-8]!\n");
    EXPECT_EQ(array.GetSize(), 10);
    EXPECT_EQ(array.GetMaxSize(), capacity);
    EXPECT_EQ(array.GetData(), buffer);
    EXPECT_EQ(array.Add(10), 10);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(array[i], i);
}

TEST(VArray, SizesThatDoNotFitFailAsOutOfMemory) {
    DebugCapture capture;
    VArray<BIG> array;
    EXPECT_TRUE(array.SetSize(2));
    BIG* buffer = array.GetData();

    EXPECT_FALSE(array.SetSize(5000000)); // 5 GB
    EXPECT_EQ(g_debugText, "<!> VArray::SetSize, Not enough memory!\n");
    EXPECT_EQ(array.GetSize(), 2);
    EXPECT_EQ(array.GetMaxSize(), 2);
    EXPECT_EQ(array.GetData(), buffer);

    g_debugText.clear();
    EXPECT_FALSE(array.Allocate(INT32_MAX)); // capacity past 31 bits
    EXPECT_EQ(g_debugText, "<!> VArray::Allocate, Not enough memory!\n");
    EXPECT_EQ(array.GetMaxSize(), 2);

    g_debugText.clear();
    VArray<BIG> huge(0, 4200000); // one step is past 4 GB
    BIG element{};
    EXPECT_EQ(huge.Add(element), -1);
    EXPECT_EQ(huge.GetSize(), 0);
    EXPECT_EQ(huge.GetData(), nullptr);
    EXPECT_EQ(g_debugText, "<!> VArray::Allocate, Not enough memory!\n");
}

struct ENTRY {
    int id;
};

TEST(VPtrArray, ForwardsWithTypedPointers) {
    ENTRY a{1}, b{2}, c{3};
    VPtrArray<ENTRY*> entries(0, 100);
    EXPECT_EQ(entries.Add(&a), 0);
    EXPECT_EQ(entries.Add(&b), 1);
    EXPECT_EQ(entries.Add(&c), 2);
    EXPECT_EQ(entries[1]->id, 2);
    entries[1] = nullptr; // a removed entry leaves a null slot
    EXPECT_EQ(static_cast<ENTRY*>(entries[1]), nullptr);
    entries.RemoveAt(1);
    ASSERT_EQ(entries.GetSize(), 2);
    ENTRY* last = entries.ElementAt(1);
    EXPECT_EQ(last, &c);
    const VPtrArray<ENTRY*>& view = entries;
    EXPECT_EQ(view[0], &a);
    entries.RemoveAll();
    EXPECT_EQ(entries.GetSize(), 0);
}

} // namespace

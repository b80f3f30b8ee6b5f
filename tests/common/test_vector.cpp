// VVector: the growth sequence 5, 10, 18, insert with and without growth, erase, the
// count-and-value construction and the assertion texts (checks forced on in this program).
#define VANTOR_VECTOR_CHECKS 1
#include "include/vector"

#include "failingnew.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Vector3 {
    float x, y, z;
};

std::vector<int> Contents(const VVector<int>& v) {
    return std::vector<int>(v.begin(), v.end());
}

// Values go in one at a time, so the capacity comes from the growth sequence: one to five values
// leave a capacity of 5, and an empty list leaves no buffer.
VVector<int> Make(std::initializer_list<int> values) {
    VVector<int> v;
    for (int value : values)
        v.push_back(value);
    return v;
}

TEST(VVector, EmptyHoldsNothing) {
    VVector<Vector3> v;
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.begin(), v.end());
}

TEST(VVector, GrowthSequence) {
    VVector<int> v;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(v.push_back(i));
        // A capacity is recorded only when it differs from the last one, so the list ends up with
        // one entry for each growth.
        if (capacities.empty() || capacities.back() != v.capacity())
            capacities.push_back(v.capacity());
    }
    // 5, then request + size / 2 + 2: 6 + 2 + 2, 11 + 5 + 2, 19 + 9 + 2, 31 + 15 + 2
    EXPECT_EQ(capacities, (std::vector<uint32_t>{5, 10, 18, 30, 48}));
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(v[i], i);
    EXPECT_EQ(v.end(), v.begin() + 40);
}

TEST(VVector, PushBackOfAnElementOfItsOwnSurvivesTheGrowth) {
    VVector<Vector3> v;
    // Five elements fill the first buffer exactly, so the next push_back must grow while its
    // argument still refers into the old storage. The value has to be read before that storage is
    // given up.
    for (int i = 0; i < 5; ++i)
        v.push_back({float(i), 0, 0});
    v.push_back(v[2]);
    EXPECT_EQ(v.capacity(), 10u);
    EXPECT_EQ(v[5].x, 2.0f);
}

TEST(VVector, Insert) {
    // Rows with spare room stay at 5. The full rows request 6 elements and get 6 + 5 / 2 + 2 = 10.
    const struct {
        const char* name;
        std::initializer_list<int> before;
        int at;
        std::vector<int> after;
        uint32_t capacity;
    } cases[] = {
        {"middle", {1, 3}, 1, {1, 2, 3}, 5},
        {"front", {1, 3}, 0, {2, 1, 3}, 5},
        {"end", {1, 3}, 2, {1, 3, 2}, 5},
        {"into empty", {}, 0, {2}, 5},
        {"front of full", {1, 3, 4, 5, 6}, 0, {2, 1, 3, 4, 5, 6}, 10},
        {"middle of full", {1, 3, 4, 5, 6}, 3, {1, 3, 4, 2, 5, 6}, 10},
        {"end of full", {1, 3, 4, 5, 6}, 5, {1, 3, 4, 5, 6, 2}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VVector<int> v = Make(c.before);
        const VVector<int>::iterator result = v.insert(v.begin() + c.at, 2);
        ASSERT_NE(result, nullptr);
        // Growth moves the elements, so the result is measured from a fresh begin(), not from the
        // iterator that was passed in.
        EXPECT_EQ(result - v.begin(), c.at);
        EXPECT_EQ(*result, 2);
        EXPECT_EQ(Contents(v), c.after);
        EXPECT_EQ(v.capacity(), c.capacity);
        EXPECT_EQ(v.end(), v.begin() + v.size());
    }
}

TEST(VVector, EraseRangeAndOne) {
    VVector<int> v = Make({0, 1, 2, 3, 4});
    // The range is half open: 1 and 2 go, 3 moves to index 1, and the returned iterator points at
    // it.
    EXPECT_EQ(v.erase(v.begin() + 1, v.begin() + 3), v.begin() + 1);
    EXPECT_EQ(Contents(v), (std::vector<int>{0, 3, 4}));
    // An empty range removes nothing.
    v.erase(v.begin() + 1, v.begin() + 1);
    EXPECT_EQ(v.size(), 3u);
    v.erase(v.begin());
    EXPECT_EQ(Contents(v), (std::vector<int>{3, 4}));
    EXPECT_EQ(v.capacity(), 5u);
    v.clear();
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.begin(), v.end());
}

TEST(VVector, CountAndValue) {
    VVector<void*> buckets(53, nullptr);
    EXPECT_EQ(buckets.size(), 53u);
    EXPECT_EQ(buckets.capacity(), 53u);
    for (void* p : buckets)
        EXPECT_EQ(p, nullptr);
    VVector<int> none(0, 7);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.capacity(), 0u);
    VVector<int> sevens(3, 7);
    // A request this small gets the starting capacity; the formula would have given 4 + 3 / 2 + 2
    // = 7.
    sevens.push_back(8); // full at construction: a request of 4 grows to 5
    EXPECT_EQ(sevens.capacity(), 5u);
    EXPECT_EQ(Contents(sevens), (std::vector<int>{7, 7, 7, 8}));
}

TEST(VVector, MoveAndSwap) {
    VVector<int> a = Make({1, 2});
    VVector<int> b(std::move(a));
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(Contents(b), (std::vector<int>{1, 2}));
    VVector<int> c = Make({9});
    c = std::move(b);
    EXPECT_EQ(Contents(c), (std::vector<int>{1, 2}));
    // The moved-from vector is still usable, and its emptiness passes to c.
    a.swap(c);
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 2}));
    EXPECT_EQ(c.size(), 0u);
}

TEST(VVectorDeathTest, IndexPastTheEnd) {
    VVector<int> v = Make({1, 2, 3});
    // The pattern is a regular expression, so the dot matches any path separator. The line number
    // is that of the assertion in the header and must follow when lines above it move.
    EXPECT_DEATH((void)v[3], "Assertion failed: pos >=0 && pos < _cur_size, file "
                             "include.vector, line 96");
    EXPECT_DEATH((void)v[size_t(-1)], "pos >=0 && pos < _cur_size");
    // With a size of 0 even the first index is out of range.
    const VVector<int> empty;
    EXPECT_DEATH((void)empty[0], "pos >=0 && pos < _cur_size");
}

TEST(VVectorDeathTest, GrowthWithoutMemory) {
    VVector<int> v = Make({1, 2, 3, 4, 5});
    // The statement runs in a child process, so v is still full with five elements for the second
    // check, and the failing allocator is in force only there.
    EXPECT_DEATH(
        {
            FailingNew fail(0);
            v.push_back(6);
        },
        "Assertion failed: newdata, file include.vector, line 220");
    EXPECT_DEATH(
        {
            FailingNew fail(0);
            v.insert(v.begin(), 0);
        },
        "newdata");
}

} // namespace

// Out of memory in the vector and the hash table, with a global new that fails on request:
// the vector stores nothing and reports it, the table keeps what it had. The vector's debug
// assertions are off here, as in a release build.
#ifndef NDEBUG
#define NDEBUG 1
#endif
#include "include/vector"
#include "include/vhashtable.h"

#include "failingnew.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

void* V(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

TEST(VVectorOutOfMemory, PushBackAndInsertLeaveTheVectorAsItWas) {
    VVector<int> v;
    for (int i = 0; i < 5; ++i)
        v.push_back(i);
    const int* storage = v.data();
    {
        FailingNew fail(0);
        EXPECT_FALSE(v.push_back(5));
        EXPECT_EQ(v.insert(v.begin() + 1, 9), nullptr);
    }
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(v.capacity(), 5u);
    EXPECT_EQ(v.data(), storage);
    EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(v.push_back(5)); // memory is back
    EXPECT_EQ(v.capacity(), 10u);
}

TEST(VVectorOutOfMemory, CountAndValueGivesAnEmptyVector) {
    FailingNew fail(0);
    VVector<int> v(100, 1);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);
}

TEST(VHashTableOutOfMemory, ANodeThatCannotBeHadIsNotInserted) {
    VHashTable table;
    ASSERT_TRUE(table.Insert(1, V(1)));
    {
        FailingNew fail(0);
        EXPECT_FALSE(table.Insert(2, V(2)));
    }
    EXPECT_EQ(table.GetCount(), 1u);
    EXPECT_FALSE(table.Find(2).second);
    EXPECT_TRUE(table.Find(1).second);
}

TEST(VHashTableOutOfMemory, GrowthFailureKeepsTheOldBuckets) {
    VHashTable table;
    for (uint32_t k = 0; k < 53; ++k)
        ASSERT_TRUE(table.Insert(k * 101u, V(k + 1)));
    {
        FailingNew fail(0);
        EXPECT_FALSE(table.Insert(9999, V(1))); // neither the larger buckets nor the node
    }
    EXPECT_EQ(table.GetCount(), 53u);
    {
        FailingNew fail(0, 1); // the larger buckets fail, the node passes
        EXPECT_TRUE(table.Insert(9999, V(1)));
    }
    EXPECT_EQ(table.GetCount(), 54u);
    EXPECT_EQ(*table.Find(9999).first, V(1));
    EXPECT_EQ(table.GetBucketCount(), 53u); // longer chains, all still found
    for (uint32_t k = 0; k < 53; ++k)
        ASSERT_EQ(*table.Find(k * 101u).first, V(k + 1));
}

TEST(VHashTableOutOfMemory, WithoutABucketArrayNothingIsFoundAndInsertRetries) {
    std::optional<FailingNew> fail(std::in_place, 0);
    VHashTable table(0);
    fail.reset();
    EXPECT_EQ(table.GetBucketCount(), 0u);
    EXPECT_FALSE(table.Find(5).second);
    EXPECT_TRUE(table.Begin() == table.End());
    EXPECT_TRUE(table.Insert(5, V(5))); // grows to 53 buckets first
    EXPECT_EQ(table.GetBucketCount(), 53u);
    EXPECT_EQ(*table.Find(5).first, V(5));
}

} // namespace

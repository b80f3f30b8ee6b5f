// VHashTable: bucket counts from the prime list, growth before the entries outnumber the
// buckets, placement by key mod bucket count, iteration order and erasing while iterating.
#include "include/vhashtable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

// Makes a distinct pointer value out of a number. The tests only compare these values and do not
// dereference them.
void* V(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

// Lists the keys exactly as iteration meets them, so a test can check both the bucket order and
// the order inside a chain.
std::vector<uint32_t> KeysInOrder(const VHashTable& table) {
    std::vector<uint32_t> keys;
    for (VHashTable::Iterator it = table.Begin(); it != table.End(); ++it)
        keys.push_back(it.Key());
    return keys;
}

TEST(VHashTable, NextPrimeIsStrictlyGreater) {
    // A prime given as input yields the next one in the list, as 53 gives 97. Once no larger
    // 32-bit prime is left the result is 0xFFFFFFFF, which is not itself a prime.
    const struct {
        uint32_t n, prime;
    } cases[] = {
        {0, 53},
        {52, 53},
        {53, 97},
        {128, 193},
        {2048, 3079},
        {3221225472u, 3221225473u},
        {3221225473u, 4294967291u},
        {4294967290u, 4294967291u},
        {4294967291u, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(NextPrime(c.n), c.prime);
    }
}

TEST(VHashTable, BucketCountsOfConstruction) {
    const struct {
        uint32_t expected, buckets;
    } cases[] = {{0, 53}, {53, 97}, {128, 193}, {2048, 3079}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        VHashTable table(c.expected);
        EXPECT_EQ(table.GetBucketCount(), c.buckets);
        EXPECT_EQ(table.GetCount(), 0u);
        EXPECT_TRUE(table.Begin() == table.End());
    }
}

TEST(VHashTable, GrowsAtTheEntryPastTheBucketCount) {
    const struct { uint32_t expected, before, after; } cases[] = {{0, 53, 97}, {128, 193, 389}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        VHashTable table(c.expected);
        // Fills the table to one entry per bucket, which must not grow it yet. The keys are
        // distinct multiples, and none equals the key inserted afterwards.
        for (uint32_t k = 1; k <= c.before; ++k)
            ASSERT_TRUE(table.Insert(k * 7919u, V(k)));
        EXPECT_EQ(table.GetBucketCount(), c.before);
        EXPECT_TRUE(table.Insert(0xDEADBEEFu, V(1)));
        EXPECT_EQ(table.GetBucketCount(), c.after);
        // A key's bucket depends on the bucket count, so finding every key again shows that growth
        // placed the old entries anew.
        for (uint32_t k = 1; k <= c.before; ++k) {
            const auto found = table.Find(k * 7919u);
            ASSERT_TRUE(found.second);
            EXPECT_EQ(*found.first, V(k));
        }
    }
}

TEST(VHashTable, InsertingAPresentKeyKeepsTheFirstValueButMayGrow) {
    VHashTable table;
    // One entry per bucket: the next Insert grows the table even if it ends up storing nothing.
    for (uint32_t k = 0; k < 53; ++k)
        ASSERT_TRUE(table.Insert(k, V(k + 1)));
    EXPECT_FALSE(table.Insert(5, V(99)));
    EXPECT_EQ(table.GetBucketCount(), 97u); // the growth comes before the duplicate test
    EXPECT_EQ(table.GetCount(), 53u);
    EXPECT_EQ(*table.Find(5).first, V(6));
}

TEST(VHashTable, FindOfAnAbsentKey) {
    VHashTable table;
    table.Insert(1, V(1));
    // 54 % 53 is 1, so the search meets a filled chain and has to compare keys instead of stopping
    // at an empty bucket.
    const auto found = table.Find(54); // same bucket as 1
    EXPECT_EQ(found.first, nullptr);
    EXPECT_FALSE(found.second);
}

// Find returns a pointer to the stored value, not to a copy, so a write through it is seen by the
// next Find.
TEST(VHashTable, FindGivesTheValueToChange) {
    VHashTable table;
    table.Insert(42, V(1));
    *table.Find(42).first = V(2);
    EXPECT_EQ(*table.Find(42).first, V(2));
}

TEST(VHashTable, IterationGoesByBucketThenFromTheChainHead) {
    VHashTable table; // 53 buckets
    table.Insert(2, V(1));
    table.Insert(1, V(1));
    table.Insert(54, V(1)); // bucket 1, in front of 1
    // Bucket 1 comes before bucket 2 although key 2 went in first, and within bucket 1 the later
    // key leads because Insert puts new entries at the chain head.
    EXPECT_EQ(KeysInOrder(table), (std::vector<uint32_t>{54, 1, 2}));
}

TEST(VHashTable, GrowthReversesEachOldChain) {
    VHashTable table; // 53 buckets; 0 and 53 * 97 share bucket 0 in both sizes
    table.Insert(0, V(1));
    table.Insert(53u * 97u, V(2));
    EXPECT_EQ(KeysInOrder(table), (std::vector<uint32_t>{53u * 97u, 0}));
    // 60 is more than 53 buckets can hold, so the table goes to 97. Taking the old chain from its
    // head and putting each entry in front of the new one turns 5141, 0 into 0, 5141.
    table.Resize(60);
    EXPECT_EQ(table.GetBucketCount(), 97u);
    EXPECT_EQ(KeysInOrder(table), (std::vector<uint32_t>{0, 53u * 97u}));
    table.Resize(90); // room already: nothing changes
    EXPECT_EQ(table.GetBucketCount(), 97u);
}

TEST(VHashTable, EveryKeyLiesInItsBucketAndIsVisitedOnce) {
    std::mt19937 random(7);
    VHashTable table(128);
    std::map<uint32_t, int> seen;
    for (int i = 0; i < 5000; ++i) {
        const uint32_t key = uint32_t(random());
        // Random keys may repeat. Only accepted ones enter the map, with no visits yet, so its
        // size must equal the table's count.
        if (table.Insert(key, V(key | 1))) seen[key] = 0;
    }
    ASSERT_EQ(table.GetCount(), seen.size());
    uint32_t lastBucket = 0;
    for (VHashTable::Iterator it = table.Begin(); it != table.End(); ++it) {
        const uint32_t bucket = it.Key() % table.GetBucketCount();
        // Iteration walks the buckets upwards, so the bucket worked out from the key may repeat
        // but must not fall. An entry left in the wrong bucket by one of the growths would tend to
        // break this order.
        EXPECT_GE(bucket, lastBucket);
        lastBucket = bucket;
        EXPECT_EQ(it.Value(), V(it.Key() | 1));
        ++seen[it.Key()];
    }
    for (const auto& [key, visits] : seen)
        ASSERT_EQ(visits, 1) << key;
}

TEST(VHashTable, ErasingThroughTheReturnedIteratorEmptiesTheTable) {
    VHashTable table;
    for (uint32_t k = 0; k < 200; ++k)
        table.Insert(k * 13u, V(k + 1));
    uint32_t erased = 0;
    for (VHashTable::Iterator it = table.Begin(); it != table.End();) {
        // Erase returns the entry after the removed one, so the loop header has no increment;
        // advancing the old iterator would start from an entry that is gone.
        it = table.Erase(it);
        ++erased;
    }
    EXPECT_EQ(erased, 200u);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_TRUE(table.Begin() == table.End());
}

TEST(VHashTable, EraseInTheMiddleOfAChain) {
    VHashTable table;
    table.Insert(1, V(1));
    table.Insert(54, V(2));
    table.Insert(107, V(3)); // chain of bucket 1: 107, 54, 1
    // Begin is at the chain head, 107, so one step reaches 54, which has a neighbour on both
    // sides. Erasing it must link 107 to 1.
    VHashTable::Iterator it = table.Begin();
    ++it;
    ASSERT_EQ(it.Key(), 54u);
    it = table.Erase(it);
    ASSERT_TRUE(it != table.End());
    EXPECT_EQ(it.Key(), 1u);
    EXPECT_EQ(KeysInOrder(table), (std::vector<uint32_t>{107, 1}));
    EXPECT_FALSE(table.Find(54).second);
    EXPECT_EQ(table.GetCount(), 2u);
}

TEST(VHashTable, EraseOfEndOrOfAStaleIteratorChangesNothing) {
    VHashTable table, other;
    table.Insert(3, V(1));
    table.Insert(4, V(2));
    other.Insert(3, V(1));
    EXPECT_TRUE(table.Erase(table.End()) == table.End());
    // Both tables hold key 3, so this shows that an iterator of another table is refused even when
    // its key is present here.
    EXPECT_TRUE(table.Erase(other.Begin()) == table.End());
    const VHashTable::Iterator first = table.Begin();
    table.Erase(first);
    // The iterator still refers to the entry just erased. The second call returns the end and does
    // not lower the count again.
    EXPECT_TRUE(table.Erase(first) == table.End());
    EXPECT_EQ(table.GetCount(), 1u);
    EXPECT_EQ(other.GetCount(), 1u);
}

TEST(VHashTable, IteratorsOfTwoTablesDiffer) {
    VHashTable a, b;
    EXPECT_TRUE(a.End() == a.End());
    // Two ends are equal only within one table, although both tables are empty.
    EXPECT_TRUE(a.End() != b.End());
    EXPECT_TRUE(VHashTable::Iterator() == a.End()); // an unbound iterator matches any end
}

TEST(VHashTable, ClearKeepsTheBuckets) {
    VHashTable table;
    for (uint32_t k = 0; k < 100; ++k)
        table.Insert(k, V(1));
    // A hundred entries outgrow 53 and then 97 buckets, so the count kept here is a grown one, not
    // the one from construction.
    const uint32_t buckets = table.GetBucketCount();
    table.Clear();
    EXPECT_EQ(table.GetBucketCount(), buckets);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_TRUE(table.Begin() == table.End());
    EXPECT_TRUE(table.Insert(5, V(1)));
}

TEST(VHashTable, SwapExchangesEntriesAndBuckets) {
    // The sizes differ on purpose, 53 and 389 buckets. Each key's place depends on its bucket
    // count, so entries and buckets must change hands together for the lookups below to succeed.
    VHashTable a(0), b(200);
    a.Insert(1, V(10));
    b.Insert(2, V(20));
    b.Insert(3, V(30));
    a.Swap(b);
    EXPECT_EQ(a.GetBucketCount(), 389u);
    EXPECT_EQ(a.GetCount(), 2u);
    EXPECT_EQ(b.GetBucketCount(), 53u);
    EXPECT_EQ(b.GetCount(), 1u);
    EXPECT_EQ(*a.Find(3).first, V(30));
    EXPECT_EQ(*b.Find(1).first, V(10));
    EXPECT_FALSE(a.Find(1).second);
}

} // namespace

// VHashTable: unsigned 32-bit keys to pointer values, separate chaining. The key is its own
// hash (callers pass a string CRC); keys are unique. Invariant: a node with key k lies in the
// chain of bucket k mod bucket count, and the bucket count, always a prime from a fixed list,
// grows before the entries would outnumber it. The table owns its nodes and bucket array, not
// what the values point to. No locking: the owner serialises calls.
#pragma once

#include "include/vector"

#include <cstdint>
#include <utility>

// The first of the table's 28 primes (53, 97, 193, ..., 4294967291) strictly greater than n;
// 0xFFFFFFFF when n >= 4294967291.
uint32_t NextPrime(uint32_t n);

class VHashTable {
public:
    struct NODE {
        NODE* next;   // next node of the same chain, null at its end
        void* value;  // the stored value
        uint32_t key; // the key
    };

    // Visits the entries bucket by bucket, each chain from its head. An iterator stays valid
    // until its node is erased or the table grows.
    class Iterator {
    public:
        Iterator() = default;
        uint32_t Key() const { return node_->key; }   // not on End()
        void*& Value() const { return node_->value; } // not on End()
        Iterator& operator++();                       // End() stays End()
        bool operator==(const Iterator& other) const;
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        friend class VHashTable;
        Iterator(const VHashTable* table, NODE* const* position, NODE* node)
            : table_(table), position_(position), node_(node) {}

        const VHashTable* table_ = nullptr;
        NODE* const* position_ = nullptr; // bucket of node_; null for End()
        NODE* node_ = nullptr;
    };

    // A table for `expected` entries: NextPrime(expected) buckets, all empty. Should the bucket
    // array not be had, the table has no buckets: Find finds nothing and Insert first tries
    // to grow. Counts at or above 4294967291 are not supported.
    explicit VHashTable(uint32_t expected = 0);
    ~VHashTable();
    VHashTable(const VHashTable&) = delete;
    VHashTable& operator=(const VHashTable&) = delete;

    // {address of the stored value, true}, or {null, false} when the key is absent.
    std::pair<void**, bool> Find(uint32_t key) const {
        if (buckets_.empty()) return {nullptr, false};
        for (NODE* node = buckets_.data()[BucketOf(key)]; node; node = node->next)
            if (node->key == key) return {&node->value, true};
        return {nullptr, false};
    }
    // Adds the key with value. Grows first (even for a key already present). Returns true if
    // added; false if the key was present (its value is kept) or the node could not be
    // allocated (table unchanged apart from the growth).
    bool Insert(uint32_t key, void* value);
    // Makes room for n entries: the bucket count becomes NextPrime(n) unless it is already
    // n or more. If the larger bucket array cannot be had the table keeps its buckets.
    void Resize(uint32_t n);
    // Removes the iterator's entry and returns an iterator to the entry after it. An End()
    // iterator, one of another table, or one whose node is no longer in the table changes
    // nothing and gives End().
    Iterator Erase(Iterator it);
    void Clear(); // deletes every node; the bucket count stays
    Iterator Begin() const;
    Iterator End() const { return Iterator(this, nullptr, nullptr); }
    // Exchanges the bucket arrays (and with them the entries and their count) of two tables.
    void Swap(VHashTable& other) noexcept;

    uint32_t GetCount() const { return count_; }
    uint32_t GetBucketCount() const { return buckets_.size(); }

private:
    // key mod divisor, computed by multiplication with reciprocal = ReciprocalOf(divisor): the
    // same result as the division, without its latency on every lookup.
    static uint32_t Mod(uint32_t key, uint64_t reciprocal, uint32_t divisor) {
        return uint32_t((unsigned __int128)(reciprocal * key) * divisor >> 64);
    }
    static uint64_t ReciprocalOf(uint32_t divisor) {
        return divisor ? UINT64_MAX / divisor + 1 : 0;
    }
    uint32_t BucketOf(uint32_t key) const { return Mod(key, reciprocal_, buckets_.size()); }
    Iterator FirstFrom(NODE* const* position) const; // first node at or after position

    uint32_t count_ = 0;
    VVector<NODE*> buckets_;
    uint64_t reciprocal_ = 0;
};

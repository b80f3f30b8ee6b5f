/*
 * Maps 32-bit keys to untyped pointers through buckets of singly linked nodes, the bucket count
 * taken from a table of primes. Insertion grows the bucket array before it picks a bucket, so
 * chains average one node or less unless memory runs out. Growth relinks the existing nodes, which
 * keeps their addresses but leaves older iterators with positions in the discarded array. The
 * table owns its nodes and not the values they point to.
 */
#include "include/vhashtable.h"

#include <new>

namespace {

constexpr uint32_t PRIMES[28] = {
    53u,        97u,        193u,       389u,       769u,        1543u,       3079u,
    6151u,      12289u,     24593u,     49157u,     98317u,      196613u,     393241u,
    786433u,    1572869u,   3145739u,   6291469u,   12582917u,   25165843u,   50331653u,
    100663319u, 201326611u, 402653189u, 805306457u, 1610612741u, 3221225473u, 4294967291u};

} // namespace

uint32_t NextPrime(uint32_t n) {
    // Strictly greater: 53 gives 97, not 53.
    for (const uint32_t prime : PRIMES)
        if (prime > n) return prime;
    return 0xFFFFFFFFu;
}

VHashTable::Iterator& VHashTable::Iterator::operator++() {
    // An end iterator stays at the end.
    if (!node_) return *this;
    if (node_->next)
        node_ = node_->next;
    else
        *this = table_->FirstFrom(position_ + 1);
    return *this;
}

bool VHashTable::Iterator::operator==(const Iterator& other) const {
    if (table_ && other.table_ && table_ != other.table_) return false;
    return position_ == other.position_ && node_ == other.node_;
}

VHashTable::VHashTable(uint32_t expected) : buckets_(NextPrime(expected), nullptr) {
    // Mod needs the reciprocal of the current bucket count, so whatever changes the one must
    // change the other.
    reciprocal_ = ReciprocalOf(buckets_.size());
}

VHashTable::~VHashTable() {
    Clear();
}

bool VHashTable::Insert(uint32_t key, void* value) {
    // Runs before the bucket is chosen, since growth changes it. With 53 buckets the 54th
    // insertion asks for 54 and gets 97. A duplicate key can trigger growth too, although it is
    // then refused.
    Resize(count_ + 1);
    if (buckets_.empty()) return false;
    NODE** head = buckets_.data() + BucketOf(key);
    for (NODE* node = *head; node; node = node->next)
        if (node->key == key) return false;
    NODE* node = new (std::nothrow) NODE{*head, value, key};
    if (!node) return false;
    *head = node;
    ++count_;
    return true;
}

void VHashTable::Resize(uint32_t n) {
    if (buckets_.size() >= n) return;
    const uint32_t count = NextPrime(n);
    if (buckets_.size() >= count) return;
    VVector<NODE*> fresh(count, nullptr);
    if (fresh.size() != count)
        return; // no memory: keep the old buckets, the chains just get longer
    const uint64_t reciprocal = ReciprocalOf(count);
    NODE** target = fresh.data();
    for (NODE*& head : buckets_) {
        while (NODE* node = head) {
            // Step on first: relinking overwrites node->next.
            head = node->next;
            NODE** slot = target + Mod(node->key, reciprocal, count);
            node->next = *slot;
            *slot = node;
        }
    }
    buckets_.swap(fresh);
    reciprocal_ = reciprocal;
}

VHashTable::Iterator VHashTable::Erase(Iterator it) {
    if (!it.node_ || it.table_ != this || it.position_ < buckets_.begin() ||
        it.position_ >= buckets_.end())
        return End();
    NODE** link = buckets_.data() + (it.position_ - buckets_.begin());
    while (*link && *link != it.node_)
        link = &(*link)->next;
    if (!*link) return End(); // a stale iterator: its node must not be touched
    // Advance while the node is still alive, because the step reads its link.
    Iterator next = it;
    ++next;
    *link = it.node_->next;
    delete it.node_;
    --count_;
    return next;
}

void VHashTable::Clear() {
    for (NODE*& head : buckets_) {
        while (NODE* node = head) {
            head = node->next;
            delete node;
        }
    }
    count_ = 0;
}

VHashTable::Iterator VHashTable::FirstFrom(NODE* const* position) const {
    for (NODE* const* end = buckets_.end(); position < end; ++position)
        if (*position) return Iterator(this, position, *position);
    return End();
}

VHashTable::Iterator VHashTable::Begin() const {
    return FirstFrom(buckets_.begin());
}

void VHashTable::Swap(VHashTable& other) noexcept {
    buckets_.swap(other.buckets_);
    const uint32_t count = count_;
    count_ = other.count_;
    other.count_ = count;
    const uint64_t reciprocal = reciprocal_;
    reciprocal_ = other.reciprocal_;
    other.reciprocal_ = reciprocal;
}

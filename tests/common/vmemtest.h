// Helpers shared by the memory manager's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if VANTOR_SYSTEM_HEAP
#define VMEM_NEEDS_MANAGER() GTEST_SKIP() << "the system-heap build has no memory manager"
#else
#define VMEM_NEEDS_MANAGER() (void)0
#endif

// One step of a xorshift generator: the threaded tests' cheap source of sizes and choices.
inline uint32_t Next(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// A block whose first word (and last, when it has room) holds a value derived from its
// address and size, so a block handed out twice or written by another owner shows.
struct Stamped {
    char* p;
    uint32_t size; // at least 8
};
inline uint64_t StampWord(const Stamped& b) {
    return reinterpret_cast<uintptr_t>(b.p) * 0x9E3779B97F4A7C15ull ^ b.size;
}
inline void Stamp(const Stamped& b) {
    const uint64_t word = StampWord(b);
    std::memcpy(b.p, &word, 8);
    if (b.size >= 16) std::memcpy(b.p + b.size - 8, &word, 8);
}
inline bool Intact(const Stamped& b) {
    uint64_t first, last;
    std::memcpy(&first, b.p, 8);
    last = first;
    if (b.size >= 16) std::memcpy(&last, b.p + b.size - 8, 8);
    return first == StampWord(b) && last == first;
}

// Runs work(0) ... work(n - 1) on n threads at once and waits for them all.
template <class Work> void RunThreads(int n, Work work) {
    std::vector<std::thread> threads;
    threads.reserve(n);
    for (int t = 0; t < n; ++t)
        threads.emplace_back(work, t);
    for (std::thread& t : threads)
        t.join();
}

inline bool IsAligned(const void* p, uintptr_t align) {
    return reinterpret_cast<uintptr_t>(p) % align == 0;
}

// A locked pile of items that threads put and take, last in first out.
template <class T> class LockedPile {
public:
    void Put(const T& item) {
        std::lock_guard<std::mutex> g(lock_);
        items_.push_back(item);
    }
    bool Take(T* item) {
        std::lock_guard<std::mutex> g(lock_);
        if (items_.empty()) return false;
        *item = items_.back();
        items_.pop_back();
        return true;
    }
    std::vector<T> TakeAll() {
        std::lock_guard<std::mutex> g(lock_);
        return std::move(items_);
    }

private:
    std::mutex lock_;
    std::vector<T> items_;
};

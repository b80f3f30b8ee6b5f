// Helpers shared by the memory manager's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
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

// Counts the engine's allocations in a test program: every call into VMemAlloc, VMemRealloc,
// VMemAllocAligned, VMemTempAlloc and their releases made from outside the memory manager
// passes through the wrappers below (the program is linked with vantor_track_allocs() of
// tests/alloctrack.cmake, which wraps those symbols). Works the same over the engine's pools
// and over the system heap. Include this header in one source of the program only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include "include/vmemory.h"

namespace alloctrack {

// The bookkeeping takes its memory from malloc, never through the entry points it counts
// (programs that link vantor_new send new and delete there too).
template <class T> struct MallocAllocator {
    typedef T value_type;
    MallocAllocator() = default;
    template <class U> MallocAllocator(const MallocAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = std::malloc(n * sizeof(T));
        if (!p) std::abort();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U> bool operator==(const MallocAllocator<U>&) const { return true; }
};

struct State {
    std::mutex lock;
    // block -> bytes asked for
    std::unordered_map<void*, uint64_t, std::hash<void*>, std::equal_to<void*>,
                       MallocAllocator<std::pair<void* const, uint64_t>>>
        live;
    uint64_t liveBytes = 0;
    uint64_t peakBytes = 0; // highest liveBytes since ResetPeak
    uint64_t largest = 0;   // largest single request since ResetPeak
    uint64_t requests = 0;  // allocation calls since the start
};

inline State& Get() {
    // Never destroyed: releases may come during exit.
    static State* s = new (std::malloc(sizeof(State))) State;
    return *s;
}

inline void Add(void* p, uint64_t size) {
    if (!p) return;
    State& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    s.live[p] = size;
    s.liveBytes += size;
    if (s.liveBytes > s.peakBytes) s.peakBytes = s.liveBytes;
}

inline void Remove(void* p) {
    if (!p) return;
    State& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    const auto it = s.live.find(p);
    if (it == s.live.end()) return;
    s.liveBytes -= it->second;
    s.live.erase(it);
}

inline void Request(uint64_t size) {
    State& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    ++s.requests;
    if (size > s.largest) s.largest = size;
}

// Blocks handed out and not yet released.
inline size_t LiveBlocks() {
    State& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    return s.live.size();
}

inline uint64_t LiveBytes() {
    State& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    return s.liveBytes;
}

// Starts a measurement: peak and largest request from now on.
inline void ResetPeak() {
    State& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    s.peakBytes = s.liveBytes;
    s.largest = 0;
}

// Bytes above `baseline` at the highest point since ResetPeak.
inline uint64_t PeakAbove(uint64_t baseline) {
    State& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    return s.peakBytes > baseline ? s.peakBytes - baseline : 0;
}

inline uint64_t Largest() {
    State& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    return s.largest;
}

inline uint64_t Requests() {
    State& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    return s.requests;
}

} // namespace alloctrack

extern "C" {
void* __real__Z9VMemAllocj(uint32_t size);
void* __real__Z11VMemReallocPvj(void* p, uint32_t size);
void* __real__Z16VMemAllocAlignedjj(uint32_t size, uint32_t align);
void* __real__Z13VMemTempAllocj(uint32_t size);
void __real__Z8VMemFreePv(void* p);
void __real__Z15VMemFreeAlignedPv(void* p);
void __real__Z12VMemTempFreePv(void* p);

void* __wrap__Z9VMemAllocj(uint32_t size) {
    alloctrack::Request(size);
    void* p = __real__Z9VMemAllocj(size);
    alloctrack::Add(p, size);
    return p;
}
void* __wrap__Z11VMemReallocPvj(void* p, uint32_t size) {
    if (size) alloctrack::Request(size);
    void* q = __real__Z11VMemReallocPvj(p, size);
    if (q != p && (q || size == 0)) alloctrack::Remove(p);
    if (q && q != p) alloctrack::Add(q, size);
    return q;
}
void* __wrap__Z16VMemAllocAlignedjj(uint32_t size, uint32_t align) {
    alloctrack::Request(size);
    void* p = __real__Z16VMemAllocAlignedjj(size, align);
    alloctrack::Add(p, size);
    return p;
}
void* __wrap__Z13VMemTempAllocj(uint32_t size) {
    alloctrack::Request(size);
    void* p = __real__Z13VMemTempAllocj(size);
    alloctrack::Add(p, size);
    return p;
}
void __wrap__Z8VMemFreePv(void* p) {
    alloctrack::Remove(p);
    __real__Z8VMemFreePv(p);
}
void __wrap__Z15VMemFreeAlignedPv(void* p) {
    alloctrack::Remove(p);
    __real__Z15VMemFreeAlignedPv(p);
}
void __wrap__Z12VMemTempFreePv(void* p) {
    alloctrack::Remove(p);
    __real__Z12VMemTempFreePv(p);
}
}

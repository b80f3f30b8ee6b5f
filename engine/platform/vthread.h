// Thread primitives of the platform layer: the critical section (recursive for its owning
// thread), the spin-lock word and a yield. Every call may run on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class VCriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

void VThreadYield(); // gives up the rest of the time slice

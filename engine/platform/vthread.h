// Thread primitives of the platform layer: the spin-lock word, a yield and the single-thread
// test (the critical section is public, in include/vcslock.h). Every call may run on any
// thread.
// A spin-lock word has no owner and is not recursive: its holder must not take it again, and
// no holder of a spin-lock word may enter a critical section (the reverse order is allowed).
#pragma once

#include <atomic>
#include <cstdint>
#include <sys/single_threaded.h>

void VThreadYield(); // gives up the rest of the time slice

// True while the process has never had a second thread (the C library clears it before it
// starts one, and never sets it again). Only the one thread can then take a spin-lock word,
// and only it can start another thread, so while this holds no word can be contended.
inline bool VThreadIsSingle() {
    return __libc_single_threaded;
}

// Spin-lock word: 0 = free, 1 = held.
using VSpinWord = std::atomic<int32_t>;

// Returns once the caller holds the word; yields between attempts, no back-off, no fairness.
inline void VSpinLock(VSpinWord& word) {
    while (word.exchange(1, std::memory_order_acquire) != 0)
        VThreadYield();
}

// One attempt: true when the caller now holds the word.
inline bool VSpinTryLock(VSpinWord& word) {
    return word.exchange(1, std::memory_order_acquire) == 0;
}

// Releases the word. A release store is enough: everything written while holding the word is
// visible to its next holder, whose exchange acquires it.
inline void VSpinUnlock(VSpinWord& word) {
    word.store(0, std::memory_order_release);
}

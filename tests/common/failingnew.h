// A global operator new that fails on request, for the allocation-failure tests of the
// containers. It replaces the program's new and delete, so include it in exactly one file of
// a test program. Not thread-safe: the tests that arm it run on one thread.
#pragma once

#include <cstdlib>
#include <new>

// Allocations left before new fails (negative: never fail), then how many fail in a row.
inline int g_allocationsBeforeFailure = -1;
inline int g_failuresInARow = 0;

// Arms the failure for one scope: `successes` allocations pass, the next `failures` fail,
// the rest pass again.
class FailingNew {
public:
    explicit FailingNew(int successes, int failures = 1 << 30) {
        g_allocationsBeforeFailure = successes;
        g_failuresInARow = failures;
    }
    ~FailingNew() { g_allocationsBeforeFailure = -1; }
};

// All four stay out of line: inlined into one another, the compiler takes the pairing of
// this new with free for a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_allocationsBeforeFailure > 0) {
        --g_allocationsBeforeFailure;
    } else if (g_allocationsBeforeFailure == 0) {
        if (g_failuresInARow > 0) {
            --g_failuresInARow;
            return nullptr;
        }
        g_allocationsBeforeFailure = -1;
    }
    return std::malloc(size ? size : 1);
}
__attribute__((noinline)) void* operator new(std::size_t size) {
    void* p = operator new(size, std::nothrow);
    if (!p) throw std::bad_alloc();
    return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

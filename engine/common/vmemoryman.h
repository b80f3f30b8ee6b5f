// VMemoryMan: the one memory manager of the process, owning the small-block pools, the
// large-block allocator and the temporary-memory arena. The global entry points of
// include/vmemory.h use the single global instance, which is built on first use (before any
// static constructor can allocate) and shut down at exit; tests may build instances of their
// own. The manager holds no lock: each allocator protects itself.
#pragma once

#include "common/vmemlarge.h"
#include "common/vmemsmall.h"
#include "common/vmemtemp.h"

class VMemoryMan {
public:
    VMemoryMan();          // classes without pages, arena without region
    virtual ~VMemoryMan(); // arena first, then every small-block page
    VMemoryMan(const VMemoryMan&) = delete;
    VMemoryMan& operator=(const VMemoryMan&) = delete;

    VMemSmall& Small() { return small_; }
    VMemLarge& Large() { return large_; }
    VMemTemp& Temp() { return temp_; }

private:
    // In the order each is handed to the next: the pools pass large blocks on, the arena takes
    // its region and its fallback blocks from the pools.
    VMemLarge large_;
    VMemSmall small_;
    VMemTemp temp_;
};

// The global instance, built if it is not yet; null once it has been shut down at exit
// (and always in the system-heap build, which has none).
VMemoryMan* VMemGlobalManager();

// Asked before each allocation of the global entry points (VMemAlloc, and so new, VMemRealloc
// growing and VMemAllocAligned, and VMemTempAlloc): true makes that allocation fail with null.
// It may run on any thread, and may set another hook or none. Null (the start) asks nothing;
// while one is set, every allocation takes the slow path. For the tests' failure injection.
using VMemFailHook = bool (*)();
void VMemSetFailHook(VMemFailHook hook);

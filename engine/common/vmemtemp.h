// VMemTemp: the temporary-memory arena for short-lived buffers (file contents, compressed
// data, the compression library's state). One region, taken from the general allocator it is
// given (the small-block pools) on first use, is tiled by TEMPBLOCK pieces in address order,
// handed out first-fit from a roving start and merged with free neighbours on release.
// Requests it cannot serve go to that allocator; Free recognises those by address. Every call runs
// under the arena's critical section, which calls the general allocator (spin locks) but is never
// taken under one.
#pragma once

#include "include/vcslock.h"

#include <cstdint>

class VMemSmall;

// Header of one piece of the region; the caller's address is the header's address + 32, and
// pieces start on 16-byte boundaries, so results are 16-byte aligned.
struct alignas(16) TEMPBLOCK {
    int32_t size;    // >= 0: free piece of that many data bytes; < 0: in use, -size data bytes
                     // (the request rounded up to 16)
    TEMPBLOCK* prev; // piece at the next lower address, null for the first
    TEMPBLOCK* next; // piece at the next higher address, null for the last
};

constexpr uint32_t kTempHeaderSize = sizeof(TEMPBLOCK);
static_assert(kTempHeaderSize % 16 == 0, "pieces must keep results 16-byte aligned");
constexpr uint32_t kTempRegionSize = 0x1400000; // 20 MiB

class VMemTemp {
public:
    VMemTemp(VMemSmall& general, uint32_t regionSize); // takes no memory yet
    ~VMemTemp();                                       // Release
    VMemTemp(const VMemTemp&) = delete;
    VMemTemp& operator=(const VMemTemp&) = delete;

    // Returns a piece of the region, or a block of the general allocator when n is 0, larger
    // than the region can hold, or no free piece fits. Null only when the region cannot be
    // obtained (first use; the next call tries again) or the general allocator fails.
    void* Allocate(uint32_t n);
    void Free(void* p); // null ignored; blocks outside the region go to the general allocator
    void Release();     // returns the region; blocks still in use are dropped

    // For tests and diagnostics.
    const TEMPBLOCK* Base() const { return base_; }
    const TEMPBLOCK* Rover() const { return rover_; }
    uint32_t RegionSize() const { return regionSize_; }
    bool Ready() const { return ready_; }
    uint32_t AllocCalls() const { return allocCalls_; }
    uint32_t FreeCalls() const { return freeCalls_; }

private:
    bool SetUp();
    TEMPBLOCK* FindFit(uint32_t n) const;
    static TEMPBLOCK* FirstFree(TEMPBLOCK* from);
    void* Fallback(uint32_t n);

    TEMPBLOCK* base_ = nullptr;
    TEMPBLOCK* rover_ = nullptr; // where the next search starts; null when no free piece known
    VCriticalSection cs_;
    VMemSmall& general_; // the region and the requests the region cannot serve
    uint32_t regionSize_;
    bool ready_ = false;
    uint32_t allocCalls_ = 0;
    uint32_t freeCalls_ = 0;
};

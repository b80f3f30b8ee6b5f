// VMemTemp: the temporary-memory arena for short-lived buffers (file contents, compressed
// data, the compression library's state). A region, taken from the general allocator it is
// given (the small-block pools) on first use, is tiled by TEMPBLOCK pieces in address order,
// handed out first-fit from a roving start and merged with free neighbours on release.
// Requests a region cannot serve go to that allocator; Free recognises those by address.
// While the process has one thread, or unless thread regions are enabled, every call works on
// region 0 under its critical section. With thread regions (the process's arena), each thread
// of a process that has several takes a region of its own from a fixed table on its first
// allocation and gives it back when it ends (the region's memory too, when nothing in it is in
// use). Only the owning thread changes its region, without a lock: other threads hand its
// blocks back through a lock-free list that the owner takes in on its next allocation and when
// it ends; a block handed back to a region without an owner is taken in at once by the thread
// that hands it, which holds the region for that while (and gives its memory back when idle).
// Threads beyond the table, and threads past their own teardown, share the last region under its
// critical section. A critical section calls the general allocator (spin locks) but is never taken
// under one; the table is never resized.
#pragma once

#include "include/vcslock.h"
#include "platform/vthread.h"

#include <atomic>
#include <cstdint>

class VMemSmall;

// Header of one piece of the region; the caller's address is the header's address + 32, and
// pieces start on 16-byte boundaries, so results are 16-byte aligned.
struct alignas(16) TEMPBLOCK {
    int32_t size;      // >= 0: free piece of that many data bytes; < 0: in use, -size data bytes
                       // (the request rounded up to 16)
    TEMPBLOCK* prev;   // piece at the next lower address, null for the first
    TEMPBLOCK* next;   // piece at the next higher address, null for the last
    TEMPBLOCK* handed; // while handed back by another thread: the next piece so handed
};

constexpr uint32_t kTempHeaderSize = sizeof(TEMPBLOCK);
static_assert(kTempHeaderSize == 32, "pieces keep results 16-byte aligned, 32 bytes apart");
constexpr uint32_t kTempRegionSize = 0x1400000; // 20 MiB
// Regions of an arena: all but the last can be a thread's own, the last is shared. Each holds
// no more than its high-water mark of touched pages.
constexpr uint32_t kTempRegions = 16;
constexpr uint32_t kTempShared = kTempRegions - 1;

class VMemTemp {
public:
    VMemTemp(VMemSmall& general, uint32_t regionSize); // takes no memory yet
    ~VMemTemp();                                       // Release
    VMemTemp(const VMemTemp&) = delete;
    VMemTemp& operator=(const VMemTemp&) = delete;

    // Returns a piece of the caller's region, or a block of the general allocator when n is 0,
    // larger than a region can hold, or no free piece of that region fits. Null only when the
    // region cannot be obtained (first use; the next call tries again) or the general allocator
    // fails.
    void* Allocate(uint32_t n);
    // Null ignored; a piece goes back to the region that holds it, whichever thread calls;
    // blocks outside every region go to the general allocator.
    void Free(void* p);
    void Release(); // returns every region; blocks still in use are dropped
    // From now on each thread of a process with several takes a region of its own. Only for
    // an arena that outlives every thread allocating from it: a thread stays bound to it.
    void EnableThreadRegions() { threadRegions_ = true; }

    // For tests and diagnostics; region 0 is the one a process with one thread uses. Read
    // without the locks.
    const TEMPBLOCK* Base(uint32_t region = 0) const {
        return bases_[region].load(std::memory_order_acquire);
    }
    const TEMPBLOCK* Rover(uint32_t region = 0) const { return regions_[region].rover; }
    bool Ready(uint32_t region = 0) const { return Base(region) != nullptr; }
    bool Owned(uint32_t region) const {
        return regions_[region].owned.load(std::memory_order_acquire);
    }
    uint32_t RegionSize() const { return regionSize_; }
    uint32_t AllocCalls() const; // of every region
    uint32_t FreeCalls() const;  // every release call, null included
    // Index of the region that holds p; kTempRegions when none does.
    uint32_t RegionIndex(const void* p) const;
    bool Holds(uint32_t index, const void* p) const; // region `index` holds p

private:
    // One region's state and its lock, on cache lines of its own. A region owned by a thread
    // is changed by that thread alone; any other under its lock.
    struct alignas(64) TEMPREGION {
        TEMPBLOCK* base = nullptr;  // null until set up and after release; published in bases_
        TEMPBLOCK* rover = nullptr; // where the next search starts; null when no free piece known
        VCriticalSection cs;
        std::atomic<bool> owned{false}; // a thread has taken it as its own
        // Counted by the owner or under the lock, read by anyone.
        std::atomic<uint32_t> allocCalls{0};
        std::atomic<uint32_t> freeCalls{0}; // blocks of this region; other calls of its threads
        // Written by the other threads: the pieces they handed back, not yet taken in.
        alignas(64) std::atomic<TEMPBLOCK*> handed{nullptr};
        std::atomic<uint32_t> handedCalls{0};

        void Count(std::atomic<uint32_t>& calls) {
            calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
    };

    bool Shared() const { return !threadRegions_ || VThreadIsSingle(); } // all on region 0
    uint32_t Home();                 // the caller's region, bound on its first call
    uint32_t BoundHome() const;      // the caller's region, without binding one
    bool Mine(uint32_t index) const; // the caller owns region `index`
    uint32_t Bind();                 // a free region for the caller, else the shared one
    friend struct TempRetirer;
    void Unbind(uint32_t index); // its owner ends
    void Settle(TEMPREGION& r);  // by whoever holds the region
    void Adopt(TEMPREGION& r);   // settles a region without an owner whose list is not empty
    uint32_t IndexOf(const TEMPREGION& r) const { return static_cast<uint32_t>(&r - regions_); }
    bool SetUp(TEMPREGION& r);
    void ReleaseRegion(TEMPREGION& r); // by the owner or under the lock
    bool Idle(const TEMPREGION& r) const;
    static TEMPBLOCK* FindFit(const TEMPREGION& r, uint32_t n);
    static TEMPBLOCK* FirstFree(TEMPBLOCK* from);
    void* Fallback(uint32_t n);
    void* Carve(TEMPREGION& r, uint32_t n);             // Allocate's work on one region
    static void Merge(TEMPREGION& r, TEMPBLOCK* piece); // Free's work on one region
    static void TakeBack(TEMPREGION& r);                // the pieces handed back, by the owner

    TEMPREGION regions_[kTempRegions];
    // The regions' bases again, read by every Free's search and written only when a region is
    // set up or released (under its lock), so apart from the regions' lines.
    alignas(64) std::atomic<TEMPBLOCK*> bases_[kTempRegions] = {};
    std::atomic<uint32_t> reach_{0}; // regions at and above this index were never set up
    VMemSmall& general_;             // the regions and the requests they cannot serve
    uint32_t regionSize_;
    bool threadRegions_ = false;
};

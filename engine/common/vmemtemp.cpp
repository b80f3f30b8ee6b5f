#include "common/vmemtemp.h"

#include "common/vmemsmall.h"
#include "include/vcslock.h"
#include "platform/vthread.h"

namespace {
constexpr uint32_t RoundUp16(uint32_t n) {
    return (n + 15) & ~15u;
}
char* DataOf(TEMPBLOCK* piece) {
    return reinterpret_cast<char*>(piece) + kTempHeaderSize;
}

// The arena this thread allocates from and its region there. Constant-initialised and
// trivially destroyed, so it can be read from a thread's first call to its last (before main,
// and after the thread's own storage has been torn down). Once set it stays: a thread past
// its teardown is left on the shared region.
struct TEMPBINDING {
    VMemTemp* arena;
    uint32_t region;
    bool owns; // the region is this thread's own and goes back when the thread ends
};
constinit thread_local TEMPBINDING t_tempBinding
    [[gnu::tls_model("initial-exec")]] = {nullptr, 0, false};
// Enters a critical section unless it is null, and leaves it at the end of the scope.
class MaybeLock {
public:
    explicit MaybeLock(VCriticalSection* cs) : cs_(cs) {
        if (cs_) cs_->Enter();
    }
    ~MaybeLock() {
        if (cs_) cs_->Leave();
    }
    MaybeLock(const MaybeLock&) = delete;
    MaybeLock& operator=(const MaybeLock&) = delete;

private:
    VCriticalSection* cs_;
};
} // namespace

// Gives the thread's region back when the thread's storage is torn down. Built (and its
// destruction registered) on the thread's first binding only.
struct TempRetirer {
    bool armed = false;
    ~TempRetirer() {
        TEMPBINDING& binding = t_tempBinding;
        if (!binding.owns) return;
        const uint32_t index = binding.region;
        binding = {binding.arena, kTempShared, false};
        binding.arena->Unbind(index);
    }
};

namespace {
thread_local TempRetirer t_tempRetirer;
}

inline uint32_t VMemTemp::Home() {
    if (Shared()) return 0;
    const TEMPBINDING& binding = t_tempBinding;
    if (binding.arena == this) [[likely]]
        return binding.region;
    return binding.arena ? kTempShared : Bind();
}

inline uint32_t VMemTemp::BoundHome() const {
    if (Shared()) return 0;
    const TEMPBINDING& binding = t_tempBinding;
    return binding.arena == this ? binding.region : kTempShared;
}

inline bool VMemTemp::Mine(uint32_t index) const {
    const TEMPBINDING& binding = t_tempBinding;
    return binding.owns && binding.arena == this && binding.region == index;
}

VMemTemp::VMemTemp(VMemSmall& general, uint32_t regionSize)
    : general_(general), regionSize_(regionSize & ~15u) {}

VMemTemp::~VMemTemp() {
    Release();
}

// The lowest region no thread owns, so that threads coming and going reuse the same few.
uint32_t VMemTemp::Bind() {
    uint32_t index = kTempShared;
    for (uint32_t i = 0; i < kTempShared && index == kTempShared; ++i) {
        bool expected = false;
        if (!regions_[i].owned.load(std::memory_order_relaxed) &&
            regions_[i].owned.compare_exchange_strong(expected, true, std::memory_order_acquire))
            index = i;
    }
    const bool owns = index != kTempShared;
    t_tempBinding = {this, index, owns};
    if (owns) t_tempRetirer.armed = true;
    return index;
}

// The owner ends: the region is left without one (see Adopt).
void VMemTemp::Unbind(uint32_t index) {
    TEMPREGION& r = regions_[index];
    Settle(r);
    r.owned.store(false, std::memory_order_seq_cst);
    Adopt(r);
}

// By the region's owner or a thread holding it for a while: takes in what was handed back and
// gives the memory back when nothing is in use.
void VMemTemp::Settle(TEMPREGION& r) {
    if (!r.base) return;
    TakeBack(r);
    if (Idle(r)) ReleaseRegion(r);
}

// A region without an owner whose pieces wait in its handed list is taken for as long as it
// takes to settle it. The thread that leaves a region ownerless looks at the list after its
// flag store, and one that hands a piece back looks at the flag after its push (both in one
// total order), so a piece handed back as the owner ends is always taken in by one of them.
// When another thread holds or takes the region meanwhile, that one takes the pieces in.
void VMemTemp::Adopt(TEMPREGION& r) {
    while (r.handed.load(std::memory_order_seq_cst)) {
        bool expected = false;
        if (!r.owned.compare_exchange_strong(expected, true, std::memory_order_acquire)) return;
        Settle(r);
        r.owned.store(false, std::memory_order_seq_cst);
    }
}

bool VMemTemp::Idle(const TEMPREGION& r) const {
    return r.base && r.base->size >= 0 && !r.base->next;
}

bool VMemTemp::SetUp(TEMPREGION& r) {
    if (regionSize_ <= kTempHeaderSize) return false;
    TEMPBLOCK* base = static_cast<TEMPBLOCK*>(general_.Allocate(regionSize_));
    if (!base) return false;
    base->size = static_cast<int32_t>(regionSize_ - kTempHeaderSize);
    base->prev = nullptr;
    base->next = nullptr;
    r.base = base;
    r.rover = base;
    const uint32_t index = IndexOf(r);
    bases_[index].store(base, std::memory_order_release);
    // Free searches the regions below reach_: published after the base.
    uint32_t reach = reach_.load(std::memory_order_relaxed);
    while (reach <= index &&
           !reach_.compare_exchange_weak(reach, index + 1, std::memory_order_release)) {
    }
    return true;
}

void VMemTemp::ReleaseRegion(TEMPREGION& r) {
    TEMPBLOCK* const base = r.base;
    // Cleared before the memory goes: an address the general allocator hands out later must
    // not be taken for one of this region's.
    bases_[IndexOf(r)].store(nullptr, std::memory_order_release);
    r.base = nullptr;
    r.rover = nullptr;
    r.handed.store(nullptr, std::memory_order_relaxed);
    general_.Free(base);
}

TEMPBLOCK* VMemTemp::FirstFree(TEMPBLOCK* from) {
    for (TEMPBLOCK* piece = from; piece; piece = piece->prev)
        if (piece->size >= 0) return piece;
    for (TEMPBLOCK* piece = from; piece; piece = piece->next)
        if (piece->size >= 0) return piece;
    return nullptr;
}

// The rover is taken on an exact fit; any other piece must be strictly larger than n.
TEMPBLOCK* VMemTemp::FindFit(const TEMPREGION& r, uint32_t n) {
    TEMPBLOCK* const rover = r.rover;
    if (rover->size >= 0 && n <= static_cast<uint32_t>(rover->size)) return rover;
    for (TEMPBLOCK* piece = rover->prev; piece; piece = piece->prev)
        if (piece->size >= 0 && static_cast<uint32_t>(piece->size) > n) return piece;
    for (TEMPBLOCK* piece = rover->next; piece; piece = piece->next)
        if (piece->size >= 0 && static_cast<uint32_t>(piece->size) > n) return piece;
    return nullptr;
}

void* VMemTemp::Fallback(uint32_t n) {
    return general_.Allocate(n);
}

void* VMemTemp::Allocate(uint32_t n) {
    const uint32_t home = Home();
    TEMPREGION& r = regions_[home];
    const bool mine = !Shared() && Mine(home);
    MaybeLock lock(mine ? nullptr : &r.cs);
    if (!r.base && !SetUp(r)) return nullptr;
    r.Count(r.allocCalls);
    if (mine && r.handed.load(std::memory_order_relaxed)) TakeBack(r);
    return Carve(r, n);
}

void* VMemTemp::Carve(TEMPREGION& r, uint32_t n) {
    if (n == 0 || n > regionSize_ - kTempHeaderSize || !r.rover) return Fallback(n);
    TEMPBLOCK* piece = FindFit(r, n);
    if (!piece) return Fallback(n);

    // Sizes count whole 16-byte steps, so a piece released next to free ones merges back exactly.
    const uint32_t rounded = RoundUp16(n);
    piece->size = -static_cast<int32_t>(rounded);
    char* const end = piece->next ? reinterpret_cast<char*>(piece->next)
                                  : reinterpret_cast<char*>(r.base) + regionSize_;
    char* const split = DataOf(piece) + rounded;
    if (split + kTempHeaderSize >= end) {
        // No room for another piece: this one keeps the spare bytes.
        r.rover = FirstFree(piece);
    } else {
        TEMPBLOCK* rest = reinterpret_cast<TEMPBLOCK*>(split);
        rest->size = static_cast<int32_t>(end - split - kTempHeaderSize);
        rest->prev = piece;
        rest->next = piece->next;
        if (rest->next) rest->next->prev = rest;
        piece->next = rest;
        r.rover = rest;
    }
    return DataOf(piece);
}

bool VMemTemp::Holds(uint32_t index, const void* p) const {
    const char* const address = static_cast<const char*>(p);
    const char* const base =
        reinterpret_cast<const char*>(bases_[index].load(std::memory_order_acquire));
    return base && address >= base && address < base + regionSize_;
}

uint32_t VMemTemp::RegionIndex(const void* p) const {
    const uint32_t reach = reach_.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < reach; ++i)
        if (Holds(i, p)) return i;
    return kTempRegions;
}

void VMemTemp::Free(void* p) {
    // Most blocks go back on the thread that took them: its own region is tried first.
    const uint32_t home = BoundHome();
    const uint32_t index = !p ? kTempRegions : Holds(home, p) ? home : RegionIndex(p);
    const bool shared = Shared();
    if (index == kTempRegions) { // null, or a block of the general allocator
        TEMPREGION& r = regions_[home];
        MaybeLock lock(!shared && Mine(home) ? nullptr : &r.cs);
        r.Count(r.freeCalls);
        if (p) general_.Free(p);
        return;
    }
    TEMPREGION& r = regions_[index];
    TEMPBLOCK* const piece = reinterpret_cast<TEMPBLOCK*>(static_cast<char*>(p) - kTempHeaderSize);
    if (shared || index == kTempShared) {
        VCSLock lock(&r.cs);
        r.Count(r.freeCalls);
        return Merge(r, piece);
    }
    if (Mine(index)) {
        r.Count(r.freeCalls);
        return Merge(r, piece);
    }
    // Another thread's region, or one without an owner: its owner takes the piece in. A block
    // in use keeps the region from being released, so the region stays while this runs.
    r.handedCalls.fetch_add(1, std::memory_order_relaxed);
    TEMPBLOCK* head = r.handed.load(std::memory_order_relaxed);
    do {
        piece->handed = head;
    } while (!r.handed.compare_exchange_weak(head, piece, std::memory_order_seq_cst,
                                             std::memory_order_relaxed));
    if (!r.owned.load(std::memory_order_seq_cst)) Adopt(r);
}

void VMemTemp::TakeBack(TEMPREGION& r) {
    TEMPBLOCK* piece = r.handed.exchange(nullptr, std::memory_order_acquire);
    while (piece) {
        TEMPBLOCK* const next = piece->handed; // read first: merging may absorb the piece
        Merge(r, piece);
        piece = next;
    }
}

void VMemTemp::Merge(TEMPREGION& r, TEMPBLOCK* piece) {
    piece->size = -piece->size;
    bool merged = false;
    if (piece->prev && piece->prev->size >= 0) {
        TEMPBLOCK* prev = piece->prev;
        prev->size += piece->size + static_cast<int32_t>(kTempHeaderSize);
        prev->next = piece->next;
        if (piece->next) piece->next->prev = prev;
        piece = prev;
        merged = true;
    }
    if (piece->next && piece->next->size >= 0) {
        TEMPBLOCK* next = piece->next;
        piece->size += next->size + static_cast<int32_t>(kTempHeaderSize);
        piece->next = next->next;
        if (next->next) next->next->prev = piece;
        merged = true;
    }
    if (!r.rover || merged) r.rover = piece;
}

// At the manager's shut-down, when no other thread is left to use a region.
void VMemTemp::Release() {
    for (TEMPREGION& r : regions_) {
        VCSLock lock(&r.cs);
        if (r.base) ReleaseRegion(r);
    }
}

uint32_t VMemTemp::AllocCalls() const {
    uint32_t calls = 0;
    for (const TEMPREGION& r : regions_)
        calls += r.allocCalls.load(std::memory_order_relaxed);
    return calls;
}

uint32_t VMemTemp::FreeCalls() const {
    uint32_t calls = 0;
    for (const TEMPREGION& r : regions_)
        calls += r.freeCalls.load(std::memory_order_relaxed) +
                 r.handedCalls.load(std::memory_order_relaxed);
    return calls;
}

#include "common/vmemoryman.h"

#include "include/vmemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#if VANTOR_SYSTEM_HEAP
#include <malloc.h>
#endif

VMemoryMan::VMemoryMan() : small_(large_), temp_(small_, kTempRegionSize) {}

// The arena goes first: its region goes back through the small-block allocator.
VMemoryMan::~VMemoryMan() {
    temp_.Release();
}

#if !VANTOR_SYSTEM_HEAP
extern "C" int __cxa_atexit(void (*destructor)(void*), void* arg, void* dso);
extern "C" void* __dso_handle;
#endif

namespace {

// Every entry point reads g_slow once; it is 0 on the hot path. Its bits send a call to the
// slow path: the global manager is not built yet, a fail hook is set, or the manager has been
// shut down at exit.
constexpr uint32_t kSlowUnbuilt = 1;
constexpr uint32_t kSlowFail = 2;
constexpr uint32_t kSlowDown = 4;

#if VANTOR_SYSTEM_HEAP
constinit std::atomic<uint32_t> g_slow{0};
#else
constinit std::atomic<uint32_t> g_slow{kSlowUnbuilt};
// The manager lives in static storage, constructed in place by the first call that needs it:
// shared libraries may allocate from their static constructors before any of ours has run.
alignas(VMemoryMan) unsigned char g_storage[sizeof(VMemoryMan)];
constinit VSpinWord g_buildLock{0};
#endif
constinit std::atomic<VMemFailHook> g_failHook{nullptr};

// True when the fail hook makes this allocation fail.
bool FailNow() {
    const VMemFailHook hook = g_failHook.load(std::memory_order_acquire);
    return hook && hook();
}

#if VANTOR_SYSTEM_HEAP

inline void* SystemAlloc(uint32_t size) {
    return std::malloc(size ? size : 16);
}
inline void* PrimaryAlloc(uint32_t size) {
    return SystemAlloc(size);
}
inline void PrimaryFree(void* p) {
    std::free(p);
}
inline void* PrimaryTempAlloc(uint32_t size) {
    return SystemAlloc(size);
}
inline void PrimaryTempFree(void* p) {
    std::free(p);
}
inline bool Gone(uint32_t) {
    return false;
}

#else

VMemoryMan& Man() {
    return *std::launder(reinterpret_cast<VMemoryMan*>(g_storage));
}

// Registered right after construction the way the compiler registers a static object's
// destructor, with this module's handle (so a wrapped atexit cannot move it), and so run after
// the static destructors of everything built later. Shared libraries built earlier still run
// theirs afterwards and read their objects, so only the arena and the pages of classes with
// no block in use go back; the manager itself is never destroyed. Releases that arrive
// afterwards are ignored.
void Destroy(void*) {
    Man().Temp().Release();
    g_slow.fetch_or(kSlowDown, std::memory_order_release);
    Man().Small().ReleaseIdleClasses();
}

void Build() {
    VSpinLock(g_buildLock);
    if (g_slow.load(std::memory_order_acquire) & kSlowUnbuilt) {
        ::new (static_cast<void*>(g_storage)) VMemoryMan(); // in place: no allocation
        Man().Small().EnableThreadCaches();                 // the manager is never destroyed
        Man().Temp().EnableThreadRegions();
        __cxa_atexit(Destroy, nullptr, &__dso_handle);
        g_slow.fetch_and(~kSlowUnbuilt, std::memory_order_release);
    }
    VSpinUnlock(g_buildLock);
}

// Blocks after the shut-down come straight from the system heap; their releases are ignored
// like every late release, because a late address may lie in a page already returned.
inline void* SystemAlloc(uint32_t size) {
    return std::malloc(size ? size : 16);
}
inline void* PrimaryAlloc(uint32_t size) {
    return Man().Small().Allocate(size);
}
inline void PrimaryFree(void* p) {
    Man().Small().Free(p);
}
inline void* PrimaryTempAlloc(uint32_t size) {
    return Man().Temp().Allocate(size);
}
inline void PrimaryTempFree(void* p) {
    Man().Temp().Free(p);
}
// No manager to release to: not built yet (so the block is not ours) or already shut down.
inline bool Gone(uint32_t slow) {
    return slow & (kSlowUnbuilt | kSlowDown);
}

#endif

enum class Route { Primary, System, Fail };

// The slow path of an allocation: builds the manager, fires an armed failure, or sends the
// request to the system heap after the shut-down.
Route SlowRoute() {
#if !VANTOR_SYSTEM_HEAP
    if (g_slow.load(std::memory_order_acquire) & kSlowUnbuilt) Build();
#endif
    if ((g_slow.load(std::memory_order_relaxed) & kSlowFail) && FailNow()) return Route::Fail;
    if (g_slow.load(std::memory_order_acquire) & kSlowDown) return Route::System;
    return Route::Primary;
}

} // namespace

namespace {

[[gnu::noinline]] void* SlowAlloc(uint32_t size) {
    switch (SlowRoute()) {
    case Route::Fail:
        return nullptr;
    case Route::System:
        return SystemAlloc(size);
    case Route::Primary:
        break;
    }
    return PrimaryAlloc(size);
}

[[gnu::noinline]] void* SlowTempAlloc(uint32_t size) {
    switch (SlowRoute()) {
    case Route::Fail:
        return nullptr;
    case Route::System:
        return SystemAlloc(size);
    case Route::Primary:
        break;
    }
    return PrimaryTempAlloc(size);
}

} // namespace

void* VMemAlloc(uint32_t size) {
    if (g_slow.load(std::memory_order_acquire) != 0) [[unlikely]]
        return SlowAlloc(size);
    return PrimaryAlloc(size);
}

void VMemFree(void* p) {
    const uint32_t slow = g_slow.load(std::memory_order_acquire);
    if (slow != 0 && Gone(slow)) [[unlikely]]
        return;
    PrimaryFree(p);
}

uint32_t VMemSize(const void* p) {
    if (!p) return 0;
#if VANTOR_SYSTEM_HEAP
    return static_cast<uint32_t>(malloc_usable_size(const_cast<void*>(p)));
#else
    if (Gone(g_slow.load(std::memory_order_acquire))) return 0;
    const MEMHEADER* header = VMemHeaderOf(p);
    if (header->state == MEM_SMALL_USED && header->sizeClass >= 0 &&
        header->sizeClass < kMemClasses)
        return VMemClassDataSize(header->sizeClass);
    if (header->state == MEM_LARGE) return static_cast<uint32_t>(header->size - kMemHeaderSize);
    return 0;
#endif
}

void* VMemRealloc(void* p, uint32_t size) {
    if (!p) return VMemAlloc(size);
    if (size == 0) {
        VMemFree(p);
        return nullptr;
    }
    // After the shut-down the size of a block is unknown, so it cannot be copied safely.
    if (VMemIsShutDown()) return nullptr;
    const uint32_t current = VMemSize(p);
    if (size <= current) return p;
    void* q = VMemAlloc(size);
    if (!q) return nullptr;
    if (q != p) {
        std::memcpy(q, p, current);
        VMemFree(p);
    }
    return q;
}

// The distance to the underlying block sits in the 4 bytes before the result. Blocks are
// 16-byte aligned and the alignment is at least 16, so that distance is never below 16.
void* VMemAllocAligned(uint32_t size, uint32_t align) {
    if (align == 0 || (align & (align - 1)) != 0) return nullptr;
    if (align < 16) align = 16;
    if (uint64_t{size} + align + 4 > UINT32_MAX) return nullptr;
    char* raw = static_cast<char*>(VMemAlloc(size + align + 4));
    if (!raw) return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t result =
        (address % align) ? (address & ~uintptr_t{align - 1}) + align : address + align;
    const uint32_t offset = static_cast<uint32_t>(result - address);
    std::memcpy(raw + offset - 4, &offset, 4);
    return raw + offset;
}

void VMemFreeAligned(void* p) {
    if (!p) return;
    uint32_t offset;
    std::memcpy(&offset, static_cast<char*>(p) - 4, 4);
    VMemFree(static_cast<char*>(p) - offset);
}

void VMemGarbageCollect() {
    if (VMemoryMan* man = VMemGlobalManager()) man->Small().GarbageCollect();
}

void VMemDumpLog(const char* path) {
    std::FILE* file = std::fopen(path, "wt");
    if (!file) return;
    std::fputs("////////////////////MemLog//////////////////////\n", file);
    std::fputs("\n", file);
    std::fputs("////////////////////MemLarge////////////////////\n", file);
    std::fputs("\n", file);
    std::fputs("////////////////////MemSmall////////////////////\n", file);
    std::fclose(file);
}

void VMemGetSmallStats(int cls, uint32_t* blockSize, uint32_t* totalBlocks, uint32_t* freeBlocks) {
    uint32_t block = 0, total = 0, free = 0;
    if (cls >= 0 && cls < kMemClasses) {
        block = VMemClassBlockSize(cls);
        if (VMemoryMan* man = VMemGlobalManager()) {
            total = man->Small().TotalBlocks(cls);
            free = man->Small().FreeBlocks(cls);
        }
    }
    if (blockSize) *blockSize = block;
    if (totalBlocks) *totalBlocks = total;
    if (freeBlocks) *freeBlocks = free;
}

void* VMemTempAlloc(uint32_t size) {
    if (g_slow.load(std::memory_order_acquire) != 0) [[unlikely]]
        return SlowTempAlloc(size);
    return PrimaryTempAlloc(size);
}

void VMemTempFree(void* p) {
    const uint32_t slow = g_slow.load(std::memory_order_acquire);
    if (slow != 0 && Gone(slow)) [[unlikely]]
        return;
    PrimaryTempFree(p);
}

VMemoryMan* VMemGlobalManager() {
#if VANTOR_SYSTEM_HEAP
    return nullptr;
#else
    if (g_slow.load(std::memory_order_acquire) & kSlowUnbuilt) Build();
    if (g_slow.load(std::memory_order_acquire) & kSlowDown) return nullptr;
    return &Man();
#endif
}

void VMemSetFailHook(VMemFailHook hook) {
    g_failHook.store(hook, std::memory_order_release);
    if (hook)
        g_slow.fetch_or(kSlowFail, std::memory_order_relaxed);
    else
        g_slow.fetch_and(~kSlowFail, std::memory_order_relaxed);
}

bool VMemIsShutDown() {
    return g_slow.load(std::memory_order_acquire) & kSlowDown;
}

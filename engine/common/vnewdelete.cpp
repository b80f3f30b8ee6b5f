// The global new/delete family of every program that links vantor_new, routed to the memory
// manager. On Linux the executable's operators serve the whole process, shared libraries and
// the C++ runtime included, so all twenty forms are replaced: the runtime's aligned new does
// not call the plain one, and a partial set would mix allocators. The throwing forms throw
// std::bad_alloc on failure (after the new handler, when one is set), as the standard
// containers need; the nothrow forms return null, and the engine uses only those.
// The system-heap build defines none of them: the C++ library's own operators (or a
// sanitizer's, which also check that each block goes back through the matching form) serve
// the process then.
#include "include/vmemory.h"

#if !VANTOR_SYSTEM_HEAP

#include <cstddef>
#include <cstdint>
#include <new>

namespace {
inline void* Alloc(std::size_t size) {
    return size <= UINT32_MAX ? VMemAlloc(static_cast<uint32_t>(size)) : nullptr;
}
inline void* AllocAligned(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    return size <= UINT32_MAX && a <= UINT32_MAX
               ? VMemAllocAligned(static_cast<uint32_t>(size), static_cast<uint32_t>(a))
               : nullptr;
}

// The throwing forms: while the allocation fails, the program's new handler runs (it may
// free memory, or end the program), and without one std::bad_alloc is thrown. Out of line,
// so that the hot path of new stays one call and a test.
[[gnu::noinline, gnu::cold]] void* RetryOrThrow(std::size_t size) {
    for (;;) {
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
        if (void* p = Alloc(size)) return p;
    }
}
[[gnu::noinline, gnu::cold]] void* RetryOrThrowAligned(std::size_t size, std::align_val_t align) {
    for (;;) {
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
        if (void* p = AllocAligned(size, align)) return p;
    }
}
inline void* AllocOrThrow(std::size_t size) {
    void* p = Alloc(size);
    return p ? p : RetryOrThrow(size);
}
inline void* AllocAlignedOrThrow(std::size_t size, std::align_val_t align) {
    void* p = AllocAligned(size, align);
    return p ? p : RetryOrThrowAligned(size, align);
}
} // namespace

void* operator new(std::size_t size) {
    return AllocOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Alloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Alloc(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return AllocAlignedOrThrow(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return AllocAlignedOrThrow(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocAligned(size, align);
}

void operator delete(void* p) noexcept {
    VMemFree(p);
}
void operator delete[](void* p) noexcept {
    VMemFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    VMemFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    VMemFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    VMemFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    VMemFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    VMemFreeAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    VMemFreeAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    VMemFreeAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    VMemFreeAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    VMemFreeAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    VMemFreeAligned(p);
}

#endif

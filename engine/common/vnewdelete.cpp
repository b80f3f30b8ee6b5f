// The global new/delete family of every program that links vantor_new, routed to the memory
// manager. On Linux the executable's operators serve the whole process, shared libraries and
// the C++ runtime included, so all twenty forms are replaced: the runtime's aligned new does
// not call the plain one, and a partial set would mix allocators. Every new returns null on
// failure instead of throwing (the engine is built with -fcheck-new and callers check).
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
} // namespace

void* operator new(std::size_t size) {
    return Alloc(size);
}
void* operator new[](std::size_t size) {
    return Alloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Alloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Alloc(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return AllocAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return AllocAligned(size, align);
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

/*
 * Wraps the Linux calls for mapping, advising on and releasing private anonymous memory. Nothing
 * is recorded here, so the caller keeps both pointer and size for the later calls. Failed advice
 * is ignored and leaves the memory usable.
 */
#include "platform/vvirtualmem.h"

#include <cstdint>
#include <sys/mman.h>
#include <sys/resource.h>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25 // the C library's headers may predate the call; the kernel decides
#endif

void* VVirtualAlloc(size_t bytes, bool commit) {
    // Map one large page more than asked and cut the unaligned ends off again.
    const size_t mapped = bytes + kVirtualHugePage;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (commit ? 0 : MAP_NORESERVE);
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // With 2 MiB asked, 4 MiB are mapped; if they start at 3 MiB, aligned is 4 MiB and 1 MiB is
    // cut from each end.
    const uintptr_t aligned = (start + kVirtualHugePage - 1) & ~uintptr_t{kVirtualHugePage - 1};
    if (aligned != start) munmap(raw, aligned - start);
    const uintptr_t end = aligned + bytes;
    if (end != start + mapped) munmap(reinterpret_cast<void*>(end), start + mapped - end);
    return reinterpret_cast<void*>(aligned);
}

void VVirtualFree(void* p, size_t bytes) {
    munmap(p, bytes);
}

void VVirtualAdviseHuge(void* p, size_t bytes) {
    // Begin rounds up and end rounds down: a range from 1 to 3 MiB gives 2 and 2, so nothing is
    // advised.
    const uintptr_t begin =
        (reinterpret_cast<uintptr_t>(p) + kVirtualHugePage - 1) & ~uintptr_t{kVirtualHugePage - 1};
    const uintptr_t end =
        (reinterpret_cast<uintptr_t>(p) + bytes) & ~uintptr_t{kVirtualHugePage - 1};
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void VVirtualCollapse(void* p, size_t bytes) {
    madvise(p, bytes, MADV_COLLAPSE);
}

void VVirtualDiscard(void* p, size_t bytes) {
    madvise(p, bytes, MADV_DONTNEED);
}

uint64_t VVirtualLimit() {
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return uint64_t{limit.rlim_cur};
}

#include "common/vmempages.h"

#include "platform/vthread.h"
#include "platform/vvirtualmem.h"

namespace {
static_assert(kMemRegionBytes % kVirtualHugePage == 0 && kMemPageStride > kMemPageSize);

// Returned pages, linked through their first word (so one small page of each stays resident).
struct FREEPAGE {
    FREEPAGE* next;
};

constinit VSpinWord g_lock{0};
constinit char* g_first = nullptr;   // the first region, on small pages until a second one
constinit uint32_t g_firstBytes = 0; // its size
constinit char* g_next = nullptr;    // next page of the newest region never handed out
constinit uint32_t g_left = 0;       // pages of the newest region never handed out
constinit uint32_t g_regions = 0;
constinit FREEPAGE* g_free = nullptr;
constinit bool g_reserveTried = false;

// The range to reserve: kMemReserveBytes, or under a limit on the process's address space a
// sixteenth of that limit in whole regions (none below one region), so that the reservation
// never takes the room the large blocks and the rest of the process need.
uintptr_t ReserveBytes() {
    const uint64_t limit = VVirtualLimit();
    if (limit / 16 >= kMemReserveBytes) return uintptr_t{kMemReserveBytes};
    return uintptr_t{limit / 16 / kMemRegionBytes * kMemRegionBytes};
}

// The next region, with its size in *bytes: a slice of the reserved range while it lasts,
// then a mapping of its own; when the system refuses a whole region, the largest of half,
// a quarter, ... down to one large page that it grants.
char* NewRegion(uint32_t* bytes) {
    if (!g_reserveTried) {
        g_reserveTried = true;
        const uintptr_t reserve = ReserveBytes();
        if (void* range = reserve ? VVirtualAlloc(reserve, false) : nullptr) {
            __atomic_store_n(&g_memPagesBase, reinterpret_cast<uintptr_t>(range), __ATOMIC_RELAXED);
            // Published last: a release that sees the size sees the base.
            __atomic_store_n(&g_memPagesBytes, reserve, __ATOMIC_RELEASE);
        }
    }
    const uintptr_t used = uintptr_t{g_regions} * kMemRegionBytes;
    *bytes = kMemRegionBytes;
    if (used < g_memPagesBytes) return reinterpret_cast<char*>(g_memPagesBase + used);
    for (uint32_t size = kMemRegionBytes; size >= kVirtualHugePage; size /= 2)
        if (char* region = static_cast<char*>(VVirtualAlloc(size, true))) {
            *bytes = size;
            return region;
        }
    return nullptr;
}
} // namespace

constinit uintptr_t g_memPagesBase = 0;
constinit uintptr_t g_memPagesBytes = 0;

void* VMemPageAlloc() {
    VSpinLock(g_lock);
    void* page = nullptr;
    bool collapse = false;
    if (g_free) {
        page = g_free;
        g_free = g_free->next;
        static_cast<FREEPAGE*>(page)->next = nullptr; // the page reads as zero again
    } else {
        if (g_left == 0) {
            uint32_t bytes = 0;
            if (char* region = NewRegion(&bytes)) {
                if (g_regions == 0) {
                    g_first = region;
                    g_firstBytes = bytes;
                } else {
                    VVirtualAdviseHuge(region, bytes);
                    collapse = g_regions == 1;
                }
                ++g_regions;
                g_next = region;
                g_left = bytes / kMemPageStride;
            }
        }
        if (g_left != 0) {
            page = g_next;
            g_next += kMemPageStride;
            --g_left;
        }
    }
    VSpinUnlock(g_lock);
    // Once, outside the lock: the copying takes a while, and the pages stay usable meanwhile.
    if (collapse) {
        VVirtualAdviseHuge(g_first, g_firstBytes);
        VVirtualCollapse(g_first, g_firstBytes);
    }
    return page;
}

void VMemPageFree(void* page) {
    VVirtualDiscard(page, kMemPageSize);
    VSpinLock(g_lock);
    FREEPAGE* freed = static_cast<FREEPAGE*>(page);
    freed->next = g_free;
    g_free = freed;
    VSpinUnlock(g_lock);
}

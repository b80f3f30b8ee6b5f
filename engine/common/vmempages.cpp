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
constinit char* g_first = nullptr;      // the first region, on small pages until a second one
constinit char* g_next = nullptr;       // next page of the newest region never handed out
constinit uint32_t g_left = 0;          // pages of the newest region never handed out
constinit uint32_t g_regions = 0;
constinit FREEPAGE* g_free = nullptr;
} // namespace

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
            if (char* region = static_cast<char*>(VVirtualAlloc(kMemRegionBytes))) {
                if (g_regions == 0) {
                    g_first = region;
                } else {
                    VVirtualAdviseHuge(region, kMemRegionBytes);
                    collapse = g_regions == 1;
                }
                ++g_regions;
                g_next = region;
                g_left = kMemPagesPerRegion;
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
        VVirtualAdviseHuge(g_first, kMemRegionBytes);
        VVirtualCollapse(g_first, kMemRegionBytes);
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

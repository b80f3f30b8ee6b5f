#include "common/vmempages.h"

#include "common/vmemheader.h"
#include "platform/vthread.h"
#include "platform/vvirtualmem.h"

namespace {
constexpr uint32_t kPagesPerSpan = kVirtualHugePage / kMemPageSize;
static_assert(kPagesPerSpan * kMemPageSize == kVirtualHugePage);

// Returned pages, linked through their first word (so one small page of each stays resident).
struct FREEPAGE {
    FREEPAGE* next;
};

constinit VSpinWord g_lock{0};
constinit char* g_spanNext = nullptr; // next page of the newest span never handed out
constinit uint32_t g_spanLeft = 0;    // pages of the newest span never handed out
constinit uint32_t g_spans = 0;
constinit char* g_plain[kMemPlainSpans]; // the spans on small pages, in the order obtained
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
        if (g_spanLeft == 0) {
            if (char* span = static_cast<char*>(VVirtualAlloc(kVirtualHugePage))) {
                if (g_spans < kMemPlainSpans) {
                    g_plain[g_spans] = span;
                } else {
                    VVirtualAdviseHuge(span, kVirtualHugePage);
                    collapse = g_spans == kMemPlainSpans;
                }
                ++g_spans;
                g_spanNext = span;
                g_spanLeft = kPagesPerSpan;
            }
        }
        if (g_spanLeft != 0) {
            page = g_spanNext;
            g_spanNext += kMemPageSize;
            --g_spanLeft;
        }
    }
    VSpinUnlock(g_lock);
    // Once, outside the lock: the copying takes a while, and the spans stay usable meanwhile.
    if (collapse) {
        for (char* span : g_plain) {
            VVirtualAdviseHuge(span, kVirtualHugePage);
            VVirtualCollapse(span, kVirtualHugePage);
        }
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

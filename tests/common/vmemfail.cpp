#include "vmemfail.h"

#include <atomic>

#include "common/vmemoryman.h"

namespace {

std::atomic<uint32_t> g_countdown{0};

// Counts one allocation down; the one that reaches zero fails and switches the hook off.
bool CountDown() {
    uint32_t n = g_countdown.load(std::memory_order_relaxed);
    while (n != 0) {
        if (g_countdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
            if (n != 1) return false;
            VMemSetFailHook(nullptr);
            return true;
        }
    }
    return false;
}

} // namespace

void VMemFailNth(uint32_t n) {
    g_countdown.store(n, std::memory_order_relaxed);
    VMemSetFailHook(n ? CountDown : nullptr);
}

uint32_t VMemFailPending() {
    return g_countdown.load(std::memory_order_relaxed);
}

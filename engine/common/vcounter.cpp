#include "include/vcounter.h"

#include "platform/vclock.h"

#include <atomic>

namespace {

// Process-wide clock state. The flags only ever turn on, so counters calibrating on several
// threads at once can only agree to fall back; atomics keep those writes well defined.
std::atomic<bool> g_frequencyPending{true};
std::atomic<int64_t> g_counterFrequency{0};
std::atomic<double> g_recordedFrequency{0.0};
std::atomic<bool> g_useMultimediaTimer{false};
std::atomic<bool> g_useSystemTime{false};

constexpr uint64_t CALIBRATION_FILE_TIME = 5000000; // 0.5 s in 100-ns units
constexpr int64_t DRIFT_LIMIT_MS = 200;

int64_t AbsoluteValue(int64_t v) {
    return v < 0 ? -v : v;
}

} // namespace

uint64_t VGetMicroSecond() {
    if (g_useSystemTime.load(std::memory_order_relaxed)) return VClockLocalFileTime() / 10;
    if (g_useMultimediaTimer.load(std::memory_order_relaxed))
        return uint64_t(VClockMilliseconds32()) * 1000;
    if (g_frequencyPending.load(std::memory_order_relaxed)) {
        g_counterFrequency.store(VCLOCK_COUNTER_FREQUENCY, std::memory_order_relaxed);
        g_frequencyPending.store(false, std::memory_order_relaxed);
    }
    int64_t c;
    if (!VClockCounter(&c)) return 0;
    const int64_t f = g_counterFrequency.load(std::memory_order_relaxed);
    // Split so that c * 1000000 cannot overflow.
    return uint64_t((c / f) * 1000000 + ((c % f) * 1000000) / f);
}

int64_t VGetMilliSecond() {
    return int64_t(VGetMicroSecond() / 1000);
}

uint32_t VGetMilliSecond32() {
    return uint32_t(VGetMicroSecond()) / 1000;
}

double VGetCounterFrequency() {
    return g_recordedFrequency.load(std::memory_order_relaxed);
}

int64_t VGetRawCounter() {
    int64_t c = 0;
    return VClockCounter(&c) ? c : 0;
}

VCounter::VCounter() {
    g_recordedFrequency.store(double(VCLOCK_COUNTER_FREQUENCY), std::memory_order_relaxed);
    uint32_t t0 = VClockMilliseconds32();
    int64_t q0 = int64_t(VGetMicroSecond() / 1000);
    uint64_t s0 = VClockLocalFileTime();
    uint32_t t1;
    int64_t q1;
    uint64_t s1;
    for (;;) {
        t1 = VClockMilliseconds32();
        q1 = int64_t(VGetMicroSecond() / 1000);
        s1 = VClockLocalFileTime();
        if (s1 < s0) {
            // The wall clock was set back: measure afresh rather than spin until it catches up.
            t0 = t1;
            q0 = q1;
            s0 = s1;
            continue;
        }
        if (s1 - s0 > CALIBRATION_FILE_TIME) break;
    }
    const int64_t d = int64_t((s1 - s0) / 10000);
    if (AbsoluteValue(q1 - q0 - d) > DRIFT_LIMIT_MS)
        g_useMultimediaTimer.store(true, std::memory_order_relaxed);
    if (AbsoluteValue(int64_t(uint32_t(t1 - t0)) - d) > DRIFT_LIMIT_MS)
        g_useSystemTime.store(true, std::memory_order_relaxed);
}

bool VCounter::Init() {
    lastTime = uint32_t(VGetMilliSecond());
    rate = 60.0f;
    tickCount = 0;
    return true;
}

bool VCounter::Reset() {
    return Init();
}

bool VCounter::Tick(bool* updated) {
    ++tickCount;
    const uint32_t now = uint32_t(VGetMilliSecond());
    // The 32-bit millisecond clock wraps every 49.7 days; the elapsed time survives the wrap.
    const uint32_t elapsed = now - lastTime;
    if (elapsed > 1000u) {
        rate = float(double(uint32_t(tickCount)) * 1000.0 / double(elapsed));
        lastTime = now;
        tickCount = 0;
        if (updated) *updated = true;
    } else if (updated) {
        *updated = false;
    }
    return true;
}

/*
 * Reads the system's monotonic and wall clocks through one helper and repackages seconds and
 * nanoseconds as counter ticks, wrapping milliseconds, calendar fields or a file time.
 */
#include "platform/vclock.h"

#include <ctime>

namespace {

// Seconds from 1601-01-01 (the file-time epoch) to 1970-01-01.
constexpr int64_t FILE_TIME_EPOCH_OFFSET = 11644473600;

bool ReadClock(clockid_t id, timespec* ts) {
    return clock_gettime(id, ts) == 0;
}

} // namespace

bool VClockCounter(int64_t* count) {
    timespec ts;
    if (!ReadClock(CLOCK_MONOTONIC, &ts)) return false;
    *count = int64_t(ts.tv_sec) * VCLOCK_COUNTER_FREQUENCY + ts.tv_nsec;
    return true;
}

uint32_t VClockMilliseconds32() {
    timespec ts;
    if (!ReadClock(CLOCK_MONOTONIC, &ts)) return 0;
    // Widened to 64 bits first, so the only loss is the final cut modulo 2^32: 4294968 s is
    // 4294968000 ms and returns 704.
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

bool VClockLocalTime(VClockDateTime* out) {
    timespec ts;
    tm local;
    if (!ReadClock(CLOCK_REALTIME, &ts) || !localtime_r(&ts.tv_sec, &local)) return false;
    // tm_year counts from 1900 and tm_mon from 0.
    out->year = uint16_t(local.tm_year + 1900);
    out->month = uint16_t(local.tm_mon + 1);
    out->dayOfWeek = uint16_t(local.tm_wday);
    out->day = uint16_t(local.tm_mday);
    out->hour = uint16_t(local.tm_hour);
    out->minute = uint16_t(local.tm_min);
    out->second = uint16_t(local.tm_sec);
    out->millisecond = uint16_t(ts.tv_nsec / 1000000);
    return true;
}

uint64_t VClockLocalFileTime() {
    timespec ts;
    tm local;
    if (!ReadClock(CLOCK_REALTIME, &ts) || !localtime_r(&ts.tv_sec, &local)) return 0;
    // tm_gmtoff is seconds east of UTC, daylight saving included: at UTC+8 it adds 28800.
    const int64_t seconds = int64_t(ts.tv_sec) + local.tm_gmtoff + FILE_TIME_EPOCH_OFFSET;
    return uint64_t(seconds) * 10000000 + uint64_t(ts.tv_nsec) / 100;
}

// Clocks of the platform layer: the monotonic performance counter (nanoseconds), a 32-bit
// monotonic millisecond timer that wraps, and the local wall-clock time, broken down or as a
// file time. Every call may run on any thread.
#pragma once

#include <cstdint>

inline constexpr int64_t VCLOCK_COUNTER_FREQUENCY = 1000000000; // counter ticks per second

struct VClockDateTime {
    uint16_t year;
    uint16_t month;     // 1..12
    uint16_t dayOfWeek; // 0 = Sunday
    uint16_t day;       // 1..31
    uint16_t hour;      // 0..23
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
};

// Reads the monotonic counter into *count. Returns false (count untouched) if it failed.
bool VClockCounter(int64_t* count);
// Monotonic milliseconds, low 32 bits; wraps about every 49.7 days.
uint32_t VClockMilliseconds32();
// The local time, broken down. Returns false (out untouched) if the clock failed.
bool VClockLocalTime(VClockDateTime* out);
// The local time as 100-nanosecond units since 1601-01-01; 0 if the clock failed.
uint64_t VClockLocalFileTime();

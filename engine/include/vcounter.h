// The engine's clock and a rate counter. The clock reads the monotonic performance counter,
// unless a VCounter's calibration found it drifting against the system time, in which case
// the millisecond timer (and, if that drifts too, the system time) serves for the rest of
// the process. The source flags only ever turn on. A VCounter belongs to one thread.
#pragma once

#include <cstdint>

uint64_t VGetMicroSecond();    // microseconds since an arbitrary start; 0 if the clock failed
int64_t VGetMilliSecond();     // VGetMicroSecond() / 1000
uint32_t VGetMilliSecond32();  // low 32 bits of VGetMicroSecond(), divided by 1000
double VGetCounterFrequency(); // ticks per second recorded by the latest VCounter
int64_t VGetRawCounter();      // the raw performance-counter value (nanoseconds here)

// Counts Tick calls and turns them into a rate per second about once a second.
class VCounter {
public:
    // Calibrates the clock sources: busy for about half a second. rate starts at 60.
    VCounter();
    virtual ~VCounter() = default;

    bool Init();  // starts a new measuring interval now; returns true
    bool Reset(); // the same as Init
    // Counts one call. When more than 1000 ms have passed since the interval began, sets rate
    // to calls per second and starts a new interval; *updated (if given) tells which
    // happened. Returns true.
    bool Tick(bool* updated = nullptr);

    uint32_t lastTime = 0; // millisecond clock (low 32 bits) at the start of the interval
    int32_t tickCount = 0; // Tick calls in the interval
    float rate = 60.0f;    // the latest rate per second
};

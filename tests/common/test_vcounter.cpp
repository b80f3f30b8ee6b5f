// The clock and VCounter. No timing assertions: only orderings and bounds that hold however
// slow or loaded the machine is.
#include "include/vcounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(VClock, MonotonicAndConsistent) {
    const uint64_t a = VGetMicroSecond();
    const int64_t ms = VGetMilliSecond();
    const uint64_t b = VGetMicroSecond();
    EXPECT_GT(a, 0u);
    EXPECT_LE(a, b);
    EXPECT_GE(uint64_t(ms), a / 1000);
    EXPECT_LE(uint64_t(ms), b / 1000);
    const int64_t raw1 = VGetRawCounter();
    const int64_t raw2 = VGetRawCounter();
    EXPECT_LE(raw1, raw2);
}

TEST(VCounter, TickTurnsCallsIntoARate) {
    VCounter counter; // calibrates for half a second
    EXPECT_EQ(counter.rate, 60.0f);
    EXPECT_EQ(VGetCounterFrequency(), 1e9);
    ASSERT_TRUE(counter.Reset());
    EXPECT_EQ(counter.tickCount, 0);

    // Each call sleeps at least 10 ms first, so the interval that ends after more than
    // 1000 ms holds at most about 100 calls per second, and at least one.
    bool updated = false;
    int calls = 0;
    while (!updated && calls < 1000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(counter.Tick(&updated));
        ++calls;
        if (!updated) {
            EXPECT_EQ(counter.rate, 60.0f);
            EXPECT_EQ(counter.tickCount, calls);
        }
    }
    ASSERT_TRUE(updated);
    EXPECT_GT(counter.rate, 0.0f);
    EXPECT_LE(counter.rate, 101.0f);
    EXPECT_EQ(counter.tickCount, 0);

    EXPECT_TRUE(counter.Tick()); // no pointer: allowed
    EXPECT_TRUE(counter.Init());
    EXPECT_EQ(counter.rate, 60.0f);
}

} // namespace

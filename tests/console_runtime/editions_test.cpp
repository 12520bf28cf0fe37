// The editions' own pieces: the tick difference and the seconds clock.

#include <gtest/gtest.h>

#include "editions/hires/clock.h"
#include "editions/ticks/ticks.h"
#include "platform/platform.h"

namespace {

// Checks the tick subtraction across the 32-bit wrap, then checks that the clock's factor is the
// reciprocal of the performance counter's frequency and that a reading in seconds is the counter
// scaled by it.
struct TickCase {
    uint32_t t0, t1, elapsed;
};

TEST(TickDifference, ModuloTwoToThe32) {
    const TickCase cases[] = {
        {4294967290u, 10u, 16u},        {1000u, 1000u, 0u},    {1000u, 1250u, 250u},
        {0u, 4294967295u, 4294967295u}, {4294967295u, 0u, 1u},
    };
    for (const TickCase& c : cases) {
        // Unsigned wraparound keeps the result right when t1 is numerically smaller: from
        // 4294967290, 6 ticks reach 0 and 10 more reach t1, which makes 16.
        EXPECT_EQ(tick_difference(c.t0, c.t1), c.elapsed) << c.t0 << " to " << c.t1;
    }
}

TEST(HiresClock, ReadingsAreCounterTicksTimesSecondsPerTick) {
    clock_init();
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(seconds_per_tick, 1.0 / static_cast<double>(frequency.QuadPart));

    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    // Taken between two raw readings, so the value has bounds without a fixed tolerance.
    double seconds = clock_seconds();
    QueryPerformanceCounter(&after);
    // Seconds, not ticks or milliseconds: between the two counter readings.
    EXPECT_GE(seconds, static_cast<double>(before.QuadPart) * seconds_per_tick);
    EXPECT_LE(seconds, static_cast<double>(after.QuadPart) * seconds_per_tick);
}

}  // namespace

// The rounds' own rules: the seed a comparison draws, the times taken from
// another process, and the stages' limits.

#include "tools/repeat/rounds.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <string>

namespace {

TEST(Rounds, FreshSeedsReadBackFromJsonAsDoubles) {
    // A seed at or above 2^53 is read by jq or JavaScript as another number,
    // which draws another order.
    for (int i = 0; i < 1000; ++i) {
        const uint64_t seed = fresh_seed();
        EXPECT_LT(seed, uint64_t{1} << 53);
        EXPECT_EQ(static_cast<uint64_t>(static_cast<double>(seed)), seed);
    }
}

TEST(Rounds, TimesTakenFromAnotherProcess) {
    const struct {
        double time;
        const char* unit;
        bool taken;
    } rows[] = {
        {0.004, "s", true},
        {4.0, "ms", true},
        {86399.0, "s", true},
        {86400.0, "s", false},
        {0.0, "s", false},
        {0.0, "ms", false},
        {-0.004, "s", false},
        {1e300, "s", false},
        {86400000.0, "ms", false},
        {86399999.0, "ms", true},
        {INFINITY, "s", false},
        {NAN, "s", false},
        // A nanosecond, the finest step of any clock, is the least: below it
        // (a subnormal too) a ratio grows without bound.
        {1e-9, "s", true},
        {9.9e-10, "s", false},
        {1e-6, "ms", true},
        {9.9e-7, "ms", false},
        {5e-324, "s", false},
        {1e-300, "s", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(time_is_possible(r.time, r.unit), r.taken) << r.time << ' ' << r.unit;
    }
}

TEST(Rounds, WallAndCpuTimesTakenFromAnotherProcess) {
    const struct {
        double wall, cpu;
        bool taken;
    } rows[] = {
        {0.004, 0.004, true},     {0.004, 0.0, true},     {0.004, 0.02, true},   {86399.0, 86399.0, true},
        {0.0, 0.0, false},        {-0.004, 0.004, false}, {0.004, -1e-9, false}, {86400.0, 0.004, false},
        {0.004, 86400.0, false},  {NAN, 0.004, false},    {0.004, NAN, false},   {INFINITY, 0.004, false},
        {0.004, INFINITY, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(wall_and_cpu_are_possible(r.wall, r.cpu), r.taken) << r.wall << ' ' << r.cpu;
    }
}

TEST(Rounds, ADrawingLostTheProcessorByItsWallTimeBeyondItsCpuTime) {
    const struct {
        double wall, cpu, step;
        bool lost;
    } rows[] = {
        // A fine clock (Linux): 0.15 ms beyond the CPU time is lost, less is not.
        {0.00415, 0.004, 1e-9, false},
        {0.0041502, 0.004, 1e-9, true},
        {0.0041, 0.004, 1e-9, false},
        {0.008, 0.004, 1e-9, true},
        // A CPU time above the wall time (a coarse clock's step) is never lost.
        {0.004, 0.015625, 1e-9, false},
        // Windows' 15.625 ms step: only a loss beyond a whole step is seen.
        {0.004, 0.0, 0.015625, false},
        {0.0158, 0.0, 0.015625, true},
        {0.0200, 0.015625, 0.015625, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(lost_processor(r.wall, r.cpu, r.step), r.lost) << r.wall << ' ' << r.cpu << ' ' << r.step;
    }
}

TEST(Rounds, StageLimitGrowsWithTheDrawingsItWaitsFor) {
    RoundPlan plan{};
    plan.limit_floor_s = 60.0;
    plan.drawing_s = 0.004;
    EXPECT_DOUBLE_EQ(stage_limit(plan, 0), 60.0);
    EXPECT_DOUBLE_EQ(stage_limit(plan, 1), 60.0 + limit_factor * 0.004);
    EXPECT_DOUBLE_EQ(stage_limit(plan, 7), 60.0 + limit_factor * 7 * 0.004);
}

}  // namespace

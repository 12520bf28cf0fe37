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

TEST(Rounds, ALossIsCountedOnlyWhereItCanLieInsideTheInterval) {
    // hires: the interval's own wall time, not the wall time around it,
    // which also holds the CPU clock's reading after the interval, where a
    // switch often falls. Tick-count editions: the wall time around it.
    const struct {
        double sample;
        const char* unit;
        double wall_s, cpu_s;
        bool lost;
    } rows[] = {
        {0.004, "s", 0.012, 0.004, false},  // lost 8 ms outside the interval
        {0.012, "s", 0.012, 0.004, true},   // lost inside
        {4.0, "ms", 0.012, 0.004, true},    // a whole tick cannot place it
        {4.0, "ms", 0.0041, 0.004, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(lost_processor(interval_seconds(r.sample, r.unit, r.wall_s), r.cpu_s, 1e-9), r.lost)
            << r.sample << ' ' << r.unit << ' ' << r.wall_s;
    }
}

TEST(Rounds, ADrawingsValueIsTheLeastOfItsWallAndCpuTimeWhereTheClockIsPrecise) {
    const struct {
        double sample;
        const char* unit;
        double cpu_s;
        bool from_cpu;
        double value;
    } rows[] = {
        {0.008, "s", 0.004, true, 0.004},   // lost 4 ms: set aside
        {0.004, "s", 0.0041, true, 0.004},  // the CPU time around it holds more than the interval
        {8.0, "ms", 0.004, true, 4.0},      // in the edition's unit
        {3.0, "ms", 0.004, true, 3.0},     {0.008, "s", 0.004, false, 0.008},  // a coarse clock: the wall time
    };
    for (const auto& r : rows) {
        EXPECT_DOUBLE_EQ(comparison_value(r.sample, r.unit, r.cpu_s, r.from_cpu), r.value)
            << r.sample << ' ' << r.unit << ' ' << r.cpu_s << ' ' << r.from_cpu;
    }
    // Linux's nanosecond CPU clock gives the value; Windows' 15.625 ms tick does not.
    EXPECT_TRUE(cpu_clock_is_precise(1e-9));
    EXPECT_TRUE(cpu_clock_is_precise(1e-6));
    EXPECT_FALSE(cpu_clock_is_precise(1.5e-6));
    EXPECT_FALSE(cpu_clock_is_precise(0.015625));
}

TEST(Rounds, TooManySpoiledRoundsGiveNoVerdict) {
    const struct {
        int rounds, spoiled;
        bool too_busy;
    } rows[] = {{61, 0, false}, {61, 15, false}, {61, 16, true}, {20, 5, false}, {20, 6, true}, {0, 0, false}};
    for (const auto& r : rows) {
        RoundsMode mode;
        mode.pairs.resize(static_cast<size_t>(r.rounds));
        mode.spoiled_rounds = r.spoiled;
        const std::string why = too_busy_reason(mode);
        EXPECT_EQ(!why.empty(), r.too_busy) << r.rounds << ' ' << r.spoiled << ' ' << why;
        if (r.too_busy) {
            EXPECT_NE(why.find(std::to_string(r.spoiled) + " of " + std::to_string(r.rounds)), why.npos);
        }
    }
}

TEST(Rounds, WarmDrawsTakenInTurnABBA) {
    // A B A B would give the block that starts each pair a share of the
    // machine's pace the other never gets.
    std::string order;
    for (int d = 0; d < 4; ++d) {
        const int first = warm_side_first(d);
        order += first == 0 ? "AB" : "BA";
    }
    EXPECT_EQ("ABBAABBA", order);
}

TEST(Rounds, StageLimitGrowsWithTheDrawingsItWaitsFor) {
    RoundPlan plan{};
    plan.limit_floor_s = 60.0;
    plan.drawing_s = 0.004;
    // 60 s, and 100 times a drawing of 4 ms for each drawing waited for.
    EXPECT_DOUBLE_EQ(stage_limit(plan, 0), 60.0);
    EXPECT_DOUBLE_EQ(stage_limit(plan, 1), 60.4);
    EXPECT_DOUBLE_EQ(stage_limit(plan, 7), 62.8);
}

}  // namespace

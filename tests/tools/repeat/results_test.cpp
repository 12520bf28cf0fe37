// The comparison of a run with a saved one, mode by mode, and the warning of
// a spread run, on samples whose answers are worked out by hand.

#include "tools/repeat/results.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// Each sample from a process of its own, as cold runs and warm blocks are.
ModeResult mode_of(const char* mode, const std::vector<double>& samples) {
    std::vector<unsigned long> processes;
    for (size_t i = 0; i < samples.size(); ++i) processes.push_back(1000 + i);
    return ModeResult{mode, samples, processes, statistics_of(samples)};
}

std::vector<double> times(int n, double each) { return std::vector<double>(static_cast<size_t>(n), each); }

// NaN is unequal even to itself, so an expected NaN needs a check of its own. Other values must
// match exactly, which works because the ratios here come out without a rounding difference.
void expect_same(double expected, double actual, const char* what) {
    if (isnan(expected)) {
        EXPECT_TRUE(isnan(actual)) << what << " is " << actual;
    } else {
        EXPECT_EQ(expected, actual) << what;
    }
}

TEST(Comparison, RatioIntervalAndVerdictOfEqualSamples) {
    // Equal samples make every difference of their logarithms the same: the
    // interval is the ratio itself, and the band's edges (0.5 and 1.5 at ±50 %) exact.
    const struct {
        const char* name;
        std::vector<double> now, saved;
        double noise;
        bool defined, has_interval;
        double ratio, low, high;  // NaN: none
        Verdict verdict;
    } cases[] = {
        {"this run over the saved one", times(7, 1.0), times(7, 4.0), 50.0, true, true, 0.25, 0.25, 0.25,
         Verdict::faster},
        {"on the band's upper edge", times(7, 3.0), times(7, 2.0), 50.0, true, true, 1.5, 1.5, 1.5, Verdict::within},
        {"beyond the upper edge", times(7, 3.2), times(7, 2.0), 50.0, true, true, 1.6, 1.6, 1.6, Verdict::slower},
        {"on the band's lower edge", times(7, 1.0), times(7, 2.0), 50.0, true, true, 0.5, 0.5, 0.5, Verdict::within},
        {"the band the report gives", times(7, 3.0), times(7, 2.0), 10.0, true, true, 1.5, 1.5, 1.5, Verdict::slower},
        {"6 runs now", times(6, 3.0), times(7, 2.0), 50.0, true, false, 1.5, NAN, NAN, Verdict::inconclusive},
        {"6 saved runs", times(7, 3.0), times(6, 2.0), 50.0, true, false, 1.5, NAN, NAN, Verdict::inconclusive},
        {"one run each", times(1, 3.0), times(1, 2.0), 50.0, true, false, 1.5, NAN, NAN, Verdict::inconclusive},
        {"saved median 0", times(7, 1.0), times(7, 0.0), 50.0, false, false, NAN, NAN, NAN, Verdict::inconclusive},
        {"saved median 0 among other times",
         times(7, 1.0),
         {0.0, 5.0, 0.0, 5.0, 0.0, 0.0, 5.0},
         50.0,
         false,
         false,
         NAN,
         NAN,
         NAN,
         Verdict::inconclusive},
        // A time of 0 takes no logarithm: the ratio of medians, no interval.
        {"this run's median 0", times(7, 0.0), times(7, 2.0), 50.0, true, false, 0.0, NAN, NAN, Verdict::inconclusive},
        // Times a saved file may hold (positive, under a day) whose ratio
        // overflows a double: no verdict, however far beyond the band.
        {"a ratio beyond a double", times(7, 86399.0), times(7, 5e-324), 1.0, true, false, INFINITY, NAN, NAN,
         Verdict::inconclusive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModeComparison m = compare_mode(mode_of("warm", c.now), mode_of("warm", c.saved), c.noise);
        EXPECT_EQ("warm", m.mode);
        EXPECT_EQ(c.defined, m.defined);
        EXPECT_EQ(c.has_interval, m.has_interval);
        expect_same(c.ratio, m.ratio, "ratio");
        expect_same(c.low, m.low, "low");
        expect_same(c.high, m.high, "high");
        EXPECT_STREQ(verdict_word(c.verdict), verdict_word(m.verdict));
        if (isinf(c.ratio)) {
            EXPECT_EQ(not_finite_reason, m.no_interval);
        }
    }
}

TEST(Comparison, ShiftOfSpreadSamples) {
    // Seven runs each: the Mann-Whitney rank at 95 % is 9 (P(U <= 8) of 7
    // by 7 is 0.0175, P(U <= 9) 0.0265), so the interval is the 9th
    // smallest and 9th largest of the 49 ratios now_i / saved_j; the
    // estimate their median, the 25th.
    const std::vector<double> now = {6, 2, 4, 8, 1, 9, 5}, saved = {10, 2.5, 1, 9, 2, 3, 2.5};
    std::vector<double> ratios;
    for (double x : now) {
        for (double y : saved) ratios.push_back(x / y);
    }
    std::sort(ratios.begin(), ratios.end());
    const ModeComparison m = compare_mode(mode_of("cold", now), mode_of("cold", saved), 1.0);
    ASSERT_TRUE(m.has_interval);
    EXPECT_DOUBLE_EQ(ratios[24], m.ratio);
    EXPECT_DOUBLE_EQ(ratios[8], m.low);
    EXPECT_DOUBLE_EQ(ratios[40], m.high);
    EXPECT_STREQ("inconclusive", verdict_word(m.verdict));
}

TEST(Comparison, WarmRunsOfOneProcessGiveNoInterval) {
    // A file from before warm blocks: every warm sample drawn in one
    // process, whose draws spread less than two processes differ.
    ModeResult old = mode_of("warm", times(21, 2.0));
    old.processes.assign(21, 4242);
    const struct {
        bool old_now, old_saved;
        const char* whose;
    } cases[] = {{false, true, "the saved run's"}, {true, false, "this run's"}, {true, true, "this run's"}};
    for (const auto& c : cases) {
        const ModeResult fresh = mode_of("warm", times(21, 3.0));
        const ModeComparison m = compare_mode(c.old_now ? old : fresh, c.old_saved ? old : fresh, 1.0);
        EXPECT_TRUE(m.defined);
        EXPECT_FALSE(m.has_interval);
        EXPECT_STREQ("inconclusive", verdict_word(m.verdict));
        EXPECT_EQ(0u,
                  m.no_interval.find(std::string(c.whose) + " warm runs were not each drawn in a process of their own"))
            << m.no_interval;
    }
    // Blocks of their own: an interval.
    EXPECT_TRUE(compare_mode(mode_of("warm", times(21, 3.0)), mode_of("warm", times(21, 2.0)), 1.0).has_interval);
}

TEST(Comparison, ModesMatchedByName) {
    Report report;
    report.noise_percent = 10.0;
    report.results = {mode_of("cold", times(7, 2.0)), mode_of("warm", times(7, 3.0))};
    // Saved: no cold mode, and a mode this run does not make.
    report.baseline_results = {mode_of("other", times(7, 1.0)), mode_of("warm", times(7, 2.0))};
    compare_with_baseline(&report);
    compare_with_baseline(&report);  // again: the comparisons are made afresh, not added
    ASSERT_EQ(1U, report.comparisons.size());
    EXPECT_EQ("warm", report.comparisons[0].mode);
    EXPECT_EQ(1.5, report.comparisons[0].ratio);
    EXPECT_STREQ("slower", verdict_word(report.comparisons[0].verdict));  // beyond ±10 %
}

TEST(SpreadWarning, MadMoreThanATenthOfTheMedian) {
    const struct {
        const char* name;
        std::vector<double> now, saved;
        std::vector<std::string> warnings;
    } cases[] = {
        {"a fifth",
         {8.0, 10.0, 12.0},
         {},
         {"cold runs spread widely: their MAD is 20.0 % of the median (more than 10 %); the machine may have been "
          "busy"}},
        {"a tenth is not more", {9.0, 10.0, 11.0}, {}, {}},
        {"two humps: 5 of 21 at 2.7 times the median",
         {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 2.7, 2.7, 2.7, 2.7, 2.7},
         {},
         {"cold runs fall into two humps: 5 of 21 (24 %) in a slower one at 2.70 times the median, while their MAD "
          "is 0.0 % of the median; the median speaks for the faster hump only, and the machine may have been busy "
          "in part of the runs"}},
        {"fewer than 3 runs", {1.0, 100.0}, {}, {}},
        {"median 0", {0.0, 0.0, 0.0, 5.0, 5.0}, {}, {}},
        {"the saved run's",
         {10.0, 10.0, 10.0},
         {5.0, 10.0, 15.0},
         {"the saved run's cold runs spread widely: their MAD is 50.0 % of the median (more than 10 %); the machine "
          "may have been busy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        report.results = {mode_of("cold", c.now)};
        if (!c.saved.empty()) report.baseline_results = {mode_of("cold", c.saved)};
        report.warnings = {"left from before"};
        note_spread(&report);
        EXPECT_EQ(c.warnings, report.warnings);
    }
}

}  // namespace

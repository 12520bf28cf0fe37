// The comparison of a run with a saved one, mode by mode, and the warning of
// a spread run, on samples whose answers are worked out by hand.

#include "tools/repeat/results.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

namespace {

ModeResult mode_of(const char* mode, const std::vector<double>& samples) {
    return ModeResult{mode, samples, {}, statistics_of(samples)};
}

std::vector<double> times(int n, double each) { return std::vector<double>(static_cast<size_t>(n), each); }

void expect_same(double expected, double actual, const char* what) {
    if (isnan(expected)) {
        EXPECT_TRUE(isnan(actual)) << what << " is " << actual;
    } else {
        EXPECT_EQ(expected, actual) << what;
    }
}

TEST(Comparison, RatioIntervalAndVerdictOfEqualSamples) {
    // Equal samples make every order statistic the sample's value: the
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
        {"this run's median 0", times(7, 0.0), times(7, 2.0), 50.0, true, true, 0.0, 0.0, 0.0, Verdict::faster},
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
    }
}

TEST(Comparison, RatioOfMediansOfSpreadSamples) {
    // Medians, not means: 5 (of 1 2 4 5 6 8 9) over 2.5 (of 1 2 2.5 2.5 3 9 10);
    // the interval is each run's extremes, as 7 runs each give at sqrt(95 %):
    // 1/10 to 9/1.
    const ModeComparison m = compare_mode(mode_of("cold", {6, 2, 4, 8, 1, 9, 5}),
                                          mode_of("cold", {10, 2.5, 1, 9, 2, 3, 2.5}), 1.0);
    ASSERT_TRUE(m.has_interval);
    EXPECT_EQ(2.0, m.ratio);
    EXPECT_EQ(0.1, m.low);
    EXPECT_EQ(9.0, m.high);
    EXPECT_STREQ("inconclusive", verdict_word(m.verdict));
    // Ten runs each: rank 2 (1 - 2 * 11/1024 reaches sqrt(95 %), nine's
    // 1 - 2 * 10/512 does not), the second smallest and second largest.
    const ModeComparison ten = compare_mode(mode_of("cold", {9, 1, 8, 2, 7, 3, 6, 4, 5, 10}),
                                            mode_of("cold", {4, 4, 4, 4, 4, 4, 4, 2, 8, 4}), 1.0);
    EXPECT_EQ(0.5, ten.low);
    EXPECT_EQ(2.25, ten.high);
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

// The repeat tool's statistics: medians by selection, the spread, the
// seeded bootstraps and the verdict with its band of noise.

#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "tools/statistics.h"

namespace {

struct SampleCase {
    const char* name;
    std::vector<double> values;
    double median, mad, stddev;  // NaN: none
};

// Unsorted on purpose: a median taken without ordering the values shows.
const SampleCase sample_cases[] = {
    {"odd", {3.0, 1.0, 2.0}, 2.0, 1.0, 1.0},
    {"even", {4.0, 1.0, 3.0, 2.0}, 2.5, 1.0, sqrt(5.0 / 3.0)},
    // The lower middle value lies after the upper one in the input.
    {"even_far_apart", {9.0, 8.0, 1.0, 2.0}, 5.0, 3.5, sqrt(50.0 / 3.0)},
    {"one_sample", {7.0}, 7.0, 0.0, NAN},
    {"identical", {5.0, 5.0, 5.0, 5.0}, 5.0, 0.0, 0.0},
    {"outlier", {1.0, 2.0, 3.0, 4.0, 100.0}, 3.0, 1.0, sqrt(7610.0 / 4.0)},
    {"empty", {}, NAN, NAN, NAN},
};

void expect_same(double expected, double actual, const char* what) {
    if (isnan(expected)) {
        EXPECT_TRUE(isnan(actual)) << what << " is " << actual;
    } else {
        EXPECT_DOUBLE_EQ(expected, actual) << what;
    }
}

TEST(Statistics, MedianMadAndStddevOfSmallSamples) {
    for (const SampleCase& c : sample_cases) {
        SCOPED_TRACE(c.name);
        expect_same(c.median, median_of(c.values), "median");
        expect_same(c.mad, mad_of(c.values), "mad");
        expect_same(c.stddev, stddev_of(c.values), "stddev");
    }
}

TEST(Statistics, SummaryOfOneSample) {
    const Statistics s = statistics_of({0.25});
    EXPECT_EQ(0.25, s.min);
    EXPECT_EQ(0.25, s.max);
    EXPECT_EQ(0.25, s.median);
    EXPECT_EQ(0.25, s.mean);
    EXPECT_EQ(0.0, s.mad);
    EXPECT_TRUE(isnan(s.stddev));
}

TEST(Statistics, SummaryOfSeveralSamples) {
    const Statistics s = statistics_of({2.0, 9.0, 4.0, 1.0});
    EXPECT_EQ(1.0, s.min);
    EXPECT_EQ(9.0, s.max);
    EXPECT_EQ(3.0, s.median);
    EXPECT_EQ(4.0, s.mean);
    EXPECT_EQ(1.5, s.mad);
    EXPECT_DOUBLE_EQ(sqrt(38.0 / 3.0), s.stddev);
}

const std::vector<double> ratios = {0.91, 1.07, 1.02, 0.95, 1.13, 0.99, 1.04, 0.97, 1.21, 1.01};

TEST(Statistics, SeededMedianIntervalRepeatsExactly) {
    // Worked out by sorting every resample, independently of this code; the
    // same on every system, 32-bit and Windows builds included.
    const Interval pinned = bootstrap_median_interval(ratios, 7, 1000);
    EXPECT_EQ(0.97, pinned.low);
    EXPECT_EQ(1.07, pinned.high);
    const Interval again = bootstrap_median_interval(ratios, 7, 1000);
    EXPECT_EQ(pinned.low, again.low);
    EXPECT_EQ(pinned.high, again.high);
}

TEST(Statistics, MedianIntervalOfDegenerateSamples) {
    const struct {
        const char* name;
        std::vector<double> values;
        double low, high;  // NaN: no interval
    } cases[] = {
        {"one_sample", {1.25}, 1.25, 1.25},
        {"identical", {0.5, 0.5, 0.5, 0.5, 0.5}, 0.5, 0.5},
        {"empty", {}, NAN, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Interval interval = bootstrap_median_interval(c.values, 3, 200);
        expect_same(c.low, interval.low, "low");
        expect_same(c.high, interval.high, "high");
    }
    EXPECT_TRUE(isnan(bootstrap_median_interval(ratios, 3, 0).low));
}

TEST(Statistics, MedianIntervalHoldsTheMedianWithinTheSample) {
    const Interval interval = bootstrap_median_interval(ratios, 11, 2000);
    EXPECT_LE(0.91, interval.low);
    EXPECT_LE(interval.low, median_of(ratios));
    EXPECT_LE(median_of(ratios), interval.high);
    EXPECT_GE(1.21, interval.high);
    EXPECT_LT(interval.low, interval.high);
}

TEST(Statistics, SeededRatioIntervalKeepsTheSavedComparisonsValues) {
    // The values the saved-file comparison gave when each resample was
    // sorted: taking medians by selection must not move them.
    const std::vector<double> now = {1.0, 1.2, 0.9, 1.1, 1.05, 1.3, 0.95, 1.0};
    const std::vector<double> saved = {1.1, 1.0, 1.25, 1.15, 1.3, 1.2, 1.05};
    const Interval interval = bootstrap_ratio_interval(now, saved, 19, 10000);
    EXPECT_EQ(0.80000000000000004, interval.low);
    EXPECT_EQ(1.0476190476190477, interval.high);
}

TEST(Statistics, RatioIntervalOfZeroMedians) {
    const std::vector<double> zeros = {0.0, 0.0, 0.0}, ones = {1.0, 1.0, 1.0};
    const Interval equal = bootstrap_ratio_interval(zeros, zeros, 19, 100);
    EXPECT_EQ(1.0, equal.low);
    EXPECT_EQ(1.0, equal.high);
    EXPECT_TRUE(isinf(bootstrap_ratio_interval(ones, zeros, 19, 100).low));
    EXPECT_EQ(0.0, bootstrap_ratio_interval(zeros, ones, 19, 100).high);
    EXPECT_TRUE(isnan(bootstrap_ratio_interval({}, ones, 19, 100).low));
}

TEST(Statistics, VerdictAgainstTheBandOfNoise) {
    // A band of ±50 % puts its edges at 0.5 and 1.5, both exact in binary.
    const struct {
        Interval ratio;
        double noise;
        Verdict verdict;
    } cases[] = {
        {{1.6, 2.0}, 50.0, Verdict::slower},
        {{1.5, 2.0}, 50.0, Verdict::inconclusive},  // on the edge is not beyond it
        {{0.2, 0.4}, 50.0, Verdict::faster},
        {{0.2, 0.5}, 50.0, Verdict::inconclusive},
        {{0.5, 1.5}, 50.0, Verdict::within},  // the edges belong to the band
        {{0.9, 1.1}, 50.0, Verdict::within},
        {{0.4, 1.2}, 50.0, Verdict::inconclusive},
        {{1.2, 1.6}, 50.0, Verdict::inconclusive},
        {{0.4, 1.6}, 50.0, Verdict::inconclusive},
        {{NAN, NAN}, 50.0, Verdict::inconclusive},
        {{1.0, 1.0}, 0.0, Verdict::within},
        {{1.0001, 1.2}, 0.0, Verdict::slower},
        {{0.8, 0.9999}, 0.0, Verdict::faster},
        {{0.995, 1.02}, 1.0, Verdict::inconclusive},
        {{0.995, 1.005}, 1.0, Verdict::within},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio.low << " to " << c.ratio.high << " ±" << c.noise << " %");
        EXPECT_STREQ(verdict_word(c.verdict), verdict_word(verdict_of(c.ratio, c.noise)));
    }
}

TEST(Statistics, VerdictWords) {
    EXPECT_STREQ("slower", verdict_word(Verdict::slower));
    EXPECT_STREQ("faster", verdict_word(Verdict::faster));
    EXPECT_STREQ("within", verdict_word(Verdict::within));
    EXPECT_STREQ("inconclusive", verdict_word(Verdict::inconclusive));
}

}  // namespace

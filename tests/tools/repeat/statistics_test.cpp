// The repeat tool's statistics: medians by selection, the spread, the
// distribution-free intervals and the verdict with its band of noise.

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <vector>

#include "tools/repeat/statistics.h"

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

TEST(Statistics, RatioOfMedians) {
    EXPECT_EQ(1.5, ratio_of(3.0, 2.0));  // the first over the second
    EXPECT_EQ(1.0, ratio_of(0.0, 0.0));
    EXPECT_TRUE(isinf(ratio_of(1.0, 0.0)));
    EXPECT_EQ(0.0, ratio_of(0.0, 2.0));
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
        // A ratio that overflowed is no estimate, beyond the band or not.
        {{INFINITY, INFINITY}, 1.0, Verdict::inconclusive},
        {{1.5, INFINITY}, 1.0, Verdict::inconclusive},
        {{0.0, 0.5}, 1.0, Verdict::faster},  // 0 is finite: a time of 0 over a positive one
        {{-INFINITY, 0.5}, 1.0, Verdict::inconclusive},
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

TEST(Statistics, FailIfSlowerOnlyBeyondItsLimit) {
    // A limit of 50 % puts the edge at 1.5, exact in binary; the limit is
    // apart from the band of noise that called the verdict.
    const struct {
        Verdict verdict;
        Interval ratio;
        double percent;
        bool fails;
    } cases[] = {
        {Verdict::slower, {1.6, 2.0}, 50.0, true},
        {Verdict::slower, {1.5, 2.0}, 50.0, false},  // on the edge is not above it
        {Verdict::slower, {1.2, 2.0}, 50.0, false},  // slower, but within the limit
        {Verdict::slower, {1.0001, 1.01}, 0.0, true},
        {Verdict::slower, {NAN, NAN}, 0.0, false},
        {Verdict::inconclusive, {1.6, 2.0}, 50.0, false},  // only a verdict of slower fails
        {Verdict::within, {1.6, 2.0}, 50.0, false},
        {Verdict::faster, {0.2, 0.4}, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << verdict_word(c.verdict) << " " << c.ratio.low << " to " << c.ratio.high
                                        << ", limit " << c.percent << " %");
        EXPECT_EQ(c.fails, slower_beyond(c.verdict, c.ratio, c.percent));
    }
}

TEST(Statistics, VerdictWords) {
    EXPECT_STREQ("slower", verdict_word(Verdict::slower));
    EXPECT_STREQ("faster", verdict_word(Verdict::faster));
    EXPECT_STREQ("within", verdict_word(Verdict::within));
    EXPECT_STREQ("inconclusive", verdict_word(Verdict::inconclusive));
}

// The ranks 0 to n - 1, shuffled.
std::vector<double> shuffled_ranks(size_t n) {
    std::vector<double> values(n);
    for (size_t i = 0; i < n; ++i) values[i] = static_cast<double>((i * 7919) % n);
    return values;
}

TEST(OrderStatistics, DegenerateSamples) {
    const struct {
        const char* name;
        std::vector<double> values;
        double low, high;  // NaN: no interval
    } cases[] = {
        {"one_sample", {1.25}, NAN, NAN},
        {"identical", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 0.5, 0.5},
        {"empty", {}, NAN, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Interval interval = median_interval(c.values, 0.95);
        expect_same(c.low, interval.low, "low");
        expect_same(c.high, interval.high, "high");
    }
    EXPECT_TRUE(isnan(median_ratio_interval({}, std::vector<double>(7, 1.0), 0.95).low));
}

TEST(OrderStatistics, LargeSampleIntervalHoldsItsMedian) {
    // 100,001 values, as many as a long saved run holds: the interval lies
    // about the median, about 1.96 standard deviations of a rank (158) wide
    // each side, and comes at once.
    const std::vector<double> values = shuffled_ranks(100001);
    const Interval interval = median_interval(values, 0.95);
    EXPECT_LT(interval.low, 50000.0);
    EXPECT_GT(interval.high, 50000.0);
    EXPECT_NEAR(50000.0 - 1.96 * 158.1, interval.low, 3.0);
    EXPECT_NEAR(50000.0 + 1.96 * 158.1, interval.high, 3.0);
    const Interval ratio = median_ratio_interval(values, std::vector<double>(100001, 1.0), 0.95);
    EXPECT_LT(ratio.low, interval.low);
    EXPECT_GT(ratio.high, interval.high);
    EXPECT_GT(ratio.low, 49500.0);
}

}  // namespace

namespace {

// C(n, i) exactly, in integers, for the binomial sums below.
double choose(int n, int i) {
    double c = 1.0;
    for (int j = 1; j <= i; ++j) c = c * (n - i + j) / j;
    return c;
}

}  // namespace

TEST(OrderStatistics, BinomialSumsAreExact) {
    // P(X <= k) summed in integers: every count up to 40 is exact in a double.
    for (int n = 1; n <= 40; ++n) {
        double count = 0.0;
        for (int k = 0; k < n; ++k) {
            count += choose(n, k);
            EXPECT_NEAR(count / pow(2.0, n), binomial_half_cdf(k, n), 1e-12) << n << " " << k;
        }
        EXPECT_EQ(0.0, binomial_half_cdf(-1, n));
        EXPECT_EQ(1.0, binomial_half_cdf(n, n));
    }
    // Far out, where 2^-n underflows, the sum still comes out.
    EXPECT_NEAR(0.5, binomial_half_cdf(1099, 2199), 0.01);
}

TEST(OrderStatistics, RankAndCoverageAt95) {
    struct RankCase {
        size_t n;
        int rank;         // 0: no 95 % interval
        double coverage;  // of that rank, from the binomial sum
    };
    // 1 - 2 * sum(C(n, 0..rank-1)) / 2^n, summed by hand.
    const RankCase cases[] = {
        {1, 0, NAN},
        {2, 0, NAN},
        {5, 0, NAN},  // rank 1 covers 1 - 2/32 = 93.75 %
        {6, 1, 1.0 - 2.0 / 64},
        {8, 1, 1.0 - 2.0 / 256},  // rank 2: 1 - 2 * 9/256 = 93 %
        {9, 2, 1.0 - 2.0 * 10 / 512},
        {21, 6, 1.0 - 2.0 * 27896 / 2097152},
        {61, 23, NAN},
    };
    for (const RankCase& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(c.rank, median_interval_rank(c.n, 0.95));
        if (c.rank > 0) {
            const double coverage = median_interval_coverage(c.n, c.rank);
            if (!isnan(c.coverage)) {
                EXPECT_NEAR(c.coverage, coverage, 1e-12);
            }
            EXPECT_GE(coverage, 0.95);
            // The next rank would not hold 95 %: the interval is no wider than it needs.
            EXPECT_LT(median_interval_coverage(c.n, c.rank + 1), 0.95);
        }
    }
    EXPECT_EQ(6u, fewest_for_median_interval(0.95));
    EXPECT_EQ(7u, fewest_for_median_interval(sqrt(0.95)));
}

TEST(OrderStatistics, IntervalIsTheRankedValues) {
    // Unsorted: the 1st and 6th smallest of six.
    const Interval six = median_interval({1.04, 0.98, 1.10, 1.00, 0.95, 1.02}, 0.95);
    EXPECT_EQ(0.95, six.low);
    EXPECT_EQ(1.10, six.high);
    // Nine values: rank 2, the 2nd smallest and 2nd largest.
    const Interval nine = median_interval({9, 1, 8, 2, 7, 3, 6, 4, 5}, 0.95);
    EXPECT_EQ(2.0, nine.low);
    EXPECT_EQ(8.0, nine.high);
    // Too few for 95 %: no interval, and so no verdict but inconclusive.
    const Interval five = median_interval({1.2, 1.3, 1.25, 1.21, 1.22}, 0.95);
    EXPECT_TRUE(isnan(five.low) && isnan(five.high));
    EXPECT_EQ(Verdict::inconclusive, verdict_of(five, 1.0));
    EXPECT_FALSE(slower_beyond(verdict_of(five, 1.0), five, 0.0));
}

TEST(OrderStatistics, RatioIntervalFromBothSamplesIntervals) {
    // Seven values each: rank 1 at sqrt(95 %), the extremes.
    const std::vector<double> now = {2.2, 2.0, 2.4, 2.1, 2.3, 2.05, 2.15};
    const std::vector<double> saved = {1.0, 1.1, 0.9, 1.05, 0.95, 1.02, 0.98};
    const Interval ratio = median_ratio_interval(now, saved, 0.95);
    EXPECT_DOUBLE_EQ(2.0 / 1.1, ratio.low);
    EXPECT_DOUBLE_EQ(2.4 / 0.9, ratio.high);
    // Six in either sample are too few at sqrt(95 %) each.
    EXPECT_TRUE(isnan(median_ratio_interval({1, 2, 3, 4, 5, 6}, saved, 0.95).low));
    EXPECT_TRUE(isnan(median_ratio_interval(now, {1, 2, 3, 4, 5, 6}, 0.95).high));
    // A coarse clock's zeros: all zero is no difference, zero below is infinite.
    const std::vector<double> zeros(7, 0.0), ones(7, 1.0);
    const Interval equal = median_ratio_interval(zeros, zeros, 0.95);
    EXPECT_EQ(1.0, equal.low);
    EXPECT_EQ(1.0, equal.high);
    EXPECT_TRUE(isinf(median_ratio_interval(ones, zeros, 0.95).high));
}

namespace {

// A uniform number in [0, 1) from the tool's stream.
double uniform(uint64_t* state) { return static_cast<double>(next_random(state) >> 11) * 0x1p-53; }

// How often, in trials samples of n, the interval holds the true median:
// from a skewed continuous distribution (exponential, median ln 2), and
// from a discrete one with ties (three values, median 2).
struct Coverage {
    double continuous, discrete;
};

Coverage simulated_coverage(size_t n, int trials, uint64_t seed) {
    uint64_t state = seed;
    int continuous = 0, discrete = 0;
    std::vector<double> a(n), b(n);
    for (int t = 0; t < trials; ++t) {
        for (size_t i = 0; i < n; ++i) {
            a[i] = -log(1.0 - uniform(&state));
            const double u = uniform(&state);
            b[i] = u < 0.3 ? 1.0 : u < 0.7 ? 2.0 : 3.0;
        }
        const Interval ia = median_interval(a, 0.95), ib = median_interval(b, 0.95);
        continuous += ia.low <= log(2.0) && log(2.0) <= ia.high;
        discrete += ib.low <= 2.0 && 2.0 <= ib.high;
    }
    return Coverage{static_cast<double>(continuous) / trials, static_cast<double>(discrete) / trials};
}

}  // namespace

TEST(OrderStatistics, SimulatedCoverageHoldsAtEverySize) {
    // 4000 samples per size: the simulated share's standard error is at
    // most 0.35 %, so four of them below the exact coverage would be a fault.
    const int trials = 4000;
    for (size_t n = 2; n <= 30; ++n) {
        SCOPED_TRACE(n);
        const int rank = median_interval_rank(n, 0.95);
        const Coverage c = simulated_coverage(n, trials, 1000 + n);
        if (rank == 0) {
            // No interval: it claims nothing, and never holds the median.
            EXPECT_EQ(0.0, c.continuous);
            continue;
        }
        const double exact = median_interval_coverage(n, rank);
        const double error = sqrt(exact * (1.0 - exact) / trials);
        EXPECT_GE(c.continuous, 0.95 - 4.0 * error);
        EXPECT_NEAR(exact, c.continuous, 4.0 * error + 1e-9);
        EXPECT_GE(c.discrete, 0.95 - 4.0 * error);
    }
}

TEST(OrderStatistics, SimulatedRatioCoverageHoldsAtEverySize) {
    // Two independent exponential samples of different scales and sizes:
    // the ratio of their medians is 2 exactly.
    const int trials = 4000;
    uint64_t state = 77;
    for (size_t n = 2; n <= 30; ++n) {
        int held = 0, given = 0;
        std::vector<double> now(n), saved(n + 3);
        for (int t = 0; t < trials; ++t) {
            for (double& x : now) x = -2.0 * log(1.0 - uniform(&state));
            for (double& x : saved) x = -log(1.0 - uniform(&state));
            const Interval r = median_ratio_interval(now, saved, 0.95);
            given += !isnan(r.low);
            held += r.low <= 2.0 && 2.0 <= r.high;
        }
        SCOPED_TRACE(n);
        EXPECT_EQ(n >= 7 ? trials : 0, given);
        if (n >= 7) {
            EXPECT_GE(static_cast<double>(held) / trials, 0.95 - 4.0 * sqrt(0.95 * 0.05 / trials));
        }
    }
}

namespace {

// The signed-rank statistic's distribution counted by brute force: every
// one of the 2^n sign patterns.
double brute_signed_rank_cdf(long t, size_t n) {
    long hits = 0;
    for (unsigned long mask = 0; mask < (1ul << n); ++mask) {
        long sum = 0;
        for (size_t r = 0; r < n; ++r) sum += (mask >> r & 1) ? static_cast<long>(r + 1) : 0;
        hits += sum <= t;
    }
    return static_cast<double>(hits) / static_cast<double>(1ul << n);
}

}  // namespace

TEST(SignedRank, DistributionIsExact) {
    for (size_t n = 1; n <= 14; ++n) {
        for (long t = -1; t <= static_cast<long>(n * (n + 1) / 2) + 1; ++t) {
            ASSERT_NEAR(brute_signed_rank_cdf(t, n), signed_rank_cdf(t, n), 1e-12) << n << ' ' << t;
        }
    }
}

TEST(SignedRank, RankAndCoverageAt95) {
    const struct {
        size_t n;
        long rank;  // 0: no 95 % interval
    } cases[] = {
        // n = 5: P(T <= 0) = 1/32, coverage 93.75 %; n = 6: 1 - 2/64.
        {1, 0}, {5, 0}, {6, 1}, {7, 3}, {8, 4}, {10, 9}, {21, 59}, {61, 673},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(c.rank, signed_rank_interval_rank(c.n, 0.95));
        if (c.rank > 0) {
            EXPECT_GE(signed_rank_interval_coverage(c.n, c.rank), 0.95);
            EXPECT_LT(signed_rank_interval_coverage(c.n, c.rank + 1), 0.95);
        }
    }
    // The normal approximation used past the exact counts, against them at
    // their lower 2.5 % tail, where the interval's rank is read: within
    // 0.2 % of coverage at 100 to 200 values, so its coverage holds beyond.
    for (size_t n : {100u, 150u, 200u}) {
        const long rank = signed_rank_interval_rank(n, 0.95);
        for (long t = rank - 3; t <= rank + 3; ++t) {
            EXPECT_NEAR(signed_rank_cdf(t, n), signed_rank_normal_cdf(t, n), 0.001) << n << ' ' << t;
        }
    }
}

TEST(SignedRank, KthWalshAverageWithoutListingThem) {
    uint64_t state = 17;
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> x(1 + trial % 9), all;
        // Ties included: values on a coarse grid every other trial.
        for (double& v : x) v = trial % 2 ? floor(uniform(&state) * 4) : uniform(&state) - 0.5;
        std::sort(x.begin(), x.end());
        for (size_t i = 0; i < x.size(); ++i) {
            for (size_t j = i; j < x.size(); ++j) all.push_back((x[i] + x[j]) / 2.0);
        }
        std::sort(all.begin(), all.end());
        for (size_t k = 1; k <= all.size(); ++k) ASSERT_EQ(all[k - 1], kth_walsh_average(x, k)) << trial << ' ' << k;
    }
}

TEST(SignedRank, LargeSamplesNeedNoListOfWalshAverages) {
    // 200,001 rounds would be 2 * 10^10 Walsh averages: the estimate and
    // interval of ratios symmetric about 1.02 still hold it, narrowly.
    std::vector<double> ratios;
    for (int i = -100000; i <= 100000; ++i) ratios.push_back(1.02 * exp(1e-6 * i));
    const CentreEstimate e = ratio_signed_rank_estimate(ratios, 0.95);
    EXPECT_NEAR(1.02, e.centre, 1e-9);
    EXPECT_LT(e.interval.low, 1.02);
    EXPECT_GT(e.interval.high, 1.02);
    EXPECT_GT(e.interval.low, 1.019);
    EXPECT_LT(e.interval.high, 1.021);
    // And a million samples a side for the shift.
    std::vector<double> now(1000000), saved(1000000);
    for (size_t i = 0; i < now.size(); ++i) {
        saved[i] = 0.004 * (1.0 + 1e-7 * static_cast<double>(i));
        now[i] = saved[i] * 1.03;
    }
    const CentreEstimate shift = ratio_shift_estimate(now, saved, 0.95);
    EXPECT_NEAR(1.03, shift.centre, 1e-9);
    EXPECT_LE(shift.interval.low, 1.03 * (1 + 1e-12));
    EXPECT_GE(shift.interval.high, 1.03 * (1 - 1e-12));
}

TEST(SignedRank, EstimateAndIntervalFromTheWalshAverages) {
    // Six values: the interval is the least and the greatest; the estimate
    // the median of the 21 Walsh averages.
    const CentreEstimate six = signed_rank_estimate({1.0, 5.0, 2.0, 4.0, 3.0, 10.0}, 0.95);
    EXPECT_EQ(1.0, six.interval.low);
    EXPECT_EQ(10.0, six.interval.high);
    EXPECT_DOUBLE_EQ(3.5, six.centre);
    // Five: no interval, an estimate all the same.
    const CentreEstimate five = signed_rank_estimate({1.0, 2.0, 3.0, 4.0, 5.0}, 0.95);
    EXPECT_TRUE(isnan(five.interval.low) && isnan(five.interval.high));
    EXPECT_DOUBLE_EQ(3.0, five.centre);
    // Ratios on their logarithms: a ratio and its reciprocal balance.
    const CentreEstimate ratios = ratio_signed_rank_estimate({2.0, 0.5, 1.0, 4.0, 0.25, 1.0}, 0.95);
    EXPECT_NEAR(1.0, ratios.centre, 1e-12);
    EXPECT_NEAR(0.25, ratios.interval.low, 1e-12);
    EXPECT_NEAR(4.0, ratios.interval.high, 1e-12);
    EXPECT_TRUE(isnan(ratio_signed_rank_estimate({1.0, 0.0, 1.0, 1.0, 1.0, 1.0}, 0.95).centre));
}

namespace {

// The share of trials in which the signed-rank interval of n paired log
// ratios covers the true shift: each round's pair a * x / y, x and y drawn
// from one distribution, so the log ratio is the shift plus a variable
// symmetric about 0, as a build's two exchangeable runs of a round give.
double simulated_signed_rank_coverage(size_t n, int trials, uint64_t seed, int shape) {
    uint64_t state = seed;
    const double shift = 1.03;
    int covered = 0;
    std::vector<double> ratios(n);
    const auto draw = [&]() {
        const double u = uniform(&state);
        switch (shape) {
        case 0: return 1.0 + 0.02 * u;                                           // narrow
        case 1: return 1.0 - 0.5 * log(1.0 - u);                                 // skewed: exponential tail
        default: return uniform(&state) < 0.3 ? 2.7 + 0.1 * u : 1.0 + 0.02 * u;  // two humps
        }
    };
    for (int t = 0; t < trials; ++t) {
        for (size_t i = 0; i < n; ++i) ratios[i] = shift * draw() / draw();
        const Interval iv = ratio_signed_rank_estimate(ratios, 0.95).interval;
        covered += iv.low <= shift && shift <= iv.high;
    }
    return static_cast<double>(covered) / trials;
}

}  // namespace

TEST(SignedRank, SimulatedCoverageHoldsAtEverySize) {
    // Every size from 6 to 30, and the sizes the rounds use, exact counts
    // and normal approximation alike (241). A share more than three of its
    // standard errors below the exact coverage would be a fault.
    std::vector<size_t> sizes;
    for (size_t n = 6; n <= 30; ++n) sizes.push_back(n);
    for (size_t n : {45u, 61u, 121u, 241u}) sizes.push_back(n);
    for (int shape = 0; shape < 3; ++shape) {
        for (size_t n : sizes) {
            SCOPED_TRACE(n);
            SCOPED_TRACE(shape);
            const int trials = n <= 61 ? 1500 : 300;
            const double exact = signed_rank_interval_coverage(n, signed_rank_interval_rank(n, 0.95));
            const double simulated = simulated_signed_rank_coverage(n, trials, 0x5eed + n * 7 + shape, shape);
            EXPECT_GE(simulated, exact - 3.0 * sqrt(0.05 * 0.95 / trials));
        }
    }
}

namespace {

// The Mann-Whitney count's distribution by brute force: every way of
// placing the n values of x among the n + m ranks.
double brute_mann_whitney_cdf(long u, size_t n, size_t m) {
    long hits = 0, all = 0;
    for (unsigned long mask = 0; mask < (1ul << (n + m)); ++mask) {
        if (static_cast<size_t>(__builtin_popcountl(mask)) != n) continue;
        long count = 0, ys_below = 0;
        for (size_t r = 0; r < n + m; ++r) {
            if (mask >> r & 1) count += ys_below;
            else ++ys_below;
        }
        ++all;
        hits += count <= u;
    }
    return static_cast<double>(hits) / static_cast<double>(all);
}

}  // namespace

TEST(MannWhitney, DistributionIsExact) {
    for (size_t n = 1; n <= 7; ++n) {
        for (size_t m = 1; m <= 8; ++m) {
            for (long u = -1; u <= static_cast<long>(n * m) + 1; ++u) {
                ASSERT_NEAR(brute_mann_whitney_cdf(u, n, m), mann_whitney_cdf(u, n, m), 1e-12)
                    << n << ' ' << m << ' ' << u;
            }
        }
    }
    // The normal approximation used past the exact counts, against them
    // at the lower 2.5 % tail: within 0.1 % of coverage.
    for (size_t n : {100u, 200u}) {
        const long rank = mann_whitney_interval_rank(n, 200, 0.95);
        for (long u = rank - 3; u <= rank + 3; ++u) {
            EXPECT_NEAR(mann_whitney_cdf(u, n, 200), mann_whitney_normal_cdf(u, n, 200), 0.001) << n << ' ' << u;
        }
    }
}

TEST(MannWhitney, RankAt95) {
    // Published two-sided 5 % critical values of U, plus one.
    const struct {
        size_t n, m;
        long rank;
    } cases[] = {{3, 3, 0}, {4, 4, 1}, {5, 5, 3}, {6, 6, 6}, {8, 8, 14}, {10, 10, 24}, {20, 20, 128}, {5, 10, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        SCOPED_TRACE(c.m);
        EXPECT_EQ(c.rank, mann_whitney_interval_rank(c.n, c.m, 0.95));
        EXPECT_EQ(c.rank, mann_whitney_interval_rank(c.m, c.n, 0.95));
    }
    // Past the exact counts the rank still leaves 95 %, and the next does not.
    const long big = mann_whitney_interval_rank(1000, 300, 0.95);
    EXPECT_GE(mann_whitney_interval_coverage(1000, 300, big), 0.95);
    EXPECT_LT(mann_whitney_interval_coverage(1000, 300, big + 1), 0.95);
}

TEST(MannWhitney, KthDifferenceWithoutListingThem) {
    uint64_t state = 41;
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> a(1 + trial % 7), b(1 + trial % 5), all;
        // Ties included: values on a coarse grid every other trial.
        for (double& x : a) x = trial % 2 ? floor(uniform(&state) * 4) : uniform(&state) - 0.5;
        for (double& x : b) x = trial % 2 ? floor(uniform(&state) * 4) : uniform(&state) - 0.5;
        for (double x : a) {
            for (double y : b) all.push_back(x - y);
        }
        std::sort(all.begin(), all.end());
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        for (size_t k = 1; k <= all.size(); ++k) {
            ASSERT_EQ(all[k - 1], kth_difference(a, b, k)) << trial << ' ' << k;
        }
    }
}

TEST(MannWhitney, ShiftEstimateOfTimes) {
    // A saved run and this one 10 % slower in every time: the shift of
    // their logarithms is exactly that, and its interval holds it.
    std::vector<double> saved, now;
    for (int i = 0; i < 21; ++i) {
        saved.push_back(0.004 * (1.0 + 0.001 * ((i * 7) % 21)));
        now.push_back(saved.back() * 1.1);
    }
    const CentreEstimate e = ratio_shift_estimate(now, saved, 0.95);
    EXPECT_NEAR(1.1, e.centre, 1e-12);
    EXPECT_LT(e.interval.low, 1.1 + 1e-12);
    EXPECT_GT(e.interval.high, 1.1 - 1e-12);
    EXPECT_GT(e.interval.low, 1.05);
    // Too few values, and a time of 0: no interval.
    EXPECT_TRUE(isnan(ratio_shift_estimate({1, 2, 3}, {1, 2, 3}, 0.95).interval.low));
    EXPECT_TRUE(isnan(ratio_shift_estimate({0, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 0.95).centre));
}

namespace {

// The share of trials in which the interval of the shift of log times
// covers the true ratio, now drawn as ratio times the saved run's
// distribution.
double simulated_shift_coverage(size_t n, size_t m, int trials, uint64_t seed, int shape) {
    uint64_t state = seed;
    const double ratio = 1.05;
    const auto draw = [&]() {
        const double u = uniform(&state);
        switch (shape) {
        case 0: return 0.004 * (1.0 + 0.02 * u);                                               // narrow
        case 1: return 0.004 * (1.0 - 0.3 * log(1.0 - u));                                     // skewed
        case 2: return uniform(&state) < 0.23 ? 0.011 + 0.001 * u : 0.004 * (1.0 + 0.01 * u);  // two humps
        default: return u < 0.3 ? 4.0 : u < 0.8 ? 5.0 : 6.0;                                   // ticks, tied
        }
    };
    int covered = 0;
    std::vector<double> now(n), saved(m);
    for (int t = 0; t < trials; ++t) {
        for (double& x : now) x = ratio * draw();
        for (double& y : saved) y = draw();
        const Interval iv = ratio_shift_estimate(now, saved, 0.95).interval;
        covered += iv.low <= ratio * (1 + 1e-12) && ratio * (1 - 1e-12) <= iv.high;
    }
    return static_cast<double>(covered) / trials;
}

}  // namespace

TEST(MannWhitney, SimulatedCoverageHoldsAtEverySize) {
    // Equal and unequal sizes from the fewest to beyond the exact counts
    // (250 by 250); a share more than four standard errors below the exact
    // coverage would be a fault (some hundred shares are drawn, so three
    // would be passed by chance now and then).
    std::vector<std::pair<size_t, size_t>> sizes;
    for (size_t n = 4; n <= 25; ++n) sizes.push_back({n, n});
    for (auto p : {std::pair<size_t, size_t>{7, 21}, {21, 60}, {60, 60}, {250, 250}}) sizes.push_back(p);
    for (int shape = 0; shape < 4; ++shape) {
        for (auto [n, m] : sizes) {
            const long rank = mann_whitney_interval_rank(n, m, 0.95);
            if (rank == 0) continue;
            SCOPED_TRACE(n);
            SCOPED_TRACE(m);
            SCOPED_TRACE(shape);
            const int trials = n * m <= 3600 ? 1500 : 300;
            const double exact = mann_whitney_interval_coverage(n, m, rank);
            const double simulated = simulated_shift_coverage(n, m, trials, 0xc0de + n * 31 + m + shape, shape);
            EXPECT_GE(simulated, exact - 4.0 * sqrt(0.05 * 0.95 / trials));
        }
    }
}

namespace {

// n values from lo to hi, evenly.
std::vector<double> spread(size_t n, double lo, double hi) {
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i) v.push_back(lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(n - 1));
    return v;
}

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(TwoHumps, FoundOnlyWhereASlowHumpStandsApart) {
    const struct {
        const char* name;
        std::vector<double> samples;
        bool found;
        size_t slow;
    } cases[] = {
        {"23 of 100 in a slow hump, the rest spread by 6 %", joined(spread(77, 0.90, 1.12), spread(23, 1.40, 1.46)),
         true, 23},
        {"5 of 21 at 2.7 times", joined(spread(16, 1.0, 1.015), spread(5, 2.69, 2.71)), true, 5},
        {"one hump", spread(21, 1.0, 1.2), false, 0},
        {"two slow outliers are no hump", joined(spread(19, 1.0, 1.02), {2.0, 2.01}), false, 0},
        {"the slow hump holds the median", joined(spread(8, 1.0, 1.01), spread(13, 2.0, 2.01)), false, 0},
        {"a gap under 5 % of the median", joined(spread(16, 1.0, 1.0001), spread(5, 1.04, 1.0401)), false, 0},
        {"fewer than 10", joined(spread(6, 1.0, 1.01), spread(3, 3.0, 3.01)), false, 0},
        {"a spread-out tail beyond the gap", joined(spread(16, 1.0, 1.01), {1.5, 2.5, 3.5, 4.5, 5.5}), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Humps h = two_humps(c.samples);
        EXPECT_EQ(c.found, h.found);
        if (c.found) {
            EXPECT_EQ(c.slow, h.slow);
        }
    }
}

TEST(TwoHumps, SkewedSamplesRarelyWarn) {
    // Exponential and log-normal times, one hump with a long tail: at
    // most 5 % of samples of 21 or 100 may be taken for two humps.
    uint64_t state = 99;
    for (size_t n : {21u, 100u}) {
        for (int shape = 0; shape < 2; ++shape) {
            int found = 0;
            const int trials = 400;
            for (int t = 0; t < trials; ++t) {
                std::vector<double> x(n);
                for (double& v : x) {
                    const double u = uniform(&state);
                    v = shape == 0 ? 0.004 * (1.0 - 0.2 * log(1.0 - u))
                                   : 0.004 * exp(0.1 * sqrt(-2.0 * log(1.0 - u)) * cos(6.283185307 * uniform(&state)));
                }
                found += two_humps(x).found;
            }
            EXPECT_LE(found, trials / 20) << n << ' ' << shape;
        }
    }
}

#pragma once

// The repeat tool's statistics: pure functions of the samples, with no
// input or output, so that they are tested on their own in every build.
// Medians come by selection (std::nth_element), never by sorting.

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct Interval {
    double low, high;
};

// What an interval of a ratio (this over the other) says, against a band of
// noise around 1.
enum class Verdict { slower, faster, within, inconclusive };

// One mode's samples summed up; stddev is NaN for a single sample.
struct Statistics {
    double min, max, median, mean, stddev, mad;
};

// All NaN for no samples.
Statistics statistics_of(const std::vector<double>& samples);

// The middle value; with an even count the mean of the middle two; NaN for
// no values.
double median_of(std::vector<double> values);

// The median absolute deviation from the median; NaN for no values.
double mad_of(const std::vector<double>& values);

// The sample standard deviation (n - 1); NaN for fewer than 2 values.
double stddev_of(const std::vector<double>& values);

// splitmix64, the one random stream of the tool: the same stream on every
// system and compiler, so that a round's order repeats exactly for the
// same seed.
uint64_t next_random(uint64_t* state);

// P(X <= k) for X the number of heads in n fair coin flips: exact, from the
// binomial sum; 0 for k < 0, 1 for k >= n.
double binomial_half_cdf(int k, int n);

// The distribution-free interval for the median of n values drawn
// independently from one distribution: the rank-th smallest and rank-th
// largest value. It misses the median only when at most rank - 1 values lie
// on one side of it, so it covers it with probability at least
// 1 - 2 P(X <= rank - 1), X binomial(n, 1/2), whatever the distribution
// (ties and a discrete one included: its ends are closed). The widest rank
// whose coverage reaches level, or 0 when even rank 1 (the smallest and
// largest value) does not: a 95 % interval needs 6 values.
int median_interval_rank(size_t n, double level);
double median_interval_coverage(size_t n, int rank);

// That interval of values at level; NaN bounds when there are too few.
Interval median_interval(const std::vector<double>& values, double level);

// The fewest values median_interval needs for level.
size_t fewest_for_median_interval(double level);

// P(T <= t) for T the Wilcoxon signed-rank statistic of n values under
// the null (each rank's sign a fair coin): exact, by counting the subsets
// of 1..n with each sum, up to n = signed_rank_exact_up_to; beyond, the
// normal approximation with a continuity correction. 0 for t < 0.
constexpr size_t signed_rank_exact_up_to = 200;
double signed_rank_cdf(int64_t t, size_t n);
// The normal approximation alone, with its continuity correction.
double signed_rank_normal_cdf(int64_t t, size_t n);

// The Wilcoxon signed-rank interval of the centre of n values drawn
// independently from one distribution symmetric about it: the k-th
// smallest and k-th largest of the n (n + 1) / 2 Walsh averages
// (x_i + x_j) / 2, i <= j. It misses the centre only when the signed-rank
// statistic at it is at most k - 1 or at least its mirror, so it covers it
// with probability 1 - 2 P(T <= k - 1). The widest k whose coverage
// reaches level, or 0 when even k = 1 (the least and the greatest value)
// does not: a 95 % interval needs 6 values, as the median's does, and is
// narrower for the same values when their spread is not heavy-tailed.
int64_t signed_rank_interval_rank(size_t n, double level);
double signed_rank_interval_coverage(size_t n, int64_t rank);

// The k-th smallest (from 1) of the Walsh averages of sorted values,
// found without listing them (a million rounds would give 5 * 10^11): a
// bisection over the doubles, each step a count in one pass.
double kth_walsh_average(const std::vector<double>& sorted, uint64_t k);

// The Hodges-Lehmann estimate of that centre, the median of the Walsh
// averages, and its interval at level (NaN bounds when there are too few).
struct CentreEstimate {
    double centre;
    Interval interval;
};
CentreEstimate signed_rank_estimate(const std::vector<double>& values, double level);

// The same for ratios of paired times, taken on their logarithms, so that
// a ratio and its reciprocal lie as far from 1: exp of the estimate and of
// its bounds. NaN when a ratio is not positive and finite.
CentreEstimate ratio_signed_rank_estimate(const std::vector<double>& ratios, double level);

// P(U <= u) for U the Mann-Whitney count of pairs (x_i, y_j) with
// x_i > y_j, of n and m values drawn independently from one continuous
// distribution: exact from the counts of its generating function while
// n * m is at most mann_whitney_exact_up_to, beyond that the normal
// approximation with a continuity correction. 0 for u < 0.
constexpr size_t mann_whitney_exact_up_to = 40000;
double mann_whitney_cdf(int64_t u, size_t n, size_t m);
double mann_whitney_normal_cdf(int64_t u, size_t n, size_t m);

// The Mann-Whitney interval of the shift between two samples (y + shift
// is distributed as x): the k-th smallest and k-th largest of the n * m
// differences x_i - y_j, which covers the shift with probability
// 1 - 2 P(U <= k - 1). The widest k whose coverage reaches level, 0 when
// even k = 1 does not.
int64_t mann_whitney_interval_rank(size_t n, size_t m, double level);
double mann_whitney_interval_coverage(size_t n, size_t m, int64_t rank);

// The k-th smallest (from 1) of the differences a_i - b_j, found without
// listing them all (a million values each would be 10^12 of them): both
// sorted, a bisection over the doubles, each step a count in one pass.
double kth_difference(const std::vector<double>& sorted_a, const std::vector<double>& sorted_b, uint64_t k);

// The Hodges-Lehmann estimate of the shift x - y, the median of the
// differences, and its Mann-Whitney interval at level (NaN bounds when
// there are too few values).
CentreEstimate shift_estimate(const std::vector<double>& x, const std::vector<double>& y, double level);

// The same for times, taken on their logarithms: exp of the shift of
// log(now) over log(saved), a ratio, and of its bounds. NaN when a time is
// not positive and finite.
CentreEstimate ratio_shift_estimate(const std::vector<double>& now, const std::vector<double>& saved, double level);

// Whether samples fall into two humps, the slower one apart: sorted, a gap
// after the median, before at least a tenth of the samples (3 or more),
// wider than three times the median absolute deviation and than 5 % of the
// median, with the samples above it closer together than the gap is wide.
// A long tail spreads its samples out and is no hump. The widest such gap
// is taken; slow counts the samples above it, slow_median is theirs.
struct Humps {
    bool found;
    size_t slow;
    double slow_median;
};
Humps two_humps(const std::vector<double>& samples);

// a / b, the ratio of two medians: this run's over the other's. Equal zeros
// are a ratio of 1 (no difference), a zero under a non-zero an infinite one.
double ratio_of(double a, double b);

// An interval of median(now) / median(saved) for two independent samples:
// each median's distribution-free interval at sqrt(level), so that both
// cover their medians at once with probability at least level (their
// product, the samples being independent); then, as the times are not
// negative, the ratio of the medians lies between low(now) / high(saved)
// and high(now) / low(saved). Ratios as ratio_of takes them; NaN bounds
// when either sample is too small (7 values each for 95 %).
Interval median_ratio_interval(const std::vector<double>& now, const std::vector<double>& saved, double level);

// slower or faster only when the whole interval lies beyond
// 1 ± noise_percent / 100; within when it lies wholly inside that band
// (its edges included); inconclusive otherwise, a bound that is not
// finite included.
Verdict verdict_of(Interval ratio, double noise_percent);

// The rule of --fail-if-slower: a ratio called slower whose whole interval
// lies above 1 + percent / 100 (a NaN bound never does).
bool slower_beyond(Verdict verdict, Interval ratio, double percent);

// "slower", "faster", "within" or "inconclusive": the words scripts read.
const char* verdict_word(Verdict verdict);

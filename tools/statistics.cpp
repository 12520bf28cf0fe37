/*
 * Sums up timing samples and judges whether two runs differ by more than the noise. Medians are
 * found by partial ordering in select_median, which shuffles its input, so the public functions
 * hand it copies. The bootstrap functions draw resamples from a seeded stream, collect one median
 * or ratio for each and cut the interval out of that list. verdict_of then sets a ratio's interval
 * against the noise band. Too few samples give NAN instead of an error.
 */
#include "tools/statistics.h"

#include <math.h>

#include <algorithm>

namespace {

// The median of values, reordering them; values is not empty.
double select_median(std::vector<double>* values) {
    // For {4, 1, 3, 2} the middle index is 2: nth_element puts 3 there, the largest value before
    // it is 2, and the median is 2.5.
    const size_t n = values->size();
    const auto middle = values->begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values->begin(), middle, values->end());
    if (n % 2 == 1) return *middle;
    // Everything before the middle is no greater than it: the lower middle
    // value is the largest of them.
    return (*std::max_element(values->begin(), middle) + *middle) / 2.0;
}

// splitmix64: the same stream on every system and compiler, so that an
// interval repeats exactly for the same samples.
uint64_t next_random(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The median of a resample (drawn with replacement) of samples.
double resampled_median(const std::vector<double>& samples, uint64_t* state, std::vector<double>* scratch) {
    // scratch is reused from one resample to the next to save allocations, and its order is lost.
    // samples must not be empty, since its size is the divisor; the bootstrap functions check that
    // first.
    scratch->resize(samples.size());
    for (double& x : *scratch) x = samples[next_random(state) % samples.size()];
    return select_median(scratch);
}

// a / b for medians; equal zeros are no difference.
double median_ratio(double a, double b) {
    // 0 / 0 would be NaN, which has no place in an order and would upset the nth_element calls on
    // the ratios. Infinity sorts last.
    if (b == 0.0) return a == 0.0 ? 1.0 : INFINITY;
    return a / b;
}

// The 2.5th and 97.5th percentiles of the resamples' statistics, as the
// sorted list's entries would give them.
Interval percentile_interval(std::vector<double>* statistics) {
    const size_t n = statistics->size();
    // 1000 statistics give the entries 25 and 974. Below 40 the division gives 0, and the interval
    // is simply the smallest and the largest.
    const size_t low = n / 40, high = n - 1 - n / 40;
    std::nth_element(statistics->begin(), statistics->begin() + static_cast<std::ptrdiff_t>(low), statistics->end());
    // Copied now, because the next call may move the entry at low. That call can start at low,
    // since nothing smaller was left from there on.
    const double low_value = (*statistics)[low];
    std::nth_element(statistics->begin() + static_cast<std::ptrdiff_t>(low),
                     statistics->begin() + static_cast<std::ptrdiff_t>(high), statistics->end());
    return Interval{low_value, (*statistics)[high]};
}

}  // namespace

// Taken by value: the ordering happens in the copy, and the caller's samples keep their order.
double median_of(std::vector<double> values) {
    if (values.empty()) return NAN;
    return select_median(&values);
}

// For {1, 2, 3, 4, 100} the median is 3, the deviations are 2, 1, 0, 1 and 97, and the MAD is 1:
// one stray run hardly moves it.
double mad_of(const std::vector<double>& values) {
    if (values.empty()) return NAN;
    const double median = median_of(values);
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double x : values) deviations.push_back(fabs(x - median));
    return select_median(&deviations);
}

// Divides by n - 1, hence the need for two values: {1, 3} gives the square root of 2 / 1, about
// 1.414.
double stddev_of(const std::vector<double>& values) {
    if (values.size() < 2) return NAN;
    double sum = 0.0;
    for (double x : values) sum += x;
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0.0;
    for (double x : values) squares += (x - mean) * (x - mean);
    return sqrt(squares / static_cast<double>(values.size() - 1));
}

Statistics statistics_of(const std::vector<double>& samples) {
    // Must come first: the extremes below are dereferenced, and an empty list has none.
    if (samples.empty()) return Statistics{NAN, NAN, NAN, NAN, NAN, NAN};
    Statistics s;
    s.min = *std::min_element(samples.begin(), samples.end());
    s.max = *std::max_element(samples.begin(), samples.end());
    s.median = median_of(samples);
    double sum = 0.0;
    for (double x : samples) sum += x;
    s.mean = sum / static_cast<double>(samples.size());
    s.stddev = stddev_of(samples);
    s.mad = mad_of(samples);
    return s;
}

Interval bootstrap_median_interval(const std::vector<double>& values, uint64_t seed, int resamples) {
    if (values.empty() || resamples < 1) return Interval{NAN, NAN};
    uint64_t state = seed;
    std::vector<double> medians, scratch;
    medians.reserve(static_cast<size_t>(resamples));
    for (int i = 0; i < resamples; ++i) medians.push_back(resampled_median(values, &state, &scratch));
    return percentile_interval(&medians);
}

Interval bootstrap_ratio_interval(const std::vector<double>& now, const std::vector<double>& saved, uint64_t seed,
                                  int resamples) {
    if (now.empty() || saved.empty() || resamples < 1) return Interval{NAN, NAN};
    uint64_t state = seed;
    std::vector<double> ratios, scratch;
    ratios.reserve(static_cast<size_t>(resamples));
    // Both draws take from one stream, now before saved. Swapping them would change the interval
    // that a given seed yields.
    for (int i = 0; i < resamples; ++i) {
        const double a = resampled_median(now, &state, &scratch);
        const double b = resampled_median(saved, &state, &scratch);
        ratios.push_back(median_ratio(a, b));
    }
    return percentile_interval(&ratios);
}

Verdict verdict_of(Interval ratio, double noise_percent) {
    const double above = 1.0 + noise_percent / 100.0, below = 1.0 - noise_percent / 100.0;
    if (ratio.low > above) return Verdict::slower;
    if (ratio.high < below) return Verdict::faster;
    if (ratio.low >= below && ratio.high <= above) return Verdict::within;
    return Verdict::inconclusive;
}

// write_results_json puts these words between quotes unescaped, so they must stay free of quotes
// and backslashes.
const char* verdict_word(Verdict verdict) {
    switch (verdict) {
    case Verdict::slower: return "slower";
    case Verdict::faster: return "faster";
    case Verdict::within: return "within";
    case Verdict::inconclusive: return "inconclusive";
    }
    return "inconclusive";
}

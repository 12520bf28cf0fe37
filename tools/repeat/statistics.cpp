#include "tools/repeat/statistics.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

// The median of values, reordering them; values is not empty.
double select_median(std::vector<double>* values) {
    const size_t n = values->size();
    const auto middle = values->begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values->begin(), middle, values->end());
    if (n % 2 == 1) return *middle;
    // Everything before the middle is no greater than it: the lower middle
    // value is the largest of them.
    return (*std::max_element(values->begin(), middle) + *middle) / 2.0;
}

}  // namespace

double median_of(std::vector<double> values) {
    if (values.empty()) return NAN;
    return select_median(&values);
}

double mad_of(const std::vector<double>& values) {
    if (values.empty()) return NAN;
    const double median = median_of(values);
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double x : values) deviations.push_back(fabs(x - median));
    return select_median(&deviations);
}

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

uint64_t next_random(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double ratio_of(double a, double b) {
    if (b == 0.0) return a == 0.0 ? 1.0 : INFINITY;
    return a / b;
}

double binomial_half_cdf(int k, int n) {
    if (k < 0) return 0.0;
    if (k >= n) return 1.0;
    // C(n, i) / 2^n term by term, each from the last through its log, so
    // that a large n's first terms underflow to 0 harmlessly rather than
    // the whole sum.
    double log_term = -n * log(2.0), sum = 0.0;
    for (int i = 0; i <= k; ++i) {
        sum += exp(log_term);
        log_term += log(static_cast<double>(n - i) / (i + 1));
    }
    return sum < 1.0 ? sum : 1.0;
}

double median_interval_coverage(size_t n, int rank) {
    if (rank < 1 || static_cast<size_t>(rank) > (n + 1) / 2) return NAN;
    return 1.0 - 2.0 * binomial_half_cdf(rank - 1, static_cast<int>(n));
}

int median_interval_rank(size_t n, double level) {
    // Coverage falls as the rank grows: the last rank that still reaches
    // level, the binomial sum taken once, term by term. The next rank's
    // coverage is 1 - 2 P(X <= rank).
    const int count = static_cast<int>(n);
    double log_term = -count * log(2.0);
    double at_most_rank = exp(log_term);
    int rank = 0;
    while (static_cast<size_t>(rank) + 1 <= (n + 1) / 2 && 1.0 - 2.0 * at_most_rank >= level) {
        ++rank;
        log_term += log(static_cast<double>(count - rank + 1) / rank);
        at_most_rank += exp(log_term);
    }
    return rank;
}

size_t fewest_for_median_interval(double level) {
    size_t n = 1;
    while (median_interval_rank(n, level) == 0 && n < 1000) ++n;
    return n;
}

Interval median_interval(const std::vector<double>& values, double level) {
    const int rank = median_interval_rank(values.size(), level);
    if (rank == 0) return Interval{NAN, NAN};
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return Interval{sorted[static_cast<size_t>(rank) - 1], sorted[sorted.size() - static_cast<size_t>(rank)]};
}

Interval median_ratio_interval(const std::vector<double>& now, const std::vector<double>& saved, double level) {
    const double each = sqrt(level);
    const Interval a = median_interval(now, each), b = median_interval(saved, each);
    if (isnan(a.low) || isnan(b.low)) return Interval{NAN, NAN};
    return Interval{ratio_of(a.low, b.high), ratio_of(a.high, b.low)};
}

Verdict verdict_of(Interval ratio, double noise_percent) {
    // An infinite bound (a time of 5e-324 s over one of hours) is no estimate.
    if (!isfinite(ratio.low) || !isfinite(ratio.high)) return Verdict::inconclusive;
    const double above = 1.0 + noise_percent / 100.0, below = 1.0 - noise_percent / 100.0;
    if (ratio.low > above) return Verdict::slower;
    if (ratio.high < below) return Verdict::faster;
    if (ratio.low >= below && ratio.high <= above) return Verdict::within;
    return Verdict::inconclusive;
}

bool slower_beyond(Verdict verdict, Interval ratio, double percent) {
    return verdict == Verdict::slower && ratio.low > 1.0 + percent / 100.0;
}

const char* verdict_word(Verdict verdict) {
    switch (verdict) {
    case Verdict::slower: return "slower";
    case Verdict::faster: return "faster";
    case Verdict::within: return "within";
    case Verdict::inconclusive: return "inconclusive";
    }
    return "inconclusive";
}

namespace {

// The counts of subsets of 1..n with each sum 0..n(n+1)/2, as shares of
// all 2^n (the counts themselves pass 2^64 at n = 70).
std::vector<double> signed_rank_shares(size_t n) {
    const size_t most = n * (n + 1) / 2;
    std::vector<double> counts(most + 1, 0.0);
    counts[0] = 1.0;
    for (size_t r = 1; r <= n; ++r) {
        const size_t top = r * (r + 1) / 2;
        for (size_t t = top; t >= r; --t) counts[t] += counts[t - r];
    }
    const double all = pow(2.0, static_cast<double>(n));
    for (double& c : counts) c /= all;
    return counts;
}

// The counts of U = 0 .. n m, as the coefficients of the Gaussian binomial
// product over i of (1 - q^(m + i)) / (1 - q^i), as shares of them all;
// the smaller sample taken as n.
std::vector<double> mann_whitney_shares(size_t n, size_t m) {
    if (n > m) std::swap(n, m);
    const size_t most = n * m;
    std::vector<double> c(most + 1, 0.0);
    c[0] = 1.0;
    for (size_t i = 1; i <= n; ++i) {
        // Times (1 - q^(m + i)), from the top so each term is used once.
        for (size_t t = most; t >= m + i; --t) c[t] -= c[t - m - i];
        // Over (1 - q^i): a running sum at stride i.
        for (size_t t = i; t <= most; ++t) c[t] += c[t - i];
    }
    double all = 0.0;
    for (double x : c) all += x;
    for (double& x : c) x /= all;
    return c;
}

double normal_cdf_corrected(int64_t t, double mean, double sd) {
    return 0.5 * erfc(-((static_cast<double>(t) + 0.5 - mean) / sd) / sqrt(2.0));
}

// The widest rank k from 1 to half whose coverage 1 - 2 cdf(k - 1) reaches
// level, 0 when none does: cdf grows with its argument, so coverage falls
// with the rank, and a bisection finds the last.
template <class Cdf>
int64_t widest_rank(int64_t half, double level, const Cdf& cdf) {
    if (half < 1 || 1.0 - 2.0 * cdf(0) < level) return 0;
    int64_t good = 1, bad = half + 1;
    while (bad - good > 1) {
        const int64_t middle = good + (bad - good) / 2;
        if (1.0 - 2.0 * cdf(middle - 1) >= level) good = middle;
        else bad = middle;
    }
    return good;
}

// The sum of shares[0..t], t within them.
double share_at_most(const std::vector<double>& shares, int64_t t) {
    double sum = 0.0;
    for (int64_t i = 0; i <= t; ++i) sum += shares[static_cast<size_t>(i)];
    return sum < 1.0 ? sum : 1.0;
}

// A double's place in the order of all doubles, as an unsigned integer.
uint64_t order_of(double x) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

double double_at(uint64_t order) {
    const uint64_t bits = (order >> 63) != 0 ? order & ~(uint64_t{1} << 63) : ~order;
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

// The least double d in [low, high] with at least k values at most d, as
// count_at_most counts them: the k-th smallest value itself.
template <class Count>
double kth_by_bisection(double low, double high, uint64_t k, const Count& count_at_most) {
    uint64_t a = order_of(low), b = order_of(high);
    while (a < b) {
        const uint64_t middle = a + (b - a) / 2;
        if (count_at_most(double_at(middle)) >= k) b = middle;
        else a = middle + 1;
    }
    return double_at(a);
}

}  // namespace

double signed_rank_normal_cdf(int64_t t, size_t n) {
    const double count = static_cast<double>(n);
    return normal_cdf_corrected(t, count * (count + 1.0) / 4.0,
                                sqrt(count * (count + 1.0) * (2.0 * count + 1.0) / 24.0));
}

double signed_rank_cdf(int64_t t, size_t n) {
    if (t < 0) return 0.0;
    const double count = static_cast<double>(n);
    if (static_cast<double>(t) >= count * (count + 1.0) / 2.0) return 1.0;
    if (n > signed_rank_exact_up_to) return signed_rank_normal_cdf(t, n);
    return share_at_most(signed_rank_shares(n), t);
}

double signed_rank_interval_coverage(size_t n, int64_t rank) {
    const double count = static_cast<double>(n);
    if (rank < 1 || static_cast<double>(rank) > count * (count + 1.0) / 4.0 + 0.5) return NAN;
    return 1.0 - 2.0 * signed_rank_cdf(rank - 1, n);
}

int64_t signed_rank_interval_rank(size_t n, double level) {
    const int64_t most = static_cast<int64_t>(n) * (static_cast<int64_t>(n) + 1) / 2;
    if (n > signed_rank_exact_up_to) {
        return widest_rank((most + 1) / 2, level, [n](int64_t t) { return signed_rank_normal_cdf(t, n); });
    }
    const std::vector<double> shares = signed_rank_shares(n);
    std::vector<double> at_most(shares.size());
    double sum = 0.0;
    for (size_t i = 0; i < shares.size(); ++i) at_most[i] = sum += shares[i];
    return widest_rank((most + 1) / 2, level, [&](int64_t t) { return at_most[static_cast<size_t>(t)]; });
}

double kth_walsh_average(const std::vector<double>& sorted, uint64_t k) {
    // Pairs i <= j whose mean is at most d: for each i those j from i to a
    // last one that only moves down as i moves up.
    const auto count = [&](double d) {
        uint64_t pairs = 0;
        size_t last = sorted.size();  // one past
        for (size_t i = 0; i < sorted.size(); ++i) {
            while (last > i && (sorted[i] + sorted[last - 1]) / 2.0 > d) --last;
            if (last <= i) break;
            pairs += last - i;
        }
        return pairs;
    };
    return kth_by_bisection(sorted.front(), sorted.back(), k, count);
}

CentreEstimate signed_rank_estimate(const std::vector<double>& values, double level) {
    const size_t n = values.size();
    if (n == 0) return CentreEstimate{NAN, {NAN, NAN}};
    std::vector<double> x = values;
    std::sort(x.begin(), x.end());
    const uint64_t all = static_cast<uint64_t>(n) * (n + 1) / 2;
    const double centre = all % 2 == 1 ? kth_walsh_average(x, all / 2 + 1)
                                       : (kth_walsh_average(x, all / 2) + kth_walsh_average(x, all / 2 + 1)) / 2.0;
    const int64_t rank = signed_rank_interval_rank(n, level);
    if (rank == 0) return CentreEstimate{centre, {NAN, NAN}};
    const uint64_t k = static_cast<uint64_t>(rank);
    return CentreEstimate{centre, {kth_walsh_average(x, k), kth_walsh_average(x, all + 1 - k)}};
}

CentreEstimate ratio_signed_rank_estimate(const std::vector<double>& ratios, double level) {
    std::vector<double> logs;
    logs.reserve(ratios.size());
    for (double r : ratios) {
        if (!(r > 0.0 && r < INFINITY)) return CentreEstimate{NAN, {NAN, NAN}};
        logs.push_back(log(r));
    }
    const CentreEstimate e = signed_rank_estimate(logs, level);
    return CentreEstimate{exp(e.centre), {exp(e.interval.low), exp(e.interval.high)}};
}

double mann_whitney_normal_cdf(int64_t u, size_t n, size_t m) {
    const double nm = static_cast<double>(n) * static_cast<double>(m);
    return normal_cdf_corrected(u, nm / 2.0, sqrt(nm * (static_cast<double>(n) + static_cast<double>(m) + 1.0) / 12.0));
}

double mann_whitney_cdf(int64_t u, size_t n, size_t m) {
    if (u < 0) return 0.0;
    const double nm = static_cast<double>(n) * static_cast<double>(m);
    if (static_cast<double>(u) >= nm) return 1.0;
    if (nm > static_cast<double>(mann_whitney_exact_up_to)) return mann_whitney_normal_cdf(u, n, m);
    return share_at_most(mann_whitney_shares(n, m), u);
}

double mann_whitney_interval_coverage(size_t n, size_t m, int64_t rank) {
    const double nm = static_cast<double>(n) * static_cast<double>(m);
    if (rank < 1 || static_cast<double>(rank) > nm / 2.0 + 0.5) return NAN;
    return 1.0 - 2.0 * mann_whitney_cdf(rank - 1, n, m);
}

int64_t mann_whitney_interval_rank(size_t n, size_t m, double level) {
    const int64_t most = static_cast<int64_t>(n) * static_cast<int64_t>(m);
    if (most > static_cast<int64_t>(mann_whitney_exact_up_to)) {
        return widest_rank((most + 1) / 2, level, [n, m](int64_t u) { return mann_whitney_normal_cdf(u, n, m); });
    }
    if (most == 0) return 0;
    const std::vector<double> shares = mann_whitney_shares(n, m);
    std::vector<double> at_most(shares.size());
    double sum = 0.0;
    for (size_t i = 0; i < shares.size(); ++i) at_most[i] = sum += shares[i];
    return widest_rank((most + 1) / 2, level, [&](int64_t u) { return at_most[static_cast<size_t>(u)]; });
}

double kth_difference(const std::vector<double>& sorted_a, const std::vector<double>& sorted_b, uint64_t k) {
    // For each a_i the b_j with a_i - b_j at most d are those from an index
    // on, an index that only moves up as a_i does.
    const auto count = [&](double d) {
        uint64_t pairs = 0;
        size_t j = 0;
        for (double x : sorted_a) {
            while (j < sorted_b.size() && x - sorted_b[j] > d) ++j;
            pairs += sorted_b.size() - j;
        }
        return pairs;
    };
    return kth_by_bisection(sorted_a.front() - sorted_b.back(), sorted_a.back() - sorted_b.front(), k, count);
}

namespace {

// The ratio now[i] / saved[j] of the pair whose log difference is d, one
// of them: the bound given in the times' own arithmetic, so that a ratio
// of exactly 1.5 is not 1.5000000000000002 at the band's edge.
double ratio_with_difference(const std::vector<double>& now, const std::vector<double>& saved,
                             const std::vector<double>& a, const std::vector<double>& b, double d) {
    size_t j = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        while (j < b.size() && a[i] - b[j] > d) ++j;
        if (j < b.size() && a[i] - b[j] == d) return now[i] / saved[j];
    }
    return exp(d);
}

}  // namespace

CentreEstimate ratio_shift_estimate(const std::vector<double>& now, const std::vector<double>& saved, double level) {
    const CentreEstimate none = {NAN, {NAN, NAN}};
    if (now.empty() || saved.empty()) return none;
    std::vector<double> x = now, y = saved, a, b;
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    for (const auto* from : {&x, &y}) {
        std::vector<double>& to = from == &x ? a : b;
        to.reserve(from->size());
        for (double t : *from) {
            if (!(t > 0.0 && t < INFINITY)) return none;
            to.push_back(log(t));
        }
    }
    const uint64_t all = static_cast<uint64_t>(a.size()) * b.size();
    const double centre = all % 2 == 1 ? ratio_with_difference(x, y, a, b, kth_difference(a, b, all / 2 + 1))
                                       : exp((kth_difference(a, b, all / 2) + kth_difference(a, b, all / 2 + 1)) / 2.0);
    const int64_t rank = mann_whitney_interval_rank(a.size(), b.size(), level);
    if (rank == 0) return CentreEstimate{centre, {NAN, NAN}};
    const uint64_t k = static_cast<uint64_t>(rank);
    return CentreEstimate{centre,
                          {ratio_with_difference(x, y, a, b, kth_difference(a, b, k)),
                           ratio_with_difference(x, y, a, b, kth_difference(a, b, all + 1 - k))}};
}

Humps two_humps(const std::vector<double>& samples) {
    Humps humps = {false, 0, NAN};
    const size_t n = samples.size();
    if (n < 10) return humps;
    std::vector<double> x = samples;
    std::sort(x.begin(), x.end());
    const double median = median_of(x), mad = mad_of(x);
    const size_t fewest = std::max<size_t>(3, (n + 9) / 10);
    double widest = 0.0;
    for (size_t s = n / 2 + 1; s + fewest <= n; ++s) {
        const double gap = x[s] - x[s - 1];
        if (gap <= 3.0 * mad || gap <= 0.05 * median || gap <= widest) continue;
        const std::vector<double> upper(x.begin() + static_cast<std::ptrdiff_t>(s), x.end());
        if (!(mad_of(upper) < gap)) continue;
        widest = gap;
        humps = Humps{true, n - s, median_of(upper)};
    }
    return humps;
}

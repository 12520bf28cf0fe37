/*
 * Compares the modes of a run with those of a saved one, warns of samples that suggest a busy
 * machine, and builds and finds the facts a report carries. compare_with_baseline pairs the modes
 * by name and hands each pair to compare_mode, which gives up step by step, with a reason in
 * words, before it calls a verdict. note_spread looks at both runs' samples and stored statistics.
 * Both work on the one Report they are given, whose results, baseline results and noise band must
 * be filled in first, and both replace their earlier output.
 */
#include "tools/repeat/results.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace {

// Whether each sample of m came from a process of its own (a cold run, or
// a warm block), as independent repeats of the mode must.
bool one_process_per_sample(const ModeResult& m) {
    // Without one process number for each sample, nothing shows that the samples are independent.
    if (m.processes.size() != m.samples.size()) return false;
    // A copy is sorted, since m's own list runs parallel to its samples. Sorting brings equal
    // numbers side by side: 12, 7, 12 becomes 7, 12, 12, and the pair is found.
    std::vector<unsigned long> processes = m.processes;
    std::sort(processes.begin(), processes.end());
    return std::adjacent_find(processes.begin(), processes.end()) == processes.end();
}

}  // namespace

ModeComparison compare_mode(const ModeResult& now, const ModeResult& saved, double noise_percent) {
    // The start is a comparison with nothing known; each early return below leaves the fields it
    // did not reach at these values.
    ModeComparison c = {now.mode, NAN, NAN, NAN, false, false, Verdict::inconclusive, ""};
    const double now_median = median_of(now.samples), saved_median = median_of(saved.samples);
    // A saved median of 0 cannot be divided by, and the ratio stays NaN.
    c.defined = saved_median != 0.0;
    if (!c.defined) return c;
    // This ratio of medians stands if a later step finds no interval.
    c.ratio = ratio_of(now_median, saved_median);
    // Both runs need the full count: 7 runs against 6 give a ratio but no interval.
    if (static_cast<int>(now.samples.size()) < comparison_fewest_runs ||
        static_cast<int>(saved.samples.size()) < comparison_fewest_runs) {
        c.no_interval = "too few runs for an interval (" + std::to_string(comparison_fewest_runs) +
                        " per mode in each run needed)";
        return c;
    }
    // Two processes of one build differ by more than the draws of one
    // process do: only samples each from a process of its own are
    // independent repeats that an interval may take as such.
    for (const ModeResult* m : {&now, &saved}) {
        // This run is looked at first, so when both fail the reason names this one.
        if (one_process_per_sample(*m)) continue;
        c.no_interval = std::string(m == &now ? "this" : "the saved") + " run's " + now.mode +
                        " runs were not each drawn in a process of their own (before warm blocks, a run drew its "
                        "warm runs in one), and two processes differ by more than the draws of one: no interval";
        return c;
    }
    // The shift of the log times between the runs, Hodges-Lehmann, with its
    // Mann-Whitney interval; a time of 0 (a coarse tick) takes no logarithm.
    const CentreEstimate e = ratio_shift_estimate(now.samples, saved.samples, comparison_level);
    // NaN has a reason of its own and must be tested before isfinite, which it would fail as well.
    if (isnan(e.centre)) {
        c.no_interval = "a time of 0 (the clock's step longer than a drawing) in either run: no interval";
        return c;
    }
    if (!isfinite(e.centre) || !isfinite(e.interval.low) || !isfinite(e.interval.high)) {
        c.no_interval = not_finite_reason;
        return c;
    }
    c.has_interval = true;
    // The estimate replaces the ratio of medians, so that the ratio, its interval and the verdict
    // come from the same calculation.
    c.ratio = e.centre;
    c.low = e.interval.low;
    c.high = e.interval.high;
    c.verdict = verdict_of(e.interval, noise_percent);
    return c;
}

void compare_with_baseline(Report* report) {
    // Cleared first, so that a second call does not list every mode twice.
    report->comparisons.clear();
    for (const ModeResult& now : report->results) {
        for (const ModeResult& saved : report->baseline_results) {
            // A mode that one of the runs lacks is left out without a word.
            if (saved.mode == now.mode) report->comparisons.push_back(compare_mode(now, saved, report->noise_percent));
        }
    }
}

namespace {}  // namespace

// The sample count and the median are divided by, so neither may be 0. whose is joined straight to
// the mode's name and must bring its own closing space.
std::string two_humps_warning(const char* whose, const ModeResult& m, const Humps& humps) {
    char text[400];
    snprintf(text, sizeof text,
             "%s%s runs fall into two humps: %zu of %zu (%.0f %%) in a slower one at %.2f times the median, while "
             "their MAD is %.1f %% of the median; the median speaks for the faster hump only, and the machine may "
             "have been busy in part of the runs",
             whose, m.mode.c_str(), humps.slow, m.samples.size(),
             100.0 * static_cast<double>(humps.slow) / static_cast<double>(m.samples.size()),
             humps.slow_median / m.stats.median, 100.0 * m.stats.mad / m.stats.median);
    return text;
}

namespace {

void note_spread_of(const std::vector<ModeResult>& results, const char* whose, std::vector<std::string>* warnings) {
    for (const ModeResult& m : results) {
        // The median is a divisor below, and with fewer than three samples the spread is not
        // judged.
        if (m.samples.size() < 3 || m.stats.median <= 0.0) continue;
        const Humps humps = two_humps(m.samples);
        // This does not end the work on the mode: one with two humps may get the spread warning as
        // well.
        if (humps.found) warnings->push_back(two_humps_warning(whose, m, humps));
        const double share = m.stats.mad / m.stats.median;
        // A MAD of 3 on a median of 20 is a share of 0.15 and is reported; a share of exactly the
        // limit is not.
        if (share <= busy_spread_limit) continue;
        char text[240];
        snprintf(text, sizeof text,
                 "%s%s runs spread widely: their MAD is %.1f %% of the median (more than %.0f %%); the machine may "
                 "have been busy",
                 whose, m.mode.c_str(), share * 100.0, busy_spread_limit * 100.0);
        warnings->push_back(text);
    }
}

}  // namespace

void note_spread(Report* report) {
    // This drops every warning already in the report, so those from elsewhere must be added after
    // this call.
    report->warnings.clear();
    note_spread_of(report->results, "", &report->warnings);
    note_spread_of(report->baseline_results, "the saved run's ", &report->warnings);
}

Fact text_fact(const std::string& key, const std::string& text) { return Fact{key, FactKind::text, text, 0.0}; }

Fact number_fact(const std::string& key, double value, const char* format) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    // The value is read back from the text: 3.14159 in "%.2f" is kept as 3.14. The format must
    // take exactly one double.
    return Fact{key, FactKind::number, text, strtod(text, nullptr)};
}

Fact number_fact_shown(const std::string& key, double value, const std::string& shown) {
    // Text and value are both kept as given, so the caller answers for their agreement.
    return Fact{key, FactKind::number, shown, value};
}

Fact unmeasured_fact(const std::string& key, const std::string& note) {
    return Fact{key, FactKind::unmeasured, note, 0.0};
}

const Fact* fact_named(const std::vector<Fact>& facts, const char* key) {
    for (const Fact& f : facts) {
        // The first fact of a key wins. The pointer leads into facts and holds as long as that
        // vector lives and is not changed.
        if (f.key == key) return &f;
    }
    return nullptr;
}

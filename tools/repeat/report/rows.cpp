// The rows every report format shows; see tools/repeat/report/rows.h.

#include "tools/repeat/report/rows.h"

#include <math.h>
#include <stdio.h>

#include "tools/repeat/load_facts.h"
#include "tools/repeat/system_facts.h"

namespace {

std::string ratio_text(double ratio) {
    char text[40];
    snprintf(text, sizeof text, "%.4f", ratio);
    return text;
}

// What a comparison says, in the same words in every format.
std::string comparison_verdict(const ModeComparison& c, double noise_percent) {
    // This test comes first because compare_mode leaves has_interval false as well when the saved
    // median is 0, and the row would otherwise blame too few runs.
    if (!c.defined) return "no ratio: the saved run's median is 0 (the clock's step is longer than a drawing)";
    if (!c.has_interval) {
        return "too few runs for an interval (" + std::to_string(comparison_fewest_runs) +
               " per mode in each run needed)";
    }
    return verdict_text(c.verdict, noise_percent, "runs");
}

}  // namespace

std::string verdict_text(Verdict verdict, double noise_percent, const char* repeated) {
    char text[120];
    switch (verdict) {
    case Verdict::within: snprintf(text, sizeof text, "within \xC2\xB1%g %%", noise_percent); break;
    case Verdict::inconclusive:
        snprintf(text, sizeof text,
                 "inconclusive: the interval reaches across the \xC2\xB1%g %% band's edge; more %s are needed",
                 noise_percent, repeated);
        break;
    // Reached by the verdicts that lie wholly beyond the band; verdict_word supplies the
    // direction. With a band of 1.5 the text ends in "beyond ±1.5 %", since %g drops trailing
    // zeros.
    default: snprintf(text, sizeof text, "%s, beyond \xC2\xB1%g %%", verdict_word(verdict), noise_percent);
    }
    return text;
}

std::string time_text(const Report& report, double value) {
    if (isnan(value)) return "-";
    char text[40];
    // Seconds get nine decimals and other units three, so 0.0123 in "s" shows as 0.012300000 and
    // 12.3 in "ms" as 12.300.
    snprintf(text, sizeof text, report.unit == "s" ? "%.9f" : "%.3f", value);
    return text;
}

std::string fact_text(const std::vector<Fact>& facts, const char* key) {
    const Fact* f = fact_named(facts, key);
    return f != nullptr ? f->text : std::string("?");
}

std::vector<StatisticsRow> statistics_rows(const Report& report) {
    std::vector<StatisticsRow> rows;
    for (const ModeResult& m : report.results) {
        const Statistics& s = m.stats;
        // This order has to match statistics_columns, because the formats pair headings and values
        // by position only.
        const double values[statistics_column_count] = {s.min, s.median, s.mean, s.stddev, s.mad, s.max};
        StatisticsRow row;
        row.mode = m.mode;
        row.runs = m.samples.size();
        for (int i = 0; i < statistics_column_count; ++i) row.values[i] = time_text(report, values[i]);
        rows.push_back(row);
    }
    return rows;
}

std::vector<ComparisonRow> comparison_rows(const Report& report) {
    std::vector<ComparisonRow> rows;
    for (const ModeComparison& c : report.comparisons) {
        // The "-" placeholders double as markers: print_comparison tests for them to choose its
        // wording. With too few runs the ratio is filled in and the interval stays "-".
        ComparisonRow row = {c.mode, "-", "-", comparison_verdict(c, report.noise_percent)};
        if (c.defined) row.ratio = ratio_text(c.ratio);
        if (c.defined && c.has_interval) row.interval = ratio_text(c.low) + " to " + ratio_text(c.high);
        rows.push_back(row);
    }
    return rows;
}

std::vector<FactRow> fact_rows(const Report& report) {
    std::vector<FactRow> rows;
    for (const Fact& f : report.facts) {
        // The rows follow this run's facts, so a fact that only the saved run has gets no row.
        const Fact* saved = fact_named(report.baseline_facts, f.key.c_str());
        FactRow row = {fact_label(f.key), f.text, saved != nullptr ? saved->text : "(not recorded)", false};
        // The start time and the load facts are excluded because they change from run to run
        // without the machine or build changing. A fact the saved run lacks compares as "(not
        // recorded)" and so counts as differing.
        row.differs = f.key != "run_utc" && !is_load_fact(f.key) && row.saved != row.now;
        rows.push_back(row);
    }
    return rows;
}

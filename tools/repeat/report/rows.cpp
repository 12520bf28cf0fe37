// The rows every report format shows; see tools/repeat/report/rows.h.

#include "tools/repeat/report/rows.h"

#include <math.h>
#include <stdio.h>

#include "tools/repeat/load_facts.h"
#include "tools/repeat/report/plot_model.h"
#include "tools/repeat/results_json.h"
#include "tools/repeat/system_facts.h"

namespace {

constexpr const char* modes[] = {"cold", "warm"};

ComparisonRow row_of(const std::string& mode, double ratio, Interval interval, const VerdictWords& verdict) {
    const bool has_interval = !isnan(interval.low) && !isnan(interval.high);
    return ComparisonRow{mode,
                         isnan(ratio) ? "-" : ratio_text(ratio),
                         has_interval ? ratio_text(interval.low) + " to " + ratio_text(interval.high) : "-",
                         verdict.text,
                         verdict.word,
                         verdict.detail,
                         "",
                         ""};
}

// What a comparison with a saved run says, in the same words in every format.
ComparisonRow comparison_row(const ModeComparison& c, double noise_percent) {
    const Interval interval = c.defined && c.has_interval ? Interval{c.low, c.high} : Interval{NAN, NAN};
    return row_of(c.mode, c.defined ? c.ratio : NAN, interval, verdict_words(c, noise_percent));
}

std::vector<FactRow> beside(const std::vector<Fact>& now, const std::vector<Fact>& other, const char* missing) {
    std::vector<FactRow> rows;
    for (const Fact& f : now) {
        if (is_load_fact(f.key)) continue;  // shown apart, as a load line
        const Fact* saved = fact_named(other, f.key.c_str());
        FactRow row = {fact_label(f.key), f.text, saved != nullptr ? saved->text : missing, false};
        row.differs = f.key != "run_utc" && row.saved != row.now;
        rows.push_back(row);
    }
    return rows;
}

std::vector<FactRow> alone(const std::vector<Fact>& facts) {
    std::vector<FactRow> rows;
    for (const Fact& f : facts) {
        if (!is_load_fact(f.key)) rows.push_back(FactRow{fact_label(f.key), f.text, "", false});
    }
    return rows;
}

const ModeResult* mode_of(const Report& r, const char* mode) {
    for (const ModeResult& m : r.results) {
        if (m.mode == mode) return &m;
    }
    return nullptr;
}

}  // namespace

std::vector<StatisticsRow> statistics_rows(const Report& report) {
    std::vector<StatisticsRow> rows;
    for (const ModeResult& m : report.results) {
        const Statistics& s = m.stats;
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
        rows.push_back(comparison_row(c, report.noise_percent));
        rows.back().medians = medians_text(report, c);
    }
    return rows;
}

std::vector<FactRow> fact_rows(const Report& report) {
    return beside(report.facts, report.baseline_facts, "(not recorded)");
}

void for_each_csv_row(const ReportRows& rows, const std::function<void(const std::vector<std::string>&)>& each) {
    for (const std::vector<std::string>& row : rows.csv.rows) each(row);
    if (!rows.csv.from_samples) return;
    std::vector<std::string> row(5);
    for (const ModeResult& m : rows.samples.results) {
        for (size_t i = 0; i < m.samples.size(); ++i) {
            row = {m.mode, std::to_string(i + 1), std::to_string(i < m.processes.size() ? m.processes[i] : 0UL),
                   exact_text(m.samples[i]), rows.samples.unit};
            each(row);
        }
    }
}

ReportRows run_rows(const Report& report) {
    const bool compared = !report.baseline_path.empty();
    ReportRows rows;
    rows.kind = compared ? ReportKind::compared : ReportKind::run;
    rows.title = report.edition + " edition, figure verified";
    rows.header = {"warm-up " + std::to_string(report.warmup) + "; times in " + report.unit};
    rows.unit = report.unit;
    rows.statistics = statistics_rows(report);
    rows.warnings = report.warnings;
    rows.now_column = "this run";
    rows.machines.push_back(LabelledLine{"this run", machine_text(report.facts)});
    rows.builds.push_back(LabelledLine{"this run", build_text(report.facts)});
    rows.loads.push_back(LabelledLine{"this run", load_line(report.facts)});
    if (compared) {
        rows.machines.push_back(LabelledLine{"saved run", machine_text(report.baseline_facts)});
        rows.builds.push_back(LabelledLine{"saved run", build_text(report.baseline_facts)});
        rows.sources.push_back(LabelledLine{"saved run", report.baseline_path});
        rows.facts = fact_rows(report);
        rows.saved_column = "saved run";
        rows.loads.push_back(LabelledLine{"saved run", load_line(report.baseline_facts)});
        rows.ratio_of = "this run / saved run";
        rows.comparison_notes = {
            "ratio of the runs' times, this run's over the saved run's: the Hodges-Lehmann estimate of the shift "
            "of their logarithms, with its Mann-Whitney 95 % interval, each sample from a process of its own.",
            "This interval covers the spread between processes, not a drift of the machine between the two runs, "
            "which it cannot see; for a verdict that does, run both builds in interleaved rounds with --against."};
        rows.comparisons = comparison_rows(report);
    } else {
        rows.facts = alone(report.facts);
    }
    rows.csv.columns = {"mode", "run", "process", "time", "unit"};
    rows.csv.from_samples = true;
    rows.samples = report;
    rows.plot_compares = compared && !report.comparisons.empty();
    if (rows.plot_compares) {
        rows.plot_comparison = run_comparison_plot(report);
    } else {
        rows.plot_times = run_times_plot(report);
    }
    return rows;
}

ReportRows rounds_rows(const RoundPlan& plan, const RoundsReport& report) {
    ReportRows rows;
    rows.kind = ReportKind::rounds;
    rows.title = plan.edition + " edition, figure verified in both builds";
    std::string counted;
    if (plan.cold && plan.warm && plan.cold_rounds != plan.rounds) {
        counted = std::to_string(plan.cold_rounds) + " cold and " + std::to_string(plan.rounds) + " warm rounds";
    } else {
        counted = std::to_string(plan.warm ? plan.rounds : plan.cold_rounds) + " rounds";
    }
    rows.header = {counted + ", in an order drawn from seed " + std::to_string(plan.seed)};
    if (plan.warm) {
        rows.header.push_back("warm blocks of " + std::to_string(plan.block_warmup) + " warm-up and " +
                              std::to_string(plan.block_draws) + " draws, each block's least taken");
    }
    rows.header.push_back("times in " + plan.unit);
    rows.unit = plan.unit;
    rows.sources = {LabelledLine{"this build", report.this_path}, LabelledLine{"other build", report.other_path}};
    rows.facts = beside(report.this_facts, report.other_facts, "(not told)");
    rows.now_column = "this build";
    rows.saved_column = "other build";
    rows.machines.push_back(LabelledLine{"this build", machine_text(report.this_facts)});
    rows.machines.push_back(LabelledLine{"other build", machine_text(report.other_facts)});
    rows.builds.push_back(LabelledLine{"this build", build_text(report.this_facts)});
    rows.builds.push_back(LabelledLine{"other build", build_text(report.other_facts)});
    rows.loads.push_back(LabelledLine{"rounds", load_line(report.this_facts)});
    rows.ratio_of = "this build / other build";
    rows.comparison_notes = {
        "ratio of the two builds' times per round, THIS/OTHER: the Hodges-Lehmann estimate over the rounds (the "
        "median of the Walsh averages of the log ratios) and its Wilcoxon signed-rank 95 % interval."};
    rows.comparison_notes.push_back(
        plan.value_from_cpu
            ? "each drawing's value: the least of its wall time and its thread's CPU time around it, so that time "
              "another program took the processor is set aside (the editions print the wall time)."
            : "each drawing's value: its wall time (this system's thread CPU clock is too coarse to set aside time "
              "another program took); a cold round in which a run lost the processor is run again.");
    for (const RoundsMode& m : report.modes) {
        // Too busy for a verdict: no ratio either, since it would be no estimate.
        const double ratio = m.too_busy.empty() ? m.median_ratio : NAN;
        ComparisonRow row = row_of(m.mode, ratio, m.interval, verdict_words(m, plan.noise_percent));
        row.medians = medians_text(m, plan.unit);
        row.spoiled = lost_text(m);
        rows.comparisons.push_back(row);
    }
    if (!isnan(report.seconds)) rows.took = took_text(report.seconds);
    rows.csv.columns = {"mode", "round", "first", "this", "other", "ratio", "unit"};
    for (const RoundsMode& m : report.modes) {
        for (size_t i = 0; i < m.pairs.size(); ++i) {
            const RoundPair& p = m.pairs[i];
            rows.csv.rows.push_back({m.mode, std::to_string(i + 1), p.this_first ? "this" : "other",
                                     exact_text(p.this_time), exact_text(p.other_time),
                                     exact_text(i < m.ratios.size() ? m.ratios[i] : NAN), plan.unit});
        }
    }
    // The plot: each build's round times and each round's ratio, with the
    // ratios' interval, band and verdict.
    rows.plot_compares = true;
    rows.plot_comparison = rounds_plot(plan, report);
    return rows;
}

ReportRows table_rows(const std::vector<TableRun>& runs) {
    ReportRows rows;
    rows.kind = ReportKind::table;
    if (runs.empty()) return rows;
    const Report& first = runs[0].saved;
    rows.title = first.edition + " edition, " + count_text(runs.size(), "saved run", "saved runs");
    rows.header = {"times in " + first.unit};
    rows.unit = first.unit;
    rows.table_notes = {
        "ratio: the run's median over the first run's.",
        "Each run's spread is its own: these ratios carry no interval, and load that differed between the runs "
        "moves them; compare two builds on one machine with --against."};
    std::vector<std::vector<Fact>> facts;
    facts.reserve(runs.size());
    for (const TableRun& run : runs) facts.push_back(run.saved.facts);
    const SharedParts parts = shared_parts(facts);
    rows.common = parts.common;
    bool least = false;
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::vector<Fact>& f = runs[i].saved.facts;
        rows.runs.push_back(TableRunRow{runs[i].path, machine_text(f), build_text(f), parts.own[i],
                                        fact_text(f, "run_utc"), fact_text(f, "build_utc"), load_line(f),
                                        results_kind_word(runs[i].kind), runs[i].not_used});
    }
    rows.csv.columns = {
        "mode",   "run",       "file",     "runs", "median", "ratio",  "unit", "processor", "logical_processors",
        "system", "emulation", "compiler", "bits", "flags",  "commit", "tree"};
    for (const char* mode : modes) {
        const ModeResult* base = mode_of(first, mode);
        for (size_t i = 0; i < runs.size(); ++i) {
            const ModeResult* m = mode_of(runs[i].saved, mode);
            if (m == nullptr) continue;
            TableModeRow row = {mode,
                                i + 1,
                                m->samples.size(),
                                time_text(rows.unit, m->stats.median),
                                readable_time(rows.unit, m->stats.median),
                                "-",
                                ""};
            // A rounds file keeps one warm time per round: its block's least draw.
            if (runs[i].kind == ResultsKind::rounds && row.mode == "warm") row.of = least_draw_words;
            least = least || !row.of.empty();
            double ratio = NAN;
            if (base != nullptr && base->stats.median > 0.0) {
                ratio = m->stats.median / base->stats.median;
                row.ratio = ratio_text(ratio);
            }
            rows.table.push_back(row);
            const std::vector<Fact>& f = runs[i].saved.facts;
            rows.csv.rows.push_back({mode, std::to_string(i + 1), runs[i].path, std::to_string(row.runs),
                                     exact_text(m->stats.median), isnan(ratio) ? "" : exact_text(ratio), rows.unit,
                                     fact_text(f, "cpu_brand"), fact_text(f, "logical_processors"), system_text(f),
                                     fact_text(f, "emulation"), fact_text(f, "compiler"), fact_text(f, "bits"),
                                     fact_text(f, "renderer_flags"), fact_text(f, "build_commit"), tree_text(f)});
        }
    }
    if (least) {
        rows.table_notes.push_back(
            "A rounds file's warm times are each block's least draw, not one draw each: its "
            "warm median is the median of those least draws.");
    }
    rows.plot_times = table_plot(runs);
    return rows;
}

// The rows every report format shows; see tools/repeat/report/rows.h.

#include "tools/repeat/report/rows.h"

#include <math.h>
#include <stdio.h>

#include "tools/repeat/load_facts.h"
#include "tools/repeat/results_json.h"
#include "tools/repeat/system_facts.h"

namespace {

// Turns measured results into the text rows, notes, CSV cells and plot models that the report
// formats lay out. run_rows, rounds_rows and table_rows each fill one ReportRows for their kind of
// report, passing numbers, facts and verdicts through the small text helpers so that equal values
// read alike. For a run, the CSV rows are not stored but made by for_each_csv_row from the report
// copied into samples; rounds and tables store theirs ready made. plot_compares has to agree with
// whichever of the two plot models was filled, because write_rows_plot picks by it alone.
constexpr const char* modes[] = {"cold", "warm"};

// Fixed at four decimals, so 1.5 reads "1.5000". A NaN would come out as a word, so callers test
// for a missing ratio first and show "-" instead.
std::string ratio_text(double ratio) {
    char text[40];
    snprintf(text, sizeof text, "%.4f", ratio);
    return text;
}

// A number for CSV, every digit kept.
std::string exact_text(double value) {
    // Seventeen significant digits bring a finite double back unchanged when read again. The
    // longest such text, with sign and exponent, is 24 characters, so the buffer holds it.
    char text[40];
    snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// What follows the verdict word in its wording ("beyond ±1 %" after
// "slower, ").
std::string after_word(const std::string& verdict, const char* word) {
    // The verdict has to begin with word: only its length is used, and the text cut off is not
    // compared. "inconclusive: the interval" with "inconclusive" leaves "the interval", once the
    // loop below has dropped the colon and the space.
    std::string rest = verdict.substr(std::string(word).size());
    while (!rest.empty() && (rest[0] == ',' || rest[0] == ':' || rest[0] == ' ')) rest.erase(0, 1);
    return rest;
}

// For a comparison that has both a ratio and an interval. The detail is cut from the finished
// verdict, so the two cannot disagree; code that changes the verdict afterwards has to cut the
// detail again. repeated is the noun for what an inconclusive verdict asks more of, "runs" or
// "rounds".
ComparisonRow row_of(const std::string& mode, double ratio, Interval interval, Verdict verdict, double noise_percent,
                     const char* repeated) {
    ComparisonRow row = {mode,
                         ratio_text(ratio),
                         ratio_text(interval.low) + " to " + ratio_text(interval.high),
                         verdict_text(verdict, noise_percent, repeated),
                         verdict_word(verdict),
                         "",
                         ""};
    row.detail = after_word(row.verdict, verdict_word(verdict));
    return row;
}

// What a comparison with a saved run says, in the same words in every format.
ComparisonRow comparison_row(const ModeComparison& c, double noise_percent) {
    // The cases go from nothing known to everything known: no ratio, a ratio without an interval,
    // then both. Testing defined first keeps an undefined ratio from being put into words.
    if (!c.defined) {
        const std::string why = "the saved run's median is 0 (the clock's step is longer than a drawing)";
        return ComparisonRow{c.mode, "-", "-", "no ratio: " + why, "no ratio", why, ""};
    }
    if (!c.has_interval)
        return ComparisonRow{c.mode, ratio_text(c.ratio), "-", c.no_interval, "no verdict", c.no_interval, ""};
    ComparisonRow row = row_of(c.mode, c.ratio, Interval{c.low, c.high}, c.verdict, noise_percent, "runs");
    // A saved run's interval cannot see the machine's drift since; the band is what covers it.
    if (c.verdict == Verdict::slower || c.verdict == Verdict::faster) {
        // "slower, beyond ±1 %" becomes "slower, beyond ±1 %, a band for drift since the saved
        // run". The detail was cut before this addition, so it is cut again to carry it too.
        row.verdict += ", a band for drift since the saved run";
        row.detail = after_word(row.verdict, verdict_word(c.verdict));
    }
    return row;
}

// Follows the facts in now and their order: a fact that only other has gets no row, while one that
// only now has is shown with missing in the other column.
std::vector<FactRow> beside(const std::vector<Fact>& now, const std::vector<Fact>& other, const char* missing) {
    std::vector<FactRow> rows;
    for (const Fact& f : now) {
        if (is_load_fact(f.key)) continue;  // shown apart, as a load line
        const Fact* saved = fact_named(other, f.key.c_str());
        FactRow row = {fact_label(f.key), f.text, saved != nullptr ? saved->text : missing, false};
        // The shown texts are compared, so a fact the other side lacks normally counts as
        // differing. The start time is left out because separate runs would nearly always be
        // marked for it.
        row.differs = f.key != "run_utc" && row.saved != row.now;
        rows.push_back(row);
    }
    return rows;
}

// The one-sided form of beside: the saved column stays empty and nothing is marked as differing.
std::vector<FactRow> alone(const std::vector<Fact>& facts) {
    std::vector<FactRow> rows;
    for (const Fact& f : facts) {
        if (!is_load_fact(f.key)) rows.push_back(FactRow{fact_label(f.key), f.text, "", false});
    }
    return rows;
}

// Points into r, so the result is good only while r's results stay in place. Null means that the
// run did not measure this mode, which callers have to test for.
const ModeResult* mode_of(const Report& r, const char* mode) {
    for (const ModeResult& m : r.results) {
        if (m.mode == mode) return &m;
    }
    return nullptr;
}

// A build in a few words: version, commit and whether its tree had
// changes, compiler, bits.
std::string build_of(const std::vector<Fact>& facts) {
    // Twelve characters identify a commit and keep the line short; a shorter text, such as the "?"
    // of a fact not recorded, stays whole.
    std::string commit = fact_text(facts, "build_commit");
    if (commit.size() > 12) commit.resize(12);
    const std::string modified = fact_text(facts, "build_tree_modified");
    const std::string tree = modified == "yes"  ? "modified"
                             : modified == "no" ? "clean"
                             : modified == "?"  ? "?"
                                                : modified;
    return fact_text(facts, "tool_version") + ", commit " + commit + " (" + tree + "), " +
           fact_text(facts, "compiler") + ", " + fact_text(facts, "bits") + "-bit";
}

}  // namespace

// Each wording begins with its verdict word, which after_word relies on when it splits the two.
// The default case serves slower and faster. The longest wording, the inconclusive one, takes 87
// bytes for a band of 1 and "rounds"; a text past the buffer would be cut short, not written
// beyond it.
std::string verdict_text(Verdict verdict, double noise_percent, const char* repeated) {
    char text[120];
    switch (verdict) {
    case Verdict::within: snprintf(text, sizeof text, "within \xC2\xB1%g %%", noise_percent); break;
    case Verdict::inconclusive:
        snprintf(text, sizeof text,
                 "inconclusive: the interval reaches across the \xC2\xB1%g %% band's edge; more %s are needed",
                 noise_percent, repeated);
        break;
    default: snprintf(text, sizeof text, "%s, beyond \xC2\xB1%g %%", verdict_word(verdict), noise_percent);
    }
    return text;
}

// NaN stands for a statistic that does not exist and reads "-". Any unit but "s" gets three
// decimals: 12.3456 ms reads "12.346".
std::string time_text(const std::string& unit, double value) {
    if (isnan(value)) return "-";
    char text[40];
    // Ten nanoseconds in seconds: eight places keep a table of six times
    // within a terminal's 80 columns.
    snprintf(text, sizeof text, unit == "s" ? "%.8f" : "%.3f", value);
    return text;
}

std::string time_text(const Report& report, double value) { return time_text(report.unit, value); }

// A missing fact reads "?", so callers can join facts into a line without testing for null.
std::string fact_text(const std::vector<Fact>& facts, const char* key) {
    const Fact* f = fact_named(facts, key);
    return f != nullptr ? f->text : std::string("?");
}

std::vector<StatisticsRow> statistics_rows(const Report& report) {
    std::vector<StatisticsRow> rows;
    for (const ModeResult& m : report.results) {
        const Statistics& s = m.stats;
        // Values and headings are matched by position alone, so this order has to stay that of
        // statistics_columns.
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
    for (const ModeComparison& c : report.comparisons) rows.push_back(comparison_row(c, report.noise_percent));
    return rows;
}

std::vector<FactRow> fact_rows(const Report& report) {
    return beside(report.facts, report.baseline_facts, "(not recorded)");
}

// Stored rows go first, then a run's samples when from_samples is set.
void for_each_csv_row(const ReportRows& rows, const std::function<void(const std::vector<std::string>&)>& each) {
    for (const std::vector<std::string>& row : rows.csv.rows) each(row);
    if (!rows.csv.from_samples) return;
    // One row is reused for every sample, so a callback that wants to keep a row has to copy it.
    std::vector<std::string> row(5);
    for (const ModeResult& m : rows.samples.results) {
        // Run numbers start again at 1 in each mode. A sample with no process recorded gets 0 in
        // that column.
        for (size_t i = 0; i < m.samples.size(); ++i) {
            row = {m.mode, std::to_string(i + 1), std::to_string(i < m.processes.size() ? m.processes[i] : 0UL),
                   exact_text(m.samples[i]), rows.samples.unit};
            each(row);
        }
    }
}

// A non-empty baseline_path alone makes this a comparison; otherwise the saved column, the notes
// and the comparison rows stay empty.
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
    rows.loads.push_back(LabelledLine{"this run", load_line(report.facts)});
    if (compared) {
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
    // A copy, so the CSV rows can still be made after the caller's report is gone.
    rows.samples = report;
    // A saved run with no mode to compare still gives a report of kind compared, but its plot
    // shows times only.
    rows.plot_compares = compared && !report.comparisons.empty();
    if (rows.plot_compares) {
        rows.plot_comparison = comparison_plot_of(report);
    } else {
        rows.plot_times = times_plot_of(report);
    }
    return rows;
}

ReportRows rounds_rows(const RoundPlan& plan, const RoundsReport& report) {
    ReportRows rows;
    rows.kind = ReportKind::rounds;
    rows.title = plan.edition + " edition, figure verified in both builds";
    std::string counted;
    // Both counts are named only when both modes ran and differ: 20 cold and 60 warm read "20 cold
    // and 60 warm rounds", while 60 of each read "60 rounds". With one mode, that mode's count is
    // used.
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
    // One load line serves both builds, since their interleaved rounds share the machine's load.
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
        ComparisonRow row;
        // The order matters. A NaN interval beside a known ratio means too few rounds, and the
        // ratio is still shown; the finiteness test after it would also catch that NaN and drop
        // the ratio. A mode that was too busy comes next and withholds its ratio even though it is
        // finite. Only what passes all three gets a verdict from the interval.
        if (isnan(m.interval.low) && !isnan(m.median_ratio)) {
            const std::string why = "no 95 % interval from " + std::to_string(m.ratios.size()) + " rounds (" +
                                    std::to_string(fewest_for_median_interval(rounds_level)) +
                                    " are the fewest); more rounds are needed";
            row = ComparisonRow{m.mode, ratio_text(m.median_ratio), "-", "inconclusive: " + why, "inconclusive", why,
                                ""};
        } else if (!isfinite(m.median_ratio) || !isfinite(m.interval.low) || !isfinite(m.interval.high)) {
            row = ComparisonRow{m.mode, "-", "-", not_finite_reason, "no verdict", not_finite_reason, ""};
        } else if (!m.too_busy.empty()) {
            row = ComparisonRow{m.mode, "-", "-", "inconclusive: " + m.too_busy, "inconclusive", m.too_busy, ""};
        } else {
            row = row_of(m.mode, m.median_ratio, m.interval, m.verdict, plan.noise_percent, "rounds");
        }
        const bool cold = m.mode == "cold";
        char share[32];
        // A mode without drawings has no share to work out and reads 0.0.
        snprintf(share, sizeof share, "%.1f", 100.0 * (m.drawings > 0 ? lost_share(m) : 0.0));
        row.spoiled = "lost the processor: " + std::to_string(m.lost) + " of " + std::to_string(m.drawings) +
                      (cold ? " runs (" : " draws (") + share + " %)";
        // Only cold rounds are run again, so warm rows do not mention it.
        if (cold)
            row.spoiled += "; " + std::to_string(m.run_again) + (m.run_again == 1 ? " round" : " rounds") +
                           " run again";
        rows.comparisons.push_back(row);
    }
    // NaN means the duration is not known; took then stays empty.
    if (!isnan(report.seconds)) {
        char took[64];
        snprintf(took, sizeof took, "the comparison took %.1f s", report.seconds);
        rows.took = took;
    }
    rows.csv.columns = {"mode", "round", "first", "this", "other", "ratio", "unit"};
    for (const RoundsMode& m : report.modes) {
        // Pairs and ratios belong together by index. Should there be fewer ratios than pairs, the
        // times are still written, with NaN as the ratio.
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
    rows.plot_comparison = comparison_plot_of(plan, report);
    return rows;
}

ReportRows table_rows(const std::vector<TableRun>& runs) {
    ReportRows rows;
    rows.kind = ReportKind::table;
    // Leaves before runs[0] is read; the result then holds little more than its kind.
    if (runs.empty()) return rows;
    // The first run gives the edition and unit for the whole table and is the base of every ratio.
    // Times are not converted, so the runs have to share its unit.
    const Report& first = runs[0].saved;
    rows.title = first.edition + " edition, " + std::to_string(runs.size()) + " saved runs";
    rows.header = {"times in " + first.unit};
    rows.unit = first.unit;
    rows.table_notes = {
        "ratio: the run's median over the first run's.",
        "Each run's spread is its own: these ratios carry no interval, and load that differed between the runs "
        "moves them; compare two builds on one machine with --against."};
    for (const TableRun& run : runs) {
        const std::vector<Fact>& f = run.saved.facts;
        rows.runs.push_back(TableRunRow{
            run.path,
            fact_text(f, "cpu_brand") + ", " + fact_text(f, "logical_processors") + " logical, " + fact_text(f, "os"),
            build_of(f), fact_text(f, "renderer_flags"), fact_text(f, "run_utc"), fact_text(f, "build_utc"),
            load_line(f), results_kind_word(run.kind), run.not_used});
    }
    rows.csv.columns = {"mode", "run", "file", "runs", "median", "ratio", "unit"};
    // The outer loop over modes is what groups the rows, cold before warm.
    for (const char* mode : modes) {
        const ModeResult* base = mode_of(first, mode);
        for (size_t i = 0; i < runs.size(); ++i) {
            const ModeResult* m = mode_of(runs[i].saved, mode);
            // A run without this mode is skipped, but the others keep their numbers: if run 2 of 3
            // lacks it, the rows are 1 and 3, still matching the list of runs.
            if (m == nullptr) continue;
            TableModeRow row = {mode, i + 1, m->samples.size(), time_text(rows.unit, m->stats.median), "-"};
            double ratio = NAN;
            // Without a first-run median above zero there is nothing to divide by: the table shows
            // "-" and the CSV cell is empty. Medians of 20 and then 30 give "1.0000" and "1.5000".
            if (base != nullptr && base->stats.median > 0.0) {
                ratio = m->stats.median / base->stats.median;
                row.ratio = ratio_text(ratio);
            }
            rows.table.push_back(row);
            rows.csv.rows.push_back({mode, std::to_string(i + 1), runs[i].path, std::to_string(row.runs),
                                     exact_text(m->stats.median), isnan(ratio) ? "" : exact_text(ratio), rows.unit});
        }
    }
    rows.plot_times = runs_plot_report(runs);
    return rows;
}

// Only the model that plot_compares names has been filled. The result is false when the stream
// reports an error; the file is left open for the caller.
bool write_rows_plot(FILE* file, const ReportRows& rows) {
    return rows.plot_compares ? write_svg_plot(file, rows.plot_comparison) : write_svg_plot(file, rows.plot_times);
}

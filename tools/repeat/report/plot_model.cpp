// The plot's model; see tools/repeat/report/plot_model.h.

#include "tools/repeat/report/plot_model.h"

#include <math.h>

#include <algorithm>
#include <string>

#include "tools/repeat/report/words.h"

namespace {

// The pointer leads into results, so it holds only while that vector lives unchanged. Null means
// that the run has no such mode, which callers treat as a row to leave out.
const ModeResult* mode_in(const std::vector<ModeResult>& results, const std::string& mode) {
    for (const ModeResult& m : results) {
        if (m.mode == mode) return &m;
    }
    return nullptr;
}

// A build with when it ran: "GCC 12.2.0, 64-bit, -O2; started 2027-01-04T10:00:00Z".
std::string started_build(const std::vector<Fact>& facts) {
    return build_text(facts) + "; started " + fact_text(facts, "run_utc");
}

// Builds the caption piece by piece, leaving out what is NaN: mode and verdict text, then the
// ratio, the interval, and the change in brackets. Without an interval the verdict's word becomes
// "none", though its text still opens the caption. A ratio that is zero or infinite is named but
// gets no change.
RatioRow ratio_row(const std::string& mode, const std::vector<double>& ratios, double ratio, Interval interval,
                   const VerdictWords& verdict) {
    RatioRow row{
        mode, ratios, ratio, interval, isnan(interval.low) ? "none" : verdict.word, mode + ": " + verdict.text};
    if (!isnan(ratio)) row.caption += "; ratio " + ratio_text(ratio);
    if (!isnan(interval.low) && !isnan(interval.high)) {
        row.caption += ", 95 % interval " + ratio_text(interval.low) + " to " + ratio_text(interval.high);
    }
    // The change only: each row of the times names its median in the
    // plot's one unit.
    if (isfinite(ratio) && ratio > 0.0) row.caption += " (" + change_text(ratio) + ")";
    return row;
}

}  // namespace

TimesPlot run_times_plot(const Report& report) {
    TimesPlot plot;
    // Saved results alone decide whether this is a comparison; without them the plot has no legend
    // and no saved rows.
    const bool compared = !report.baseline_results.empty();
    plot.title = "branchbench_repeat: " + report.edition + " edition";
    plot.unit = report.unit;
    plot.value_name = "time of one drawing";
    plot.lines.push_back("machine: " + machine_text(report.facts));
    plot.lines.push_back("build: " + started_build(report.facts));
    plot.lines.push_back(load_line(report.facts));
    if (compared) {
        plot.lines.push_back("saved run " + report.baseline_path + ": " + machine_text(report.baseline_facts) + "; " +
                             started_build(report.baseline_facts));
        plot.legend = {{0, "this run"}, {1, "saved run " + report.baseline_path}};
    }
    // The modes of both runs, each once, in the order first met, this run's before the saved
    // run's. If this run has only warm and the saved one cold and warm, the order is warm, cold.
    std::vector<std::string> modes;
    for (const auto* results : {&report.results, &report.baseline_results}) {
        for (const ModeResult& m : *results) {
            if (std::find(modes.begin(), modes.end(), m.mode) == modes.end()) modes.push_back(m.mode);
        }
    }
    for (const std::string& mode : modes) {
        PlotGroup group{mode_heading(mode), {}};
        // A mode may be in one run only; its group then has a single row. It cannot be empty,
        // since each mode came from one of the two. Colours 0 and 1 must stay those of the legend
        // above.
        if (const ModeResult* m = mode_in(report.results, mode)) {
            group.rows.push_back(PlotRow{mode, "this run", "", m->samples, 0});
        }
        if (const ModeResult* m = mode_in(report.baseline_results, mode)) {
            group.rows.push_back(PlotRow{"saved " + mode, "saved run", "", m->samples, 1});
        }
        plot.groups.push_back(group);
    }
    return plot;
}

ComparisonPlot run_comparison_plot(const Report& report) {
    ComparisonPlot plot;
    plot.times = run_times_plot(report);
    plot.ratio_name = "this run's median over the saved run's (interval: the spread within each run only)";
    plot.band_percent = report.noise_percent;
    for (const ModeComparison& c : report.comparisons) {
        // Both conditions are needed before low and high are used. NaN bounds make ratio_row leave
        // the interval out and give "none" as the verdict.
        const Interval interval = c.defined && c.has_interval ? Interval{c.low, c.high} : Interval{NAN, NAN};
        plot.modes.push_back(
            ratio_row(c.mode, {}, c.defined ? c.ratio : NAN, interval, verdict_words(c, report.noise_percent)));
    }
    return plot;
}

ComparisonPlot rounds_plot(const RoundPlan& plan, const RoundsReport& report) {
    ComparisonPlot plot;
    TimesPlot& times = plot.times;
    // Each mode's own count: cold and warm run different numbers of rounds.
    std::string counts;
    // Gives for example "cold 5, warm 21" when those modes hold 5 and 21 pairs.
    for (const RoundsMode& m : report.modes)
        counts += (counts.empty() ? "" : ", ") + m.mode + " " + std::to_string(m.pairs.size());
    times.title = "branchbench_repeat --against: " + plan.edition + " edition (rounds: " + counts + ")";
    times.unit = plan.unit;
    times.value_name = "time of one drawing";
    times.lines.push_back("machine: " + machine_text(report.this_facts));
    times.lines.push_back("this build " + report.this_path + ": " + build_text(report.this_facts));
    times.lines.push_back("other build " + report.other_path + ": " + build_text(report.other_facts));
    times.lines.push_back(load_line(report.this_facts));
    times.legend = {{0, "this build"}, {1, "other build"}};
    plot.ratio_name = "this build's time over the other's, round by round";
    plot.band_percent = plan.noise_percent;
    for (const RoundsMode& m : report.modes) {
        PlotGroup group{rounds_mode_heading(m.mode, plan), {}};
        PlotRow mine{"this " + m.mode, "this build", "", {}, 0}, other{"other " + m.mode, "other build", "", {}, 1};
        // Both times of a pair are added together, so the same place in the two rows is the same
        // round. The rows are copied into the group afterwards, and so must be filled first.
        for (const RoundPair& p : m.pairs) {
            mine.values.push_back(p.this_time);
            other.values.push_back(p.other_time);
        }
        group.rows = {mine, other};
        times.groups.push_back(group);
        // Added once per mode beside its group of times, so modes and groups share one order.
        plot.modes.push_back(
            ratio_row(m.mode, m.ratios, m.median_ratio, m.interval, verdict_words(m, plan.noise_percent)));
    }
    return plot;
}

// A run's name beside its rows: its file's name, its end kept when long.
std::string run_label(const std::string& path) {
    // Either kind of slash ends the folder part, so a path saved on another system is shortened
    // too.
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    constexpr size_t most = 22;
    // One place goes to the ellipsis: a name of 30 bytes keeps its last 21, while one of 22 is
    // left whole.
    if (name.size() > most) name = "\xE2\x80\xA6" + name.substr(name.size() - (most - 1));
    return name;
}

TimesPlot table_plot(const std::vector<TableRun>& runs) {
    TimesPlot plot;
    // Must come before runs[0] is read below; no runs give an empty plot.
    if (runs.empty()) return plot;
    // The edition and the unit are taken from the first run for the whole plot. Samples are not
    // converted, so the runs must share its unit.
    const Report& first = runs[0].saved;
    plot.title = "branchbench_repeat --table: " + first.edition + " edition, " +
                 count_text(runs.size(), "saved run", "saved runs");
    plot.unit = first.unit;
    plot.value_name = "time of one drawing";
    // Filled in the order of runs, so that parts.own[i] below belongs to runs[i].
    std::vector<std::vector<Fact>> facts;
    facts.reserve(runs.size());
    for (const TableRun& run : runs) facts.push_back(run.saved.facts);
    const SharedParts parts = shared_parts(facts);
    if (!parts.common.empty()) plot.lines.push_back("common to every run: " + parts.common);
    // Past the palette's six colours repeat: the rows' labels name the runs.
    for (size_t i = 0; i < runs.size() && runs.size() <= 6; ++i) {
        // The condition tests the number of runs, not i: six runs give six keys, and seven give no
        // legend at all rather than a partial one.
        plot.legend.push_back(PlotKey{static_cast<int>(i), runs[i].path});
    }
    // Grouped by mode, so that each run's cold times sit beside the other
    // runs' cold times; every row names what of its run the others lack.
    for (const char* mode : {"cold", "warm"}) {
        PlotGroup group{mode, {}};
        for (size_t i = 0; i < runs.size(); ++i) {
            const ModeResult* m = mode_in(runs[i].saved.results, mode);
            if (m == nullptr) continue;
            const std::string id = "run " + std::to_string(i + 1) + " " + mode;
            // A warm time from a run made in rounds is the least of several draws, and its caption
            // says so. The "; " is put in only when the run also has facts of its own to name.
            const bool least = runs[i].kind == ResultsKind::rounds && std::string(mode) == "warm";
            const std::string caption = parts.own[i] + (least ? (parts.own[i].empty() ? "" : "; ") +
                                                                    std::string("each time ") + least_draw_words
                                                              : "");
            // The name counts runs from 1 and the colour from 0, so the third run's cold row is
            // "run 3 cold" in colour 2, matching its legend key.
            group.rows.push_back(PlotRow{id, run_label(runs[i].path), caption, m->samples, static_cast<int>(i)});
        }
        // A mode that no run has leaves no empty heading.
        if (!group.rows.empty()) plot.groups.push_back(group);
    }
    return plot;
}

#pragma once

// A small model of each way the repeat tool works, for the report tests:
// a compared run, rounds against another build and saved runs side by
// side, with outside text (file names, facts) that is hostile wherever it
// can come from a file or another process.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/repeat/report/rows.h"

// Text a saved file or another build may hold: emphasis, a table's pipe, a
// link, HTML, a code span, a backslash, a colour sequence and a line break.
// What a writer wrote to a file.
template <typename Write>
inline std::string written(Write write) {
    FILE* file = tmpfile();
    if (file == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return "";
    }
    write(file);
    std::string text;
    rewind(file);
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    fclose(file);
    return text;
}

inline const std::string hostile = "__init__*x*|[a](b)<i>`c`\\\x1b[31m\nend";

// A flag list no line holds, without a space to break it at.
inline const std::string long_flags = "-O2 -f" + std::string(150, 'x') + " -fno-fast-math";

inline ModeResult mode_with(const char* mode, const std::vector<double>& samples) {
    ModeResult m{mode, samples, {}, statistics_of(samples)};
    for (size_t i = 0; i < samples.size(); ++i) m.processes.push_back(100 + i);
    return m;
}

inline std::vector<Fact> facts_with(const std::string& brand, const std::string& flags) {
    return {text_fact("cpu_brand", brand),
            number_fact("logical_processors", 8),
            text_fact("os", "Linux"),
            text_fact("tool_version", "1.0.0"),
            text_fact("compiler", "GCC 12.2.0"),
            text_fact("renderer_flags", flags),
            number_fact("bits", 64),
            text_fact("run_utc", "2026-12-15T02:00:00Z"),
            number_fact("load_average_start", 1.5, "%.2f"),
            number_fact("load_average_end", 1.75, "%.2f"),
            number_fact("steal_percent", 0, "%.2f")};
}

// A run compared with a saved one: cold slower, warm too few runs.
inline Report compared_run() {
    Report r;
    r.edition = "ticks";
    r.unit = "ms";
    r.warmup = 2;
    r.facts = facts_with("Example CPU " + hostile, long_flags);
    r.results = {mode_with("cold", {20, 21, 22, 21, 20, 21, 22}), mode_with("warm", {10, 11, 10, 10, 11})};
    r.baseline_path = "/saved/" + hostile + ".json";
    r.baseline_facts = facts_with("Other CPU " + hostile, "-O2");
    // A saved run's load is text from its file as well.
    r.baseline_facts[9].text = hostile;
    r.baseline_results = {mode_with("cold", {10, 10, 11, 10, 10, 11, 10}), mode_with("warm", {10, 11})};
    compare_with_baseline(&r);
    note_spread(&r);
    return r;
}

inline RoundPlan rounds_plan() {
    RoundPlan plan{};
    plan.edition = "hires";
    plan.unit = "s";
    plan.rounds = 3;
    plan.block_warmup = 2;
    plan.block_draws = 5;
    plan.seed = 9007199254740991ULL;  // the longest a seed is
    plan.cold = plan.warm = true;
    plan.noise_percent = 1.0;
    return plan;
}

// Three rounds: cold this build twice as slow (slower), warm the same
// (within).
inline RoundsReport rounds_report() {
    RoundsReport r;
    r.this_path = "/builds/this/" + hostile;
    r.other_path = "/builds/other/branchbench_repeat";
    r.this_facts = facts_with("Example CPU", long_flags);
    r.other_facts = facts_with("Made-Up " + hostile, "-O2");
    r.other_facts.erase(r.other_facts.begin() + 4);  // no compiler told
    RoundsMode cold{"cold",     {{true, 0.02, 0.01}, {false, 0.04, 0.02}, {true, 0.03, 0.015}},
                    {2, 2, 2},  2.0,
                    {1.9, 2.1}, Verdict::slower};
    RoundsMode warm{"warm",         {{true, 0.01, 0.01}, {false, 0.01, 0.01}, {false, 0.01, 0.01}},
                    {1, 1, 1},      1.0,
                    {0.999, 1.001}, Verdict::within};
    r.modes = {cold, warm};
    return r;
}

// Three saved runs: the second twice as slow and with its build told; the
// third warm only.
inline std::vector<TableRun> table_runs() {
    std::vector<TableRun> runs(3);
    runs[0].path = "laptop/" + hostile + ".json";
    runs[1].path = "desktop.json";
    runs[2].path = "warm-only.json";
    for (TableRun& run : runs) {
        run.saved.edition = "hires";
        run.saved.unit = "s";
        run.saved.facts = facts_with("Example CPU " + hostile, long_flags);
    }
    runs[0].saved.results = {mode_with("cold", {0.02, 0.02, 0.02}), mode_with("warm", {0.01, 0.01})};
    runs[1].saved.results = {mode_with("cold", {0.04, 0.04}), mode_with("warm", {0.02})};
    runs[1].saved.facts.push_back(text_fact("build_commit", "0123456789abcdef0123456789abcdef01234567"));
    runs[1].saved.facts.push_back(text_fact("build_tree_modified", "yes"));
    runs[1].saved.facts.push_back(text_fact("build_utc", "2026-12-14T08:00:00Z"));
    runs[2].saved.results = {mode_with("warm", {0.01, 0.01, 0.01, 0.01})};
    runs[2].saved.facts.push_back(text_fact("build_tree_modified", "unknown"));
    return runs;
}

// Every kind of report, each from its fixture: a run, a comparison with a
// saved run, rounds against another build and a table.
struct Kind {
    const char* name;
    ReportRows rows;
};

inline std::vector<Kind> every_kind() {
    Report alone = compared_run();
    alone.baseline_path.clear();
    return {{"run", run_rows(alone)},
            {"comparison", run_rows(compared_run())},
            {"rounds", rounds_rows(rounds_plan(), rounds_report())},
            {"table", table_rows(table_runs())}};
}

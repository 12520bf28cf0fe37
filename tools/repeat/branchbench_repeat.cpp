// branchbench_repeat: times an edition's drawing many times, with the
// edition's own clock reading and renderer, and reports how steady the
// number is. Cold runs each start a fresh process, as an edition's one run
// does; warm runs draw again and again in one process. The figure is checked
// after the runs, so no number is reported for a wrong drawing. The facts of
// the machine and build go with the numbers, and a saved run can be compared.
//
// This file only wires the parts together, one file per job: options (the
// options, their defaults and one parse table), runs (cold and warm runs,
// and the warm block and handshake another build asks for), rounds (two
// builds in interleaved rounds, with their verdicts), table (saved runs side
// by side), results (the records and the comparison with a saved run),
// statistics, json_reader (the strict JSON reader), results_json (the
// results file; docs/results-file.md), load_facts and system_facts (the
// load, the machine, system and build), child_process (child processes,
// bounded in time and output; tests/tools/repeat/check_other_processes.py
// sets hostile stand-ins of another build against it) and report/ (the
// report's words, rows and formats).

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/repeat/child_process.h"
#include "tools/repeat/load_facts.h"
#include "tools/common/output_file.h"
#include "tools/repeat/older_builds.h"
#include "tools/repeat/options.h"
#include "tools/repeat/results.h"
#include "tools/repeat/rounds.h"
#include "tools/repeat/runs.h"
#include "tools/repeat/table.h"
#include "tools/repeat/report/csv.h"
#include "tools/repeat/report/markdown.h"
#include "tools/repeat/report/rows.h"
#include "tools/repeat/report/svg.h"
#include "tools/repeat/report/text.h"
#include "tools/repeat/results_json.h"
#include "tools/repeat/system_facts.h"
#include "tools/common/text_escape.h"

namespace {

// Reads the saved run to compare with into report; false, having said why,
// when it cannot serve.
bool load_baseline(const RepeatOptions& o, Report* report) {
    Report saved;
    std::string error;
    const std::string path = terminal_text(o.compare_path);
    if (!read_results(o.compare_path.c_str(), report->edition, &saved, &error)) {
        fprintf(stderr, "branchbench_repeat: the saved results %s %s\n", path.c_str(), terminal_text(error).c_str());
        return false;
    }
    if (saved.unit != report->unit) {
        fprintf(stderr, "branchbench_repeat: the saved results %s %s\n", path.c_str(),
                terminal_text(unit_mismatch(saved.unit, report->unit, report->edition)).c_str());
        return false;
    }
    for (const ModeResult& m : saved.results) {
        if ((m.mode == "cold" && o.cold) || (m.mode == "warm" && o.warm)) report->baseline_results.push_back(m);
    }
    if (report->baseline_results.empty()) {
        fprintf(stderr, "branchbench_repeat: the saved results %s hold none of the modes this run makes\n",
                path.c_str());
        return false;
    }
    for (const ModeResult& m : report->baseline_results) {
        if (o.fail_if_slower_asked && m.samples.size() < static_cast<size_t>(comparison_fewest_runs)) {
            fprintf(stderr, "branchbench_repeat: --fail-if-slower needs %d saved %s runs for a verdict; %s holds %zu\n",
                    comparison_fewest_runs, m.mode.c_str(), path.c_str(), m.samples.size());
            return false;
        }
    }
    report->baseline_path = o.compare_path;
    report->baseline_facts = saved.facts;
    return true;
}

// The first compared mode called slower with its whole interval above
// 1 + percent; null when none is.
const ModeComparison* slower_than_allowed(const Report& report, double percent) {
    for (const ModeComparison& c : report.comparisons) {
        if (slower_beyond(c.verdict, Interval{c.low, c.high}, percent)) return &c;
    }
    return nullptr;
}

// Writes rows to each output that asked for a format, files[first] on (the
// checked files, those asked for only); false when one could not be
// written whole.
bool save_formats(const RepeatOptions& o, const std::vector<OutputFile>& files, size_t first, const ReportRows& rows) {
    const struct {
        const std::string& path;
        bool (*write)(FILE*, const ReportRows&);
    } formats[] = {{o.markdown_path, write_markdown},
                   {o.plot_path, [](FILE* file, const ReportRows& r) { return write_rows_plot(file, r); }},
                   {o.csv_path, write_csv}};
    bool saved = true;
    size_t checked = first;
    for (const auto& format : formats) {
        if (format.path.empty()) continue;
        if (!save_file("branchbench_repeat", files[checked++], [&](FILE* file) { return format.write(file, rows); })) {
            saved = false;
        }
    }
    return saved;
}

// The outputs of the formats, in save_formats' order, after those given.
std::vector<const char*> format_paths(const RepeatOptions& o, std::vector<const char*> paths) {
    for (const std::string* path : {&o.markdown_path, &o.plot_path, &o.csv_path}) {
        paths.push_back(path->empty() ? nullptr : path->c_str());
    }
    return paths;
}

// The text goes to standard error when a file takes the standard output.
FILE* text_output(const std::vector<OutputFile>& files) { return writes_standard_output(files) ? stderr : stdout; }

// Saved runs side by side; returns the exit status.
int show_table(const RepeatOptions& o) {
    std::vector<const char*> inputs;
    // The standard input is no file that an output could overwrite.
    for (const std::string& path : o.table_paths) {
        if (!is_standard_input(path)) inputs.push_back(path.c_str());
    }
    const char* json = o.json_path.empty() ? nullptr : o.json_path.c_str();
    std::vector<OutputFile> files;
    if (!check_files("branchbench_repeat", format_paths(o, {json}), inputs, &files)) return 2;
    std::vector<TableRun> runs;
    if (!read_table(o.table_paths, edition_info(o.edition).name, edition_info(o.edition).unit, &runs)) return 2;
    // --mode shows only the modes asked for.
    for (TableRun& run : runs) {
        std::vector<ModeResult>& results = run.saved.results;
        results.erase(std::remove_if(results.begin(), results.end(),
                                     [&](const ModeResult& m) { return m.mode == "cold" ? !o.cold : !o.warm; }),
                      results.end());
    }
    // A file on the standard output keeps it to itself; the table goes to
    // standard error then.
    if (writes_standard_output(files)) keep_standard_output_for_content();
    const ReportRows rows = table_rows(runs);
    print_text_report(stdout, rows, colour_for(stdout));
    int status = finish_standard_output("branchbench_repeat") ? 0 : 2;
    size_t checked = 0;
    if (json != nullptr &&
        !save_file("branchbench_repeat", files[checked++], [&](FILE* file) { return write_table_json(file, runs); })) {
        status = 2;
    }
    if (!save_formats(o, files, checked, rows)) status = 2;
    return status;
}

// The floor of the other processes' limits: the environment's, or the default.
bool limit_floor(double* seconds) {
    const char* text = getenv(limit_floor_variable);
    *seconds = default_limit_floor_s;
    if (text == nullptr) return true;
    char* end;
    const double value = strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0.1 && value <= 86400.0)) {
        fprintf(stderr, "branchbench_repeat: %s needs seconds from 0.1 to 86400, not '%s'\n", limit_floor_variable,
                terminal_text(text).c_str());
        return false;
    }
    *seconds = value;
    return true;
}

// This build against another in interleaved rounds; returns the exit status.
int run_against(const RepeatOptions& o, const char* argv0) {
    RoundPlan plan;
    plan.edition = edition_info(o.edition).name;
    plan.unit = edition_info(o.edition).unit;
    plan.rounds = o.rounds != 0 ? o.rounds : default_rounds;
    plan.cold_rounds = o.rounds != 0 ? o.rounds : default_cold_rounds;
    plan.cpu_step_s = thread_cpu_step_seconds();
    plan.value_from_cpu = cpu_clock_is_precise(plan.cpu_step_s);
    plan.block_warmup = o.warmup_given ? o.plan.warmup : default_block_warmup;
    plan.block_draws = o.repeat_given ? o.plan.runs : default_block_draws;
    plan.seed = o.seed_given ? o.seed : fresh_seed();
    plan.cold = o.cold;
    plan.warm = o.warm;
    plan.noise_percent = o.noise_percent;
    plan.progress = error_output_is_terminal();
    if (!limit_floor(&plan.limit_floor_s)) return 2;

    // The outputs first: no other process runs for a file that cannot be written.
    std::vector<OutputFile> files;
    const char* json = o.json_path.empty() ? nullptr : o.json_path.c_str();
    if (!check_files("branchbench_repeat", format_paths(o, {json}), {}, &files)) return 2;

    // What the limits scale with, before any other process runs.
    plan.drawing_s = drawing_seconds(o.edition);

    RoundsReport report;
    report.this_path = own_executable(argv0);
    report.other_path = o.against_path;
    std::string why;
    const int answered = ask_handshake(report.other_path, plan.edition, stage_limit(plan, 0.0), &report.other_facts,
                                       &plan.other_protocol, &why);
    if (answered != 0) {
        fprintf(stderr, "branchbench_repeat: %s%s %s\n", answered == 2 ? "refused: " : "",
                terminal_text(o.against_path).c_str(), terminal_text(why).c_str());
        return answered;
    }
    plan.seconds_per_unit = plan.unit == "ms" ? 1e-3 : 1.0;
    // An earlier build that tells no CPU time: no loss is judged on either
    // side, and both sides' drawings are valued by their wall time alike.
    if (plan.other_protocol != 0 && !protocol_tells_cpu_time(plan.other_protocol)) {
        plan.cpu_step_s = no_loss_judged_step_s;
        plan.value_from_cpu = false;
    }
    // The seed is told before the runs, so that a run cut short can be repeated.
    if (plan.progress) fprintf(stderr, "seed %llu\n", static_cast<unsigned long long>(plan.seed));
    const LoadSample load_start = sample_load();
    const time_t started = time(nullptr);
    const int status = run_rounds(plan, &report);
    if (status != 0) return status;
    report.this_facts = gather_facts(o.edition == Edition::hires, renderer_build_flags(o.edition == Edition::gui),
                                     started);
    add_load_facts(load_start, sample_load(), &report.this_facts);

    const ReportRows rows = rounds_rows(plan, report);
    FILE* const out = text_output(files);
    print_text_report(out, rows, colour_for(out));
    if (!finish_standard_output("branchbench_repeat")) return 2;
    const auto write = [&](FILE* file) { return write_rounds_json(file, plan, report, edition_info(o.edition).unit); };
    bool saved = json == nullptr || save_file("branchbench_repeat", files[0], write);
    if (!save_formats(o, files, json != nullptr ? 1 : 0, rows)) saved = false;
    if (!saved) return 2;
    if (o.fail_if_slower_asked) {
        for (const RoundsMode& m : report.modes) {
            if (slower_beyond(m.verdict, m.interval, o.fail_if_slower)) {
                fprintf(stderr, "branchbench_repeat: %s slower than %s by more than %g %%\n", m.mode.c_str(),
                        terminal_text(o.against_path).c_str(), o.fail_if_slower);
                return 4;
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any pipe is made, so that none takes a standard descriptor's number.
    open_missing_standard_descriptors();
    RepeatOptions o;
    if (argc == 3 && strcmp(argv[1], cold_run_argument) == 0) {
        if (!edition_named(argv[2], &o.edition)) return 2;
        return cold_run(o.edition);
    }
    if (argc == 4 && strcmp(argv[1], warm_serve_argument) == 0) return warm_serve(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], handshake_argument) == 0) return answer_handshake(argv[2]);
    std::string usage_error;
    switch (parse_repeat_options(argc, argv, &o, &usage_error)) {
    case ParseOutcome::help: fputs(repeat_usage().c_str(), stdout); return fflush(stdout) == 0 ? 0 : 2;
    case ParseOutcome::version: fputs(repeat_version_text().c_str(), stdout); return fflush(stdout) == 0 ? 0 : 2;
    case ParseOutcome::usage_error: fputs(usage_error_line(usage_error).c_str(), stderr); return usage_error_status;
    case ParseOutcome::run: break;
    }
    if (!o.against_path.empty()) return run_against(o, argv[0]);
    if (!o.table_paths.empty()) return show_table(o);

    Report report;
    report.edition = edition_info(o.edition).name;
    report.unit = edition_info(o.edition).unit;
    report.warmup = o.plan.warmup;
    // Every output is checked now, before any run or read, and written only
    // once the results are known (tools/common/output_file.h).
    std::vector<OutputFile> files;
    const char* compare_path = o.compare_path.empty() || is_standard_input(o.compare_path) ? nullptr
                                                                                           : o.compare_path.c_str();
    const char* json = o.json_path.empty() ? nullptr : o.json_path.c_str();
    if (!check_files("branchbench_repeat", format_paths(o, {json}), {compare_path}, &files)) return 2;
    if (!o.compare_path.empty() && !load_baseline(o, &report)) return 2;

    o.plan.progress = error_output_is_terminal();
    const LoadSample load_start = sample_load();
    const time_t started = time(nullptr);
    int status = 0;
    if (o.cold) {
        report.results.push_back(ModeResult{"cold", {}, {}, {}});
        status = run_cold(o.edition, own_executable(argv[0]), o.plan, &report.results.back());
    }
    if (status == 0 && o.warm) {
        report.results.push_back(ModeResult{"warm", {}, {}, {}});
        status = run_warm(o.edition, own_executable(argv[0]), o.plan, &report.results.back());
    }
    if (status != 0) return status;

    for (ModeResult& m : report.results) m.stats = statistics_of(m.samples);
    report.facts = gather_facts(o.edition == Edition::hires, renderer_build_flags(o.edition == Edition::gui), started);
    add_load_facts(load_start, sample_load(), &report.facts);
    report.noise_percent = o.noise_percent;
    note_spread(&report);
    compare_with_baseline(&report);

    // A file on the standard output keeps it to itself; the table goes to
    // standard error then.
    const ReportRows rows = run_rows(report);
    FILE* const out = text_output(files);
    print_text_report(out, rows, colour_for(out));
    if (!finish_standard_output("branchbench_repeat")) status = 2;
    if (json != nullptr &&
        !save_file("branchbench_repeat", files[0], [&](FILE* f) { return write_results_json(f, report); })) {
        status = 2;
    }
    if (!save_formats(o, files, json != nullptr ? 1 : 0, rows)) status = 2;
    const ModeComparison* slower = o.fail_if_slower_asked ? slower_than_allowed(report, o.fail_if_slower) : nullptr;
    if (status == 0 && slower != nullptr) {
        fprintf(stderr, "branchbench_repeat: %s slower than %s by more than %g %%\n", slower->mode.c_str(),
                terminal_text(o.compare_path).c_str(), o.fail_if_slower);
        return 4;
    }
    return status;
}

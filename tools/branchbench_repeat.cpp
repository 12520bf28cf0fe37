// branchbench_repeat: times an edition's drawing many times, with the
// edition's own clock reading and renderer, and reports how steady the
// number is. Cold runs each start a fresh process, as an edition's one run
// does; warm runs draw again and again in one process. The figure is checked
// after the runs, so no number is reported for a wrong drawing. The facts of
// the machine and build go with the numbers, and a saved run can be compared.

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "console_runtime/console_runtime.h"
#include "editions/gui/timed_drawing.h"
#include "editions/hires/clock.h"
#include "editions/hires/timed_drawing.h"
#include "editions/ticks/timed_drawing.h"
#include "figure/figure.h"
#include "figure/known_totals.h"
#include "tools/cell_tally.h"
#include "tools/child_process.h"
#include "tools/load_facts.h"
#include "tools/output_file.h"
#include "tools/repeat_report.h"
#include "tools/repeat_rounds.h"
#include "tools/repeat_table.h"
#include "tools/run_facts.h"
#include "tools/statistics.h"

namespace {

// The values index the editions table, and edition_named casts a table index back to this type, so
// the enumerators must stay in the same order as the rows there.
enum Edition { edition_hires, edition_ticks, edition_gui };

struct EditionInfo {
    const char* name;
    const char* unit;  // what the edition prints
};

// One row per Edition value, in enum order. The name is what the command line accepts and what
// child processes are given as an argument; a new row also needs the loop bound in edition_named
// raised.
constexpr EditionInfo editions[] = {{"hires", "s"}, {"ticks", "ms"}, {"gui", "ms"}};

// Matches the whole name with case kept, so "gui" is found and "GUI" is not. When nothing matches,
// *edition keeps its earlier value and the caller has to act on the false.
bool edition_named(const char* name, Edition* edition) {
    for (int e = 0; e < 3; ++e) {
        if (strcmp(name, editions[e].name) == 0) {
            *edition = static_cast<Edition>(e);
            return true;
        }
    }
    return false;
}

// A whole number from min up to 1,000,000, all of text.
bool parse_count(const char* text, long min, int* value) {
    char* end;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise make a good number fail.
    errno = 0;
    long n = strtol(text, &end, 10);
    // end == text catches text without digits, and *end catches a tail: "12x" stops at the x and
    // is refused. The range test comes before the cast, so the value fits an int; on failure
    // *value is not written.
    if (errno != 0 || end == text || *end != '\0' || n < min || n > 1000000) return false;
    *value = static_cast<int>(n);
    return true;
}

// Sets up what the edition sets up before its first clock reading.
bool prepare(Edition edition) {
    // The console editions share runtime_start, and only hires goes on to set up its clock. False
    // comes from the gui grid alone, when its creation gives null.
    switch (edition) {
    case edition_hires:
        runtime_start();
        clock_init();
        return true;
    case edition_ticks: runtime_start(); return true;
    case edition_gui:
        // A maximum size of 0 makes a heap that can grow, with 4096 bytes committed at first.
        gui::memory_state.program_heap = HeapCreate(0, 4096, 0);
        gui::scratch_init();
        return gui::figure_grid_create() != nullptr;
    }
    return false;
}

// One timed drawing through the edition's own timed interval; the result in
// the edition's unit.
double timed_drawing(Edition edition) {
    double elapsed = 0.0;
    switch (edition) {
    case edition_hires: elapsed = hires_timed_drawing(); break;
    case edition_ticks: elapsed = static_cast<double>(ticks_timed_drawing()); break;
    case edition_gui: {
        // A zeroed state for each drawing, so that no count or flag in it carries over from one
        // warm run to the next.
        gui::RunState run = {};
        // The result passes through a signed 32-bit type before it is widened, so a tick
        // difference of 0xFFFFFFFF would become -1 and not 4294967295.
        elapsed = static_cast<double>(static_cast<int32_t>(gui::timed_drawing(&run)));
        break;
    }
    }
#ifdef BRANCHBENCH_REPEAT_WRONG_WORK
    // A test build adds a drawing from another pose, to show that wrong work
    // is caught and never reported.
    if (edition == edition_gui) {
        // This comes after elapsed has been taken, so the extra branch changes the cells that
        // figure_is_right tallies but not the sample.
        gui::grow_branch(gui::grid_start_point, Vec2f{86.0f, -54.0f});
    } else {
        grow_branch(figure_start_point, Vec2f{86.0f, -54.0f});
    }
#endif
    return elapsed;
}

// Whether the drawn figure's cell tally is the known one.
bool figure_is_right(Edition edition) {
    // The gui edition draws into a grid of floats reached through a slot, the other two into the
    // shared figure_surface, so each kind has its own tally function and its own known totals.
    if (edition == edition_gui) {
        const float* cells = static_cast<const float*>(gui::figure_grid.slot);
        // With no grid there is nothing to tally, and that counts as a wrong figure.
        if (cells == nullptr) return false;
        // The element past the last cell must stay empty too.
        return cells[gui::grid_cells] == 0.0f && tally_is_known(tally_grid(cells, gui::grid_cells), gui_figure_totals);
    }
    return tally_is_known(tally_surface(figure_surface.cell, surface_cells), console_figure_totals);
}

// The one cold drawing of a fresh process: prints "SAMPLE PROCESS RIGHT".
int cold_run(Edition edition) {
    if (!prepare(edition)) {
        fprintf(stderr, "branchbench_repeat: no memory for the grid\n");
        return 3;
    }
    // The tally is taken after the sample, so the time spent checking the figure is not part of
    // the reported time.
    const double sample = timed_drawing(edition);
    const bool right = figure_is_right(edition);
    // Seventeen significant digits bring a double back exactly when run_cold reads it with sscanf:
    // 0.1 goes out as 0.10000000000000001. A wrong figure is told by the last field and not by the
    // exit status, so the parent can tell a wrong drawing from a process that failed.
    printf("%.17g %lu %d\n", sample, own_process_id(), right ? 1 : 0);
    // Output to a pipe is buffered, so a write error may show only at the flush; without this test
    // a lost sample could end with status 0.
    return fflush(stdout) == 0 ? 0 : 3;
}

// A warm block of a round against another build: warmup drawings, then
// draws timed ones in this process; prints "RIGHT PROCESS SAMPLE...".
int warm_block(Edition edition, const char* warmup_text, const char* draws_text) {
    int warmup, draws;
    // Warm-ups may be 0 but at least one draw is needed, so a block that gets past this line has a
    // sample to print.
    if (!parse_count(warmup_text, 0, &warmup) || !parse_count(draws_text, 1, &draws)) return 2;
    if (!prepare(edition)) {
        fprintf(stderr, "branchbench_repeat: no memory for the grid\n");
        return 3;
    }
    std::vector<double> samples;
    // Each count is at most 1,000,000, so the sum fits an int. With warmup 2 and draws 5 there are
    // seven drawings, and those with i from 2 to 6 are kept.
    for (int i = 0; i < warmup + draws; ++i) {
        const double sample = timed_drawing(edition);
        if (i >= warmup) samples.push_back(sample);
    }
    // The verdict and process id come first because the number of samples after them varies. The
    // figure is tallied once, as the last drawing left it.
    printf("%d %lu", figure_is_right(edition) ? 1 : 0, own_process_id());
    for (double x : samples) printf(" %.17g", x);
    printf("\n");
    return fflush(stdout) == 0 ? 0 : 3;
}

// The answer to a build that asks to run rounds against this one: the
// greeting, whether the edition can run here, and this build's facts.
int answer_handshake(const char* edition_name) {
    // The greeting goes out before the edition is looked at, so that the asking build can tell a
    // build of this tool that cannot run the edition from a program that is something else. Both
    // refusals below still return 0: the answer is in the text.
    printf("%s\n", handshake_greeting);
    Edition edition;
    if (!edition_named(edition_name, &edition)) {
        printf("edition %s unknown\n", edition_name);
        return 0;
    }
    // The setup is really carried out here, so "ready" means that the edition's memory was
    // obtained in this process and not only that its name is known.
    if (!prepare(edition)) {
        printf("edition %s has no memory for its grid\n", edition_name);
        return 0;
    }
    printf("edition %s ready\n", edition_name);
    for (const Fact& f :
         gather_facts(edition == edition_hires, renderer_build_flags(edition == edition_gui), time(nullptr))) {
        // Works on a copy, as the facts are const here. Each fact is one line with tabs between
        // its fields, so a tab or line break inside the text would split the record; they become
        // spaces.
        std::string text = f.text;
        for (char& c : text) {
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        }
        printf("fact\t%s\t%d\t%s\n", f.key.c_str(), f.number ? 1 : 0, text.c_str());
    }
    return fflush(stdout) == 0 ? 0 : 3;
}

// How many runs a mode makes: runs measured ones after warmup others, and
// more while less than min_time seconds have passed since the first
// measured one began.
struct RunPlan {
    // runs stays 0 until --repeat is read, and parse_options takes that 0 as not given. main fills
    // this struct by position, so the order of the fields matters.
    int runs, warmup;
    double min_time;
    bool progress;  // a progress line on standard error, for a person watching it
};

// Bounds the measured runs that --min-time can add, at the same number that parse_count allows for
// --repeat. Without it a very short drawing and a long time would let the sample vector grow with
// no limit.
constexpr size_t most_samples = 1000000;

// Uses the steady clock, which does not jump when the system time is set. It decides only when to
// stop; the samples come from the edition's own clock.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whether run i (from 0, warm-ups first) is to be made.
bool run_wanted(const RunPlan& plan, int i, std::chrono::steady_clock::time_point measured_start) {
    // The planned runs are made whatever the time. With warmup 2 and runs 5, i from 0 to 6 passes
    // here, and from i = 7 on the elapsed time decides.
    if (i < plan.warmup + plan.runs) return true;
    // i - warmup is the number of samples already taken, so the cap is reached after exactly
    // most_samples. With min_time 0 the time test is false at once and no extra run is made.
    return static_cast<size_t>(i - plan.warmup) < most_samples && seconds_since(measured_start) < plan.min_time;
}

void show_progress(const RunPlan& plan, const char* mode, int i) {
    if (!plan.progress) return;
    // Each text starts with a carriage return to write over the one before, and ends in spaces to
    // cover what a longer line left behind. The three cases follow i through the warm-ups, the
    // planned runs and the extra ones for --min-time.
    if (i < plan.warmup) fprintf(stderr, "\r%s warm-up run %d of %d   ", mode, i + 1, plan.warmup);
    else if (i - plan.warmup < plan.runs) fprintf(stderr, "\r%s run %d of %d   ", mode, i - plan.warmup + 1, plan.runs);
    else fprintf(stderr, "\r%s run %d (for --min-time %g s)   ", mode, i - plan.warmup + 1, plan.min_time);
    fflush(stderr);
}

void clear_progress(bool shown) {
    if (!shown) return;
    // Fifty blanks between two carriage returns wipe the progress line, so that an error message
    // or the table starts at the left edge of an empty line.
    fprintf(stderr, "\r%50s\r", "");
    fflush(stderr);
}

// What became of a child process, as the end of a sentence.
std::string outcome_text(const ChildOutcome& outcome) {
    // The order of the tests matters: the code is read only when the child started and no error
    // was noted, and it is a signal number or an exit status depending on killed.
    if (!outcome.started) return "could not be started: " + outcome.error;
    if (!outcome.error.empty()) return outcome.error;
    char text[64];
    if (outcome.killed) {
        snprintf(text, sizeof text, "was killed by signal %lu", outcome.code);
    } else if (outcome.code >= 0x80000000UL) {
        // A Windows status code, such as 0xC0000005 for an access violation.
        snprintf(text, sizeof text, "exited with status 0x%08lX", outcome.code);
    } else {
        snprintf(text, sizeof text, "exited with status %lu", outcome.code);
    }
    return text;
}

// Cold runs: each one a fresh process of this program drawing once.
// Returns 0, or the exit status to end with.
int run_cold(Edition edition, const std::string& self, const RunPlan& plan, ModeResult* result) {
    // The first element is the child's argv[0], which gives it an argc of 3. main looks for
    // exactly that count with --cold-run before it parses options.
    const std::vector<std::string> arguments = {"branchbench_repeat", "--cold-run", editions[edition].name};
    // Only a starting value. run_wanted reads it once the planned runs are done, and by then the
    // loop has set it again at the first measured run.
    std::chrono::steady_clock::time_point measured_start = std::chrono::steady_clock::now();
    for (int i = 0; run_wanted(plan, i, measured_start); ++i) {
        // The clock is restarted as the first measured run begins, so the warm-ups do not use up
        // the --min-time seconds.
        if (i == plan.warmup) measured_start = std::chrono::steady_clock::now();
        show_progress(plan, "cold", i);
        std::string output;
        const ChildOutcome outcome = run_collecting_output(self, arguments, &output);
        double sample;
        unsigned long process;
        int right;
        // The output is worth parsing only when all four hold: a child that printed a full line
        // and then crashed or returned 3 is still a failed run.
        const bool exited_well = outcome.started && outcome.error.empty() && !outcome.killed && outcome.code == 0;
        if (!exited_well) {
            clear_progress(plan.progress);
            fprintf(stderr, "branchbench_repeat: a cold run %s\n", outcome_text(outcome).c_str());
            return 3;
        }
        // Reads the three fields that cold_run prints, in its order; the two formats have to be
        // changed together.
        if (sscanf(output.c_str(), "%lf %lu %d", &sample, &process, &right) != 3) {
            clear_progress(plan.progress);
            fprintf(stderr, "branchbench_repeat: a cold run printed no sample: '%s'\n", output.c_str());
            return 3;
        }
        // Warm-up runs are checked as well, so a wrong figure in an unreported run also ends the
        // mode with status 1.
        if (!right) {
            clear_progress(plan.progress);
            fprintf(stderr,
                    "branchbench_repeat: the figure of a cold run differs from the known one; no time is reported\n");
            return 1;
        }
        if (i >= plan.warmup) {
            // Sample and process id are added as a pair, so the same index in both vectors belongs
            // to the same run.
            result->samples.push_back(sample);
            result->processes.push_back(process);
        }
    }
    clear_progress(plan.progress);
    return 0;
}

// Warm runs: all in this process, one after the other, over the same surface.
int run_warm(Edition edition, const RunPlan& plan, ModeResult* result) {
    // Done once for all the warm runs. Cold runs set up and draw in their own processes, so
    // nothing has been drawn in this one before, even when both modes are made.
    if (!prepare(edition)) {
        fprintf(stderr, "branchbench_repeat: no memory for the grid\n");
        return 3;
    }
    std::chrono::steady_clock::time_point measured_start = std::chrono::steady_clock::now();
    for (int i = 0; run_wanted(plan, i, measured_start); ++i) {
        if (i == plan.warmup) measured_start = std::chrono::steady_clock::now();
        show_progress(plan, "warm", i);
        const double sample = timed_drawing(edition);
        if (i >= plan.warmup) {
            result->samples.push_back(sample);
            result->processes.push_back(own_process_id());
        }
    }
    clear_progress(plan.progress);
    // One check after the loop keeps the tally from coming between timed drawings. The samples are
    // already in result by now, but main returns on a nonzero status before it prints or saves
    // any.
    if (!figure_is_right(edition)) {
        fprintf(stderr,
                "branchbench_repeat: the figure of the warm runs differs from the known one; no time is reported\n");
        return 1;
    }
    return 0;
}

void print_header(const Report& report) {
    // "Figure verified" needs no test here, because main gets this far only when each chosen mode
    // returned 0, and both modes check the figure.
    printf("%s edition, figure verified; warm-up %d; times in %s\n", report.edition.c_str(), report.warmup,
           report.unit.c_str());
    for (const Fact& f : report.facts) printf("  %-24s %s\n", fact_label(f.key), f.text.c_str());
}

void print_table(const Report& report) {
    // The widths are those of the row formats below: 5 for the mode, 6 for the runs and 12 for
    // each figure. The order of the values array must follow these titles.
    printf("%-5s %6s %12s %12s %12s %12s %12s %12s\n", "mode", "runs", "min", "median", "mean", "stddev", "mad", "max");
    for (const ModeResult& m : report.results) {
        printf("%-5s %6zu", m.mode.c_str(), m.samples.size());
        const double values[] = {m.stats.min, m.stats.median, m.stats.mean, m.stats.stddev, m.stats.mad, m.stats.max};
        for (double v : values) printf(" %12s", time_text(report, v).c_str());
        printf("\n");
    }
    for (const std::string& w : report.warnings) printf("warning: %s\n", w.c_str());
}

void print_comparison(const Report& report) {
    printf(
        "compared with %s (this run's median over the saved run's; 95 %% percentile bootstrap interval, %d "
        "resamples).\n"
        "This interval covers only the spread within each run, not the load that changes between the two runs;\n"
        "for a verdict that does, run both builds in interleaved rounds with --against.\n",
        report.baseline_path.c_str(), comparison_resamples);
    for (const ModeComparison& c : report.comparisons) {
        // A ratio needs a nonzero saved median, and an interval needs enough runs, so the cases
        // are tried in that order and each prints only what has a meaning.
        if (!c.defined) {
            printf("  %-5s no ratio: the saved run's median is 0 (the clock's step is longer than a drawing)\n",
                   c.mode.c_str());
        } else if (!c.has_interval) {
            printf("  %-5s ratio %.4f; too few runs for an interval (%d per mode in each run needed)\n", c.mode.c_str(),
                   c.ratio, comparison_fewest_runs);
        } else {
            printf("  %-5s ratio %.4f, 95 %% interval %.4f to %.4f: %s\n", c.mode.c_str(), c.ratio, c.low, c.high,
                   verdict_text(c.verdict, report.noise_percent, "runs").c_str());
        }
    }
    // The load is printed for both runs whether it differs or not, and the list of differing facts
    // below leaves it out.
    printf("load of this run:      %s\nload of the saved run: %s\n", load_line(report.facts).c_str(),
           load_line(report.baseline_facts).c_str());
    bool differ = false;
    for (const Fact& f : report.facts) {
        const Fact* saved = fact_named(report.baseline_facts, f.key.c_str());
        // A fact that the saved run lacks is given this text, so it shows up as a difference and
        // is not passed over.
        const std::string saved_text = saved != nullptr ? saved->text : "(not recorded)";
        // The start time would differ between almost any two runs and the load has its own lines
        // above, so neither says that the machine or build changed.
        if (f.key == "run_utc" || is_load_fact(f.key) || saved_text == f.text) continue;
        if (!differ) printf("facts that differ (this run / saved run):\n");
        differ = true;
        // The saved value goes on a second line under an empty label of the same width, so the two
        // texts stand one above the other.
        printf("  %-24s %s\n  %-24s %s\n", fact_label(f.key), f.text.c_str(), "", saved_text.c_str());
    }
    if (!differ) printf("the machine and build facts are the same\n");
}

// Whether a compared mode is called slower with its whole interval above
// 1 + percent.
bool slower_than_allowed(const Report& report, double percent) {
    for (const ModeComparison& c : report.comparisons) {
        // The verdict alone is not enough. With percent 5 the low end must be above 1.05: an
        // interval from 1.06 to 1.10 counts, while one from 1.04 to 1.10 may be called slower but
        // does not.
        if (c.has_interval && c.verdict == Verdict::slower && c.low > 1.0 + percent / 100.0) return true;
    }
    return false;
}

void usage(FILE* out) {
    // The text is a printf format, so a per cent sign is written twice. The defaults it names are
    // set elsewhere: 21 rounds, 2 warm-ups and 5 draws in run_against, the noise of 1 and the
    // hires edition in main.
    fprintf(out,
            "usage: branchbench_repeat --repeat N [--edition hires|ticks|gui] [--mode cold|warm|both]\n"
            "                          [--warmup K] [--min-time SECONDS] [--json FILE]\n"
            "                          [--compare SAVED.json [--noise P] [--fail-if-slower Q]]\n"
            "                          [--plot FILE.svg] [--markdown FILE]\n"
            "       branchbench_repeat --against OTHER [--edition E] [--mode M] [--rounds N]\n"
            "                          [--noise P] [--seed S] [--repeat D] [--warmup K]\n"
            "                          [--fail-if-slower Q] [--json FILE]\n"
            "       branchbench_repeat --table SAVED.json... [--edition E] [--markdown FILE]\n"
            "                          [--plot FILE.svg]\n"
            "\n"
            "Times the chosen edition's drawing N times with the edition's own clock\n"
            "reading and renderer, and prints the machine and build facts, then min,\n"
            "median, mean, standard deviation, median absolute deviation and max per\n"
            "mode, in the unit the edition prints (seconds for hires, milliseconds for\n"
            "ticks and gui). The figure is checked after the runs; no time is reported\n"
            "for a wrong drawing.\n"
            "\n"
            "  --repeat N        measured runs per mode, N >= 1\n"
            "  --edition NAME    hires (the default), ticks or gui\n"
            "  --mode MODE       cold: each run in a fresh process, as an edition runs;\n"
            "                    warm: all runs in this process; both (the default)\n"
            "  --warmup K        runs per mode before the measured ones, not reported\n"
            "                    (default 0)\n"
            "  --min-time S      per mode, keep drawing after N runs until S seconds\n"
            "                    have passed since the first measured one\n"
            "  --json FILE       also write the facts, every sample and the statistics\n"
            "  --compare FILE    compare with results saved by --json, mode by mode: the\n"
            "                    ratio of medians with its 95 %% interval, which covers\n"
            "                    only the spread within each run\n"
            "  --against OTHER   run this build and OTHER (another build of this tool,\n"
            "                    or this one) in interleaved rounds, each round both\n"
            "                    once in an order drawn from the seed: a cold process\n"
            "                    each, and a warm block each (K warm-up drawings, then\n"
            "                    D timed ones, default 2 and 5; its median). The ratio\n"
            "                    THIS/OTHER is taken per round, its median and 95 %%\n"
            "                    bootstrap interval over the rounds\n"
            "  --rounds N        rounds, fixed before the runs (default 21)\n"
            "  --seed S          the seed of the order (default: a fresh one, printed)\n"
            "  --noise P         the band of noise, in per cent (default 1): a mode is\n"
            "                    slower or faster only when its whole interval lies\n"
            "                    beyond 1 +- P %%, within when wholly inside, else\n"
            "                    inconclusive (more rounds are needed)\n"
            "  --fail-if-slower Q  exit with status 4 when a mode is called slower\n"
            "                    with its whole interval above 1 + Q %%\n"
            "  --table FILE...   show saved runs side by side, no run made: a row per\n"
            "                    run with its machine, build, median per mode and\n"
            "                    ratio to the first run's median\n"
            "  --plot FILE       write the samples as an SVG strip plot\n"
            "  --markdown FILE   write the table and the facts as Markdown\n"
            "  --help            show this text\n"
            "\n"
            "Exit status: 0 when every run drew the known figure, 1 when a figure\n"
            "differs (no time is reported), 2 on a usage or file error or when OTHER\n"
            "is refused, 3 when a run could not be made, 4 when --fail-if-slower\n"
            "found a slower run.\n");
}

// A finite number from 0 up to most, all of text.
bool parse_amount(const char* text, double most, double* value) {
    char* end;
    errno = 0;
    const double x = strtod(text, &end);
    // The range is written as a negated "inside" test so that NaN is refused: strtod accepts
    // "nan", and each comparison with it is false. "inf" fails as greater than most.
    if (errno != 0 || end == text || *end != '\0' || !(x >= 0.0 && x <= most)) return false;
    *value = x;
    return true;
}

// main fills this by position, so a field added or moved here has to be matched there. "Not given"
// is a null path, 0 for runs and rounds, and a negative fail_if_slower.
struct Options {
    Edition edition;
    RunPlan plan;
    bool cold, warm;
    const char* json_path;
    const char* compare_path;
    const char* plot_path;
    const char* markdown_path;
    double fail_if_slower;  // per cent; negative when not asked
    // A flag of its own, because 0 is a valid --warmup and so cannot mean that none was given.
    // run_against uses 2 only when this is false.
    bool warmup_given;
    // Rounds against another build.
    const char* against_path;
    int rounds;
    double noise_percent;
    // As with the warm-up, 0 is a valid seed, so whether one was given is kept apart from its
    // value.
    bool seed_given;
    uint64_t seed;
    // Saved runs shown side by side, with no run made.
    std::vector<const char*> table_paths;
};

// Options that take the next argument as their value. A name added here also needs a branch in
// parse_options: without one its value would be consumed and ignored without a word. --table and
// --help are handled before this list is asked.
constexpr const char* options_with_value[] = {"--repeat",  "--edition",        "--mode",  "--warmup",   "--json",
                                              "--compare", "--fail-if-slower", "--plot",  "--markdown", "--min-time",
                                              "--against", "--rounds",         "--noise", "--seed"};

bool takes_value(const char* arg) {
    for (const char* name : options_with_value) {
        if (strcmp(arg, name) == 0) return true;
    }
    return false;
}

// Reads the command line; returns -1 to go on, or the exit status.
int parse_options(int argc, char** argv, Options* o) {
    // Reads all arguments first and checks which of them go together after the loop, so their
    // order on the command line does not matter for those checks. When an option is repeated, the
    // later value replaces the earlier one.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            usage(stdout);
            return 0;
        }
        // Takes arguments up to the next one that starts with two dashes: "--table a.json b.json
        // --plot p.svg" gives two saved runs and then goes on with --plot.
        if (strcmp(arg, "--table") == 0) {
            while (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) o->table_paths.push_back(argv[++i]);
            if (o->table_paths.empty()) {
                fprintf(stderr, "branchbench_repeat: --table needs one or more saved results files\n");
                return 2;
            }
            continue;
        }
        if (value == nullptr || !takes_value(arg)) {
            fprintf(stderr, "branchbench_repeat: unexpected argument '%s'%s\n", arg,
                    value == nullptr ? " (or its value is missing)" : "");
            usage(stderr);
            return 2;
        }
        // Steps over the value, so that the loop does not take it for an option.
        ++i;
        // In the branches that join a name and a parser, the parser stores the value as part of
        // the condition. A good value makes the condition false, the later names do not match, and
        // the loop goes on; the body runs only for a bad value.
        if (strcmp(arg, "--repeat") == 0 && !parse_count(value, 1, &o->plan.runs)) {
            fprintf(stderr, "branchbench_repeat: --repeat needs a whole number of runs from 1 to 1000000, not '%s'\n",
                    value);
            return 2;
        } else if (strcmp(arg, "--warmup") == 0 && !(o->warmup_given = parse_count(value, 0, &o->plan.warmup))) {
            fprintf(stderr, "branchbench_repeat: --warmup needs a whole number from 0 to 1000000, not '%s'\n", value);
            return 2;
        } else if (strcmp(arg, "--min-time") == 0 && !parse_amount(value, 86400.0, &o->plan.min_time)) {
            fprintf(stderr, "branchbench_repeat: --min-time needs seconds from 0 to 86400, not '%s'\n", value);
            return 2;
        } else if (strcmp(arg, "--fail-if-slower") == 0 && !parse_amount(value, 1e6, &o->fail_if_slower)) {
            fprintf(stderr, "branchbench_repeat: --fail-if-slower needs a percentage of 0 or more, not '%s'\n", value);
            return 2;
        } else if (strcmp(arg, "--edition") == 0 && !edition_named(value, &o->edition)) {
            fprintf(stderr, "branchbench_repeat: unknown edition '%s' (hires, ticks or gui)\n", value);
            return 2;
        } else if (strcmp(arg, "--mode") == 0) {
            // Both flags are set anew, so "--mode cold" turns off the warm runs that are on by
            // default. A word that matches nothing leaves both false, which is how it is found to
            // be unknown.
            o->cold = strcmp(value, "cold") == 0 || strcmp(value, "both") == 0;
            o->warm = strcmp(value, "warm") == 0 || strcmp(value, "both") == 0;
            if (!o->cold && !o->warm) {
                fprintf(stderr, "branchbench_repeat: unknown mode '%s' (cold, warm or both)\n", value);
                return 2;
            }
        } else if (strcmp(arg, "--rounds") == 0 && !parse_count(value, 2, &o->rounds)) {
            fprintf(stderr, "branchbench_repeat: --rounds needs a whole number from 2 to 1000000, not '%s'\n", value);
            return 2;
        } else if (strcmp(arg, "--noise") == 0 && !parse_amount(value, 100.0, &o->noise_percent)) {
            fprintf(stderr, "branchbench_repeat: --noise needs a percentage from 0 to 100, not '%s'\n", value);
            return 2;
        } else if (strcmp(arg, "--seed") == 0) {
            char* end;
            errno = 0;
            o->seed = strtoull(value, &end, 10);
            // strtoull accepts a minus sign and wraps the number, so "-1" would become 2^64 - 1; a
            // value that starts with a minus is therefore refused.
            if (errno != 0 || end == value || *end != '\0' || value[0] == '-') {
                fprintf(stderr, "branchbench_repeat: --seed needs a whole number from 0 to 2^64 - 1, not '%s'\n",
                        value);
                return 2;
            }
            o->seed_given = true;
        } else if (strcmp(arg, "--against") == 0) {
            o->against_path = value;
        } else if (strcmp(arg, "--json") == 0) {
            o->json_path = value;
        } else if (strcmp(arg, "--compare") == 0) {
            o->compare_path = value;
        } else if (strcmp(arg, "--plot") == 0) {
            o->plot_path = value;
        } else if (strcmp(arg, "--markdown") == 0) {
            o->markdown_path = value;
        }
    }
    // The table is settled first and returns before the test for --repeat, as it makes no run. A
    // nonzero runs here means that --repeat was given.
    if (!o->table_paths.empty()) {
        if (o->against_path != nullptr || o->compare_path != nullptr || o->json_path != nullptr || o->plan.runs != 0 ||
            o->fail_if_slower >= 0.0) {
            fprintf(stderr,
                    "branchbench_repeat: --table makes no run: it takes only --edition, --markdown and --plot\n");
            return 2;
        }
        return -1;
    }
    if (o->against_path != nullptr) {
        if (o->compare_path != nullptr || o->plan.min_time > 0.0 || o->plot_path != nullptr ||
            o->markdown_path != nullptr) {
            fprintf(stderr,
                    "branchbench_repeat: --against takes none of --compare, --min-time, --plot and --markdown\n");
            return 2;
        }
        return -1;
    }
    // Reached only without --against. A given --rounds is at least 2, so 0 means it was absent;
    // the seed needs its flag.
    if (o->rounds != 0 || o->seed_given) {
        fprintf(stderr, "branchbench_repeat: --rounds and --seed need --against\n");
        return 2;
    }
    if (o->plan.runs == 0) {
        fprintf(stderr, "branchbench_repeat: --repeat N is needed\n");
        usage(stderr);
        return 2;
    }
    // Without a saved run there is no ratio to judge. This also ensures that main has a
    // compare_path to name when it reports a slower run.
    if (o->fail_if_slower >= 0.0 && o->compare_path == nullptr) {
        fprintf(stderr, "branchbench_repeat: --fail-if-slower needs --compare or --against\n");
        return 2;
    }
    return -1;
}

// Reads the saved run to compare with into report; false, having said why,
// when it cannot serve.
bool load_baseline(const Options& o, Report* report) {
    Report saved;
    std::string error;
    // report->edition must be set before this call, as it tells read_results which edition is
    // wanted. The error text is the end of the sentence printed below.
    if (!read_results(o.compare_path, report->edition, &saved, &error)) {
        fprintf(stderr, "branchbench_repeat: the saved results %s %s\n", o.compare_path, error.c_str());
        return false;
    }
    // Keeps only the modes this run will make: with --mode cold, the warm results of a saved run
    // of both are left out. If none remain, the run is refused before any drawing.
    for (const ModeResult& m : saved.results) {
        if ((m.mode == "cold" && o.cold) || (m.mode == "warm" && o.warm)) report->baseline_results.push_back(m);
    }
    if (report->baseline_results.empty()) {
        fprintf(stderr, "branchbench_repeat: the saved results %s hold none of the modes this run makes\n",
                o.compare_path);
        return false;
    }
    // Set only when the saved run can be used. main takes a path that is not empty as the sign
    // that there is a comparison to print.
    report->baseline_path = o.compare_path;
    report->baseline_facts = saved.facts;
    return true;
}

// Saved runs side by side; returns the exit status.
int show_table(const Options& o) {
    std::vector<TableRun> runs;
    const std::vector<std::string> paths(o.table_paths.begin(), o.table_paths.end());
    if (!read_table(paths, editions[o.edition].name, &runs)) return 2;
    // Both places are checked before the table is printed, so an unusable path ends the command
    // early.
    for (const char* path : {o.plot_path, o.markdown_path}) {
        if (path != nullptr && !can_write_beside(path)) return 2;
    }
    print_runs_table(runs);
    fflush(stdout);
    // A file that cannot be saved sets status 2 but does not stop the other from being written.
    int status = 0;
    if (o.markdown_path != nullptr &&
        !save_file(o.markdown_path, [&](FILE* file) { return write_runs_markdown(file, runs); })) {
        status = 2;
    }
    const Report plot = runs_plot_report(runs);
    if (o.plot_path != nullptr && !save_file(o.plot_path, [&](FILE* file) { return write_svg_plot(file, plot); })) {
        status = 2;
    }
    return status;
}

// This build against another in interleaved rounds; returns the exit status.
int run_against(const Options& o, const char* argv0) {
    RoundPlan plan;
    plan.edition = editions[o.edition].name;
    // 0 stands for no --rounds, which parse_options cannot store from the command line because it
    // asks for at least 2.
    plan.rounds = o.rounds != 0 ? o.rounds : 21;
    plan.block_warmup = o.warmup_given ? o.plan.warmup : 2;
    // With --against, --repeat gives the timed drawings in each warm block and not a number of
    // runs per mode.
    plan.block_draws = o.plan.runs != 0 ? o.plan.runs : 5;
    plan.seed = o.seed_given ? o.seed : fresh_seed();
    plan.cold = o.cold;
    plan.warm = o.warm;
    plan.noise_percent = o.noise_percent;
    plan.progress = error_output_is_terminal();

    RoundsReport report;
    report.this_path = own_executable(argv0);
    report.other_path = o.against_path;
    std::string why;
    // The other build is asked before any round is made, so one that is not this tool or cannot
    // run the edition costs no time. Its facts come from the same answer.
    if (!ask_handshake(report.other_path, plan.edition, &report.other_facts, &why)) {
        fprintf(stderr, "branchbench_repeat: refused: %s %s\n", o.against_path, why.c_str());
        return 2;
    }
    if (o.json_path != nullptr && !can_write_beside(o.json_path)) return 2;
    // The seed is told before the runs, so that a run cut short can be repeated.
    if (plan.progress) {
        fprintf(stderr, "seed %llu\n", static_cast<unsigned long long>(plan.seed));
    }
    // The load is sampled on both sides of the rounds, and the start time is kept because the
    // facts are gathered only afterwards.
    const LoadSample load_start = sample_load();
    const time_t started = time(nullptr);
    const int status = run_rounds(plan, &report);
    // Returns before anything is printed or saved, so failed rounds leave no figures behind and an
    // earlier JSON file stays in place.
    if (status != 0) return status;
    report.this_facts = gather_facts(o.edition == edition_hires, renderer_build_flags(o.edition == edition_gui),
                                     started);
    add_load_facts(load_start, sample_load(), &report.this_facts);

    print_rounds(plan, report, editions[o.edition].unit);
    fflush(stdout);
    // A failed save returns 2 here, ahead of the test for a slower build, so status 4 means that
    // the requested file was written too.
    if (o.json_path != nullptr && !save_file(o.json_path, [&](FILE* file) {
            return write_rounds_json(file, plan, report, editions[o.edition].unit);
        })) {
        return 2;
    }
    if (o.fail_if_slower >= 0.0) {
        for (const RoundsMode& m : report.modes) {
            // Both conditions are needed. With --fail-if-slower 2 a mode must be called slower and
            // have its low end above 1.02; a low end of 1.015 passes even if the verdict is
            // slower.
            if (m.verdict == Verdict::slower && m.interval.low > 1.0 + o.fail_if_slower / 100.0) {
                fprintf(stderr, "branchbench_repeat: %s slower than %s by more than %g %%\n", m.mode.c_str(),
                        o.against_path, o.fail_if_slower);
                return 4;
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The values follow the field order of Options: hires, no runs yet, both modes on, no paths,
    // -1 for no slowness limit, and a noise band of 1 per cent.
    Options o = {edition_hires,
                 {0, 0, 0.0, false},
                 true,
                 true,
                 nullptr,
                 nullptr,
                 nullptr,
                 nullptr,
                 -1.0,
                 false,
                 nullptr,
                 0,
                 1.0,
                 false,
                 0,
                 {}};
    // This and the next two forms are how one build of the tool calls another or itself. They are
    // matched by exact argument count before parse_options, which would refuse them as unknown,
    // and they print lines meant for a program to read.
    if (argc == 3 && strcmp(argv[1], "--cold-run") == 0) {
        if (!edition_named(argv[2], &o.edition)) return 2;
        return cold_run(o.edition);
    }
    if (argc == 5 && strcmp(argv[1], "--warm-block") == 0) {
        if (!edition_named(argv[2], &o.edition)) return 2;
        return warm_block(o.edition, argv[3], argv[4]);
    }
    if (argc == 3 && strcmp(argv[1], "--handshake") == 0) return answer_handshake(argv[2]);
    const int parsed = parse_options(argc, argv, &o);
    // -1 means go on; 0 comes from --help and 2 from an error already explained.
    if (parsed >= 0) return parsed;
    if (o.against_path != nullptr) return run_against(o, argv[0]);
    if (!o.table_paths.empty()) return show_table(o);

    Report report;
    report.edition = editions[o.edition].name;
    report.unit = editions[o.edition].unit;
    report.warmup = o.plan.warmup;
    // The saved run is read before any drawing, so a missing or unsuitable file is found at once
    // and not after a long measurement.
    if (o.compare_path != nullptr && !load_baseline(o, &report)) return 2;

    // Nothing is opened at an output file's place until the results are
    // known: each goes to a file of its own beside it, which then replaces it
    // in one step. A file there before stays as it was through a usage
    // error, a failed or interrupted run.
    for (const char* path : {o.json_path, o.plot_path, o.markdown_path}) {
        if (path != nullptr && !can_write_beside(path)) return 2;
    }

    o.plan.progress = error_output_is_terminal();
    // Taken before the first run and paired with a second sample after the last, so that the facts
    // cover the load around the measurement.
    const LoadSample load_start = sample_load();
    const time_t started = time(nullptr);
    int status = 0;
    if (o.cold) {
        // The entry is added first and filled in place. The pointer to back() stays valid because
        // the next push_back happens only after run_cold has returned.
        report.results.push_back(ModeResult{"cold", {}, {}, {}});
        status = run_cold(o.edition, own_executable(argv[0]), o.plan, &report.results.back());
    }
    // Warm runs are skipped once a cold run has failed, so the first failure decides the exit
    // status.
    if (status == 0 && o.warm) {
        report.results.push_back(ModeResult{"warm", {}, {}, {}});
        status = run_warm(o.edition, o.plan, &report.results.back());
    }
    if (status != 0) return status;

    // The statistics must be in place before the calls below, as the table and the output files
    // are made from the same report.
    for (ModeResult& m : report.results) m.stats = statistics_of(m.samples);
    report.facts = gather_facts(o.edition == edition_hires, renderer_build_flags(o.edition == edition_gui), started);
    add_load_facts(load_start, sample_load(), &report.facts);
    report.noise_percent = o.noise_percent;
    note_spread(&report);
    compare_with_baseline(&report);

    print_header(report);
    print_table(report);
    if (!report.baseline_path.empty()) print_comparison(report);
    fflush(stdout);

    // Pairs each output path with its writer. The three writers share one signature, so the loop
    // can treat them alike, and a null path means that the file was not asked for.
    const struct {
        const char* path;
        bool (*write)(FILE*, const Report&);
    } outputs[] = {{o.json_path, write_results_json}, {o.markdown_path, write_markdown}, {o.plot_path, write_svg_plot}};
    for (const auto& output : outputs) {
        if (output.path == nullptr) continue;
        // A failed save is remembered as status 2 and the remaining files are still tried.
        if (!save_file(output.path, [&](FILE* file) { return output.write(file, report); })) status = 2;
    }
    // Looked at only when the files were saved, so status 2 takes the place of 4 when both would
    // apply. A limit of 0 is a real limit, which is why the test is >= and the default is
    // negative.
    if (status == 0 && o.fail_if_slower >= 0.0 && slower_than_allowed(report, o.fail_if_slower)) {
        fprintf(stderr, "branchbench_repeat: slower than %s by more than %g %%\n", o.compare_path, o.fail_if_slower);
        return 4;
    }
    return status;
}

// The runs of an edition's drawing; see tools/repeat/runs.h.

#include "tools/repeat/runs.h"

#include <math.h>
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
#include "tools/common/cell_tally.h"
#include "tools/repeat/child_process.h"
#include "tools/repeat/progress.h"
#include "tools/repeat/results_json.h"
#include "tools/repeat/system_facts.h"
#include "tools/common/text_escape.h"

namespace {

// The rows must stand in the order of the Edition enumerators: edition_info indexes the table by
// the enumerator's value, and edition_named turns a row's index back into one.
constexpr EditionInfo editions[] = {{"hires", "s"}, {"ticks", "ms"}, {"gui", "ms"}};

// Sets up what the edition sets up before its first clock reading.
bool prepare(Edition edition) {
    switch (edition) {
    case Edition::hires:
        runtime_start();
        clock_init();
        return true;
    case Edition::ticks: runtime_start(); return true;
    case Edition::gui:
        // A maximum size of 0 makes a heap that can grow; 4096 bytes are committed at the start.
        // The grid comes last, and its creation alone decides whether this edition is ready.
        gui::memory_state.program_heap = HeapCreate(0, 4096, 0);
        gui::scratch_init();
        return gui::figure_grid_create() != nullptr;
    }
    // Reached only by a value outside the enumerators, which callers then treat like a grid that
    // could not be made.
    return false;
}

// One timed drawing through the edition's own timed interval; the result in
// the edition's unit.
double timed_drawing(Edition edition) {
    double elapsed = 0.0;
    switch (edition) {
    case Edition::hires: elapsed = hires_timed_drawing(); break;
    case Edition::ticks: elapsed = static_cast<double>(ticks_timed_drawing()); break;
    case Edition::gui: {
        gui::RunState run = {};
        // The cast to int32_t comes before the widening, so the time is read as a signed 32-bit
        // count: the bits 0xFFFFFFFF become -1, not 4294967295.
        elapsed = static_cast<double>(static_cast<int32_t>(gui::timed_drawing(&run)));
        break;
    }
    }
#ifdef BRANCHBENCH_REPEAT_WRONG_WORK
    // A test build adds a drawing from another pose, to show that wrong work
    // is caught and never reported.
    if (edition == Edition::gui) {
        // Drawn after elapsed is taken, so the sample stays as it was; only the cells that
        // figure_is_right tallies later are changed.
        gui::grow_branch(gui::grid_start_point, Vec2f{86.0f, -54.0f});
    } else {
        grow_branch(figure_start_point, Vec2f{86.0f, -54.0f});
    }
#endif
    return elapsed;
}

// One timed drawing, with the wall and the thread's CPU time around it in
// seconds: read outside the edition's interval (the wall clock first and
// last), so that the interval itself is the one the edition times.
struct Timed {
    double sample, wall_s, cpu_s;
};

// The three figures belong to one drawing but not to one unit: with an edition that counts
// milliseconds, a drawing of a quarter of a second gives a sample near 250 and a wall_s near 0.25.
Timed timed_with_cpu(Edition edition) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    const double sample = timed_drawing(edition);
    const double cpu_end = thread_cpu_seconds();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return Timed{sample, wall, cpu_end - cpu_start};
}

// Whether the drawn figure's cell tally is the known one.
bool figure_is_right(Edition edition) {
    if (edition == Edition::gui) {
        const float* cells = static_cast<const float*>(gui::figure_grid.slot);
        // A grid that is not there counts as a wrong figure, so the caller reports no time instead
        // of reading through null.
        if (cells == nullptr) return false;
        // The element past the last cell must stay empty too.
        return cells[gui::grid_cells] == 0.0f && tally_is_known(tally_grid(cells, gui::grid_cells), gui_figure_totals);
    }
    return tally_is_known(tally_surface(figure_surface.cell, surface_cells), console_figure_totals);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whether run i (from 0, warm-ups first) is to be made.
bool run_wanted(const RunPlan& plan, int i, std::chrono::steady_clock::time_point measured_start) {
    // With warmup 2 and runs 10, runs 0 to 11 are made whatever the clock says. From 12 on, a run
    // is made only while min_time has not passed since measured_start, so a min_time of 0 stops
    // there.
    if (i < plan.warmup + plan.runs) return true;
    // The cast cannot wrap: here i is at least warmup + runs, so the difference is not negative.
    // The cap on saved samples limits only these extra runs, not plan.runs.
    return static_cast<size_t>(i - plan.warmup) < most_saved_samples && seconds_since(measured_start) < plan.min_time;
}

// The run under way, and the time left by the pace of the runs so far.
void show_progress(const RunPlan& plan, const char* mode, int i, std::chrono::steady_clock::time_point start) {
    if (!plan.progress) return;
    char text[96];
    // i counts from 0 and the text from 1: with warmup 2 and runs 10, i = 1 shows warm-up run 2 of
    // 2, and i = 2 shows run 1 of 10.
    if (i < plan.warmup) snprintf(text, sizeof text, "%s warm-up run %d of %d", mode, i + 1, plan.warmup);
    else if (i - plan.warmup < plan.runs)
        snprintf(text, sizeof text, "%s run %d of %d", mode, i - plan.warmup + 1, plan.runs);
    else snprintf(text, sizeof text, "%s run %d (for --min-time %g s)", mode, i - plan.warmup + 1, plan.min_time);
    // When run i is about to start, i runs are complete, so i is the count that the elapsed time
    // is divided over. The total leaves out the extra runs for min_time, whose number is not known
    // ahead.
    show_progress_line(text + time_left_text(seconds_since(start), i, plan.warmup + plan.runs));
}

void clear_progress(bool shown) {
    if (shown) clear_progress_line();
}

}  // namespace

const EditionInfo& edition_info(Edition edition) { return editions[static_cast<int>(edition)]; }

bool edition_named(const char* name, Edition* edition) {
    // The bound is the number of rows in editions and must change with it.
    for (int e = 0; e < 3; ++e) {
        if (strcmp(name, editions[e].name) == 0) {
            *edition = static_cast<Edition>(e);
            return true;
        }
    }
    // *edition is left unset here, so a caller may read it only after a true result.
    return false;
}

// The child's side of run_cold. A wrong figure is told in the output and still exits with 0; a
// status other than 0 means that the run itself failed.
int cold_run(Edition edition) {
    if (!prepare(edition)) {
        fprintf(stderr, "branchbench_repeat: no memory for the grid\n");
        return 3;
    }
    Timed timed = timed_with_cpu(edition);
    // Tallied after the clocks have been read, so the check costs the times nothing.
    const bool right = figure_is_right(edition);
    // 17 significant digits bring a double back unchanged when the parent reads it. The order of
    // the fields is a contract: run_cold reads the first three by position and leaves the two
    // times after them.
    printf("%.17g %lu %d %.17g %.17g\n", timed.sample, own_process_id(), right ? 1 : 0, timed.wall_s, timed.cpu_s);
    return fflush(stdout) == 0 ? 0 : 3;
}

// The child's side of warm_block: it warms up, says ready, then answers each "draw" with a line of
// times and "end" with the figure's state. Status 2 means a bad argument or an unknown command, 3
// a failed set-up, a failed write or input that ended early.
int warm_serve(const char* edition_name, const char* warmup_text) {
    Edition edition;
    char* end;
    const long warmup = strtol(warmup_text, &end, 10);
    // An empty text leaves end at its start, and "12x" leaves it at the x, so both are refused. A
    // number too large for long comes back as LONG_MAX and fails the upper bound.
    if (!edition_named(edition_name, &edition) || *end != '\0' || end == warmup_text || warmup < 0 ||
        warmup > 1000000) {
        return 2;
    }
    if (!prepare(edition)) {
        fprintf(stderr, "branchbench_repeat: no memory for the grid\n");
        return 3;
    }
    for (long i = 0; i < warmup; ++i) timed_drawing(edition);
    printf("ready %lu\n", own_process_id());
    // Output to a pipe is held in a buffer, so without a flush after each answer the parent would
    // wait for a line that never left this process, while this process waits for the next command.
    if (fflush(stdout) != 0) return 3;
    char line[64];
    // A line longer than the buffer arrives in pieces; the first piece matches no command and ends
    // the process with status 2.
    while (fgets(line, sizeof line, stdin) != nullptr) {
        line[strcspn(line, "\r\n")] = '\0';
        if (strcmp(line, "draw") == 0) {
            const Timed timed = timed_with_cpu(edition);
            printf("%.17g %.17g %.17g\n", timed.sample, timed.wall_s, timed.cpu_s);
        } else if (strcmp(line, "end") == 0) {
            // The figure is tallied once, after the last draw, so no draw's time holds the check.
            printf("figure %d\n", figure_is_right(edition) ? 1 : 0);
            return fflush(stdout) == 0 ? 0 : 3;
        } else {
            return 2;
        }
        if (fflush(stdout) != 0) return 3;
    }
    // The parent went away before the end: nothing to tell.
    return 3;
}

// The greeting goes out before the edition is looked at, so the asker can tell a build of this
// tool that lacks the edition from another program. Both refusals are answers in words and exit
// with 0.
int answer_handshake(const char* edition_name) {
    printf("%s\n", handshake_greeting);
    Edition edition;
    if (!edition_named(edition_name, &edition)) {
        printf("edition %s unknown\n", edition_name);
        return fflush(stdout) == 0 ? 0 : 3;
    }
    // The edition is really set up here, so "ready" also says that its grid could be made.
    if (!prepare(edition)) {
        printf("edition %s has no memory for its grid\n", edition_name);
        return fflush(stdout) == 0 ? 0 : 3;
    }
    printf("edition %s ready\n", edition_name);
    for (const Fact& f :
         gather_facts(edition == Edition::hires, renderer_build_flags(edition == Edition::gui), time(nullptr))) {
        std::string text = f.text;
        // Tabs part the fields and a line break ends the fact, so either one inside the text would
        // break the line for its reader; each becomes a blank.
        for (char& c : text) {
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        }
        printf("fact\t%s\t%d\t%s\n", f.key.c_str(), f.kind == FactKind::number ? 1 : 0, text.c_str());
    }
    return fflush(stdout) == 0 ? 0 : 3;
}

double drawing_seconds(Edition edition) {
    if (!prepare(edition)) return 0.0;
    const auto start = std::chrono::steady_clock::now();
    timed_drawing(edition);
    return seconds_since(start);
}

// Each run is a fresh process, and the first one that fails or draws a wrong figure ends the
// series. Samples gathered before that stay in *result, so it counts only when the return is 0.
int run_cold(Edition edition, const std::string& self, const RunPlan& plan, ModeResult* result) {
    const std::vector<std::string> arguments = {"branchbench_repeat", cold_run_argument, edition_info(edition).name};
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point measured_start = start;
    for (int i = 0; run_wanted(plan, i, measured_start); ++i) {
        // min_time counts from the first measured run, so the warm-up does not use it up.
        if (i == plan.warmup) measured_start = std::chrono::steady_clock::now();
        show_progress(plan, "cold", i, start);
        std::string output;
        // This program itself: its output is bounded, its time is not.
        const ChildOutcome outcome = run_collecting_output(self, arguments, ChildLimits{0.0, most_cold_run_bytes},
                                                           &output);
        double sample;
        unsigned long process;
        int right;
        const bool exited_well = outcome.started && outcome.error.empty() && !outcome.killed && outcome.code == 0;
        if (!exited_well) {
            clear_progress(plan.progress);
            fprintf(stderr, "branchbench_repeat: a cold run %s\n", outcome_text(outcome).c_str());
            return 3;
        }
        if (sscanf(output.c_str(), "%lf %lu %d", &sample, &process, &right) != 3) {
            clear_progress(plan.progress);
            fprintf(stderr, "branchbench_repeat: a cold run printed no sample: '%s'\n", terminal_text(output).c_str());
            return 3;
        }
        // This stands before the warm-up test, so a wrong figure in a warm-up run ends the series
        // too.
        if (!right) {
            clear_progress(plan.progress);
            fprintf(stderr,
                    "branchbench_repeat: the figure of a cold run differs from the known one; no time is reported\n");
            return 1;
        }
        // The two vectors grow together: samples[k] was measured in the process processes[k].
        if (i >= plan.warmup) {
            result->samples.push_back(sample);
            result->processes.push_back(process);
        }
    }
    clear_progress(plan.progress);
    return 0;
}

namespace {

// The longest this program's own warm process may take for a line: its
// time is not bounded (a slow emulator may take long), only its silence.
constexpr double own_block_limit_s = 86400.0;

}  // namespace

// Drives one warm_serve process through its whole exchange. status carries the outcome: 0 while
// all is well, 1 for a wrong figure, 3 for a broken exchange; a value other than 0 skips the steps
// that remain.
int warm_block(Edition edition, const std::string& program, double* least, unsigned long* process) {
    LinkedChild child;
    const std::vector<std::string> arguments = {"branchbench_repeat", warm_serve_argument, edition_info(edition).name,
                                                std::to_string(run_block_warmup)};
    // doing names the step under way, for the message about an answer that does not fit.
    std::string line, doing = "after its warm-up";
    int status = 0;
    if (!start_linked_child(program, arguments, &child)) {
        fprintf(stderr, "branchbench_repeat: a warm block could not be started: %s\n",
                terminal_text(child.error).c_str());
        return 3;
    }
    char* end = nullptr;
    if (!receive_line(&child, own_block_limit_s, &line) || line.compare(0, 6, "ready ") != 0) status = 3;
    else *process = strtoul(line.c_str() + 6, &end, 10);
    *least = INFINITY;
    for (int d = 0; d < run_block_draws && status == 0; ++d) {
        doing = "to a draw";
        double sample = NAN;
        // Only the sample, the first number of the answer, is read. Draws of 0.31, 0.25 and 0.28
        // leave 0.25 in *least, since other load can lengthen a draw but not shorten its work.
        if (!send_line(&child, "draw") || !receive_line(&child, own_block_limit_s, &line) ||
            sscanf(line.c_str(), "%lf", &sample) != 1) {
            status = 3;
        } else if (sample < *least) {
            *least = sample;
        }
    }
    if (status == 0) {
        doing = "at the end";
        if (!send_line(&child, "end") || !receive_line(&child, own_block_limit_s, &line) ||
            (line != "figure 0" && line != "figure 1")) {
            status = 3;
        } else if (line == "figure 0") {
            status = 1;
        }
    }
    // Every path after a successful start comes through here, so the child is ended whether the
    // exchange went well or not.
    const ChildOutcome outcome = end_linked_child(&child, status == 3 ? 0.0 : own_block_limit_s);
    // Good answers count only if the process also exits well. A wrong figure skips this test and
    // is returned as 1, for the caller to report.
    if (status == 0 && !(outcome.started && outcome.error.empty() && !outcome.killed && outcome.code == 0)) {
        fprintf(stderr, "branchbench_repeat: a warm block %s\n", outcome_text(outcome).c_str());
        return 3;
    }
    if (status == 3) {
        fprintf(stderr, "branchbench_repeat: a warm block answered '%s' %s\n", terminal_text(line).c_str(),
                doing.c_str());
    }
    return status;
}

int run_warm(Edition edition, const std::string& self, const RunPlan& plan, ModeResult* result) {
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point measured_start = start;
    for (int i = 0; run_wanted(plan, i, measured_start); ++i) {
        if (i == plan.warmup) measured_start = std::chrono::steady_clock::now();
        show_progress(plan, "warm", i, start);
        double least = NAN;
        unsigned long process = 0;
        const int status = warm_block(edition, self, &least, &process);
        if (status != 0) clear_progress(plan.progress);
        if (status == 1) {
            fprintf(stderr,
                    "branchbench_repeat: the figure of a warm block differs from the known one; no time is "
                    "reported\n");
        }
        if (status != 0) return status;
        // One block gives one sample, its least draw. Warm-up blocks are whole blocks too, checked
        // in the same way and then dropped.
        if (i >= plan.warmup) {
            result->samples.push_back(least);
            result->processes.push_back(process);
        }
    }
    clear_progress(plan.progress);
    return 0;
}

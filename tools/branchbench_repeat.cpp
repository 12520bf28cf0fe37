// branchbench_repeat: times an edition's drawing many times, with the
// edition's own clock reading and renderer, and reports how steady the
// number is. Cold runs each start a fresh process, as an edition's one run
// does; warm runs draw again and again in one process. The figure is checked
// after the runs, so no number is reported for a wrong drawing.

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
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

namespace {

enum Edition { edition_hires, edition_ticks, edition_gui };

struct EditionInfo {
    const char* name;
    const char* unit;  // what the edition prints
};

constexpr EditionInfo editions[] = {{"hires", "s"}, {"ticks", "ms"}, {"gui", "ms"}};

bool edition_named(const char* name, Edition* edition) {
    for (int e = 0; e < 3; ++e) {
        if (strcmp(name, editions[e].name) == 0) {
            *edition = static_cast<Edition>(e);
            return true;
        }
    }
    return false;
}

// Sets up what the edition sets up before its first clock reading.
bool prepare(Edition edition) {
    switch (edition) {
    case edition_hires:
        runtime_start();
        clock_init();
        return true;
    case edition_ticks: runtime_start(); return true;
    case edition_gui:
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
        gui::RunState run = {};
        elapsed = static_cast<double>(static_cast<int32_t>(gui::timed_drawing(&run)));
        break;
    }
    }
#ifdef BRANCHBENCH_REPEAT_WRONG_WORK
    // A test build adds a drawing from another pose, to show that wrong work
    // is caught and never reported.
    if (edition == edition_gui) {
        gui::grow_branch(gui::grid_start_point, Vec2f{86.0f, -54.0f});
    } else {
        grow_branch(figure_start_point, Vec2f{86.0f, -54.0f});
    }
#endif
    return elapsed;
}

// Whether the drawn figure's cell tally is the known one.
bool figure_is_right(Edition edition) {
    if (edition == edition_gui) {
        const float* cells = static_cast<const float*>(gui::figure_grid.slot);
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
    const double sample = timed_drawing(edition);
    const bool right = figure_is_right(edition);
    printf("%.17g %lu %d\n", sample, own_process_id(), right ? 1 : 0);
    return fflush(stdout) == 0 ? 0 : 3;
}

struct Statistics {
    double min, max, median, mean, stddev, mad;
};

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

Statistics statistics_of(const std::vector<double>& samples) {
    Statistics s;
    s.min = *std::min_element(samples.begin(), samples.end());
    s.max = *std::max_element(samples.begin(), samples.end());
    s.median = median_of(samples);
    double sum = 0.0;
    for (double x : samples) sum += x;
    s.mean = sum / static_cast<double>(samples.size());
    // Sample standard deviation (n - 1); none for a single run.
    double squares = 0.0;
    for (double x : samples) squares += (x - s.mean) * (x - s.mean);
    s.stddev = samples.size() > 1 ? sqrt(squares / static_cast<double>(samples.size() - 1)) : NAN;
    std::vector<double> deviations;
    deviations.reserve(samples.size());
    for (double x : samples) deviations.push_back(fabs(x - s.median));
    s.mad = median_of(deviations);
    return s;
}

struct ModeResult {
    const char* mode;
    std::vector<double> samples;
    std::vector<unsigned long> processes;  // the process that drew each sample
    Statistics stats;
};

// A progress line on standard error, only for a person watching it.
void show_progress(bool shown, const char* mode, int done, int total) {
    if (!shown) return;
    fprintf(stderr, "\r%s run %d of %d   ", mode, done, total);
    fflush(stderr);
}

void clear_progress(bool shown) {
    if (!shown) return;
    fprintf(stderr, "\r%40s\r", "");
    fflush(stderr);
}

// What became of a child process, as the end of a sentence.
std::string outcome_text(const ChildOutcome& outcome) {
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
int run_cold(Edition edition, const std::string& self, int runs, int warmup, bool progress, ModeResult* result) {
    const std::vector<std::string> arguments = {"branchbench_repeat", "--cold-run", editions[edition].name};
    for (int i = 0; i < warmup + runs; ++i) {
        show_progress(progress, i < warmup ? "cold warm-up" : "cold", i < warmup ? i + 1 : i - warmup + 1,
                      i < warmup ? warmup : runs);
        std::string output;
        const ChildOutcome outcome = run_collecting_output(self, arguments, &output);
        double sample;
        unsigned long process;
        int right;
        const bool exited_well = outcome.started && outcome.error.empty() && !outcome.killed && outcome.code == 0;
        if (!exited_well) {
            clear_progress(progress);
            fprintf(stderr, "branchbench_repeat: a cold run %s\n", outcome_text(outcome).c_str());
            return 3;
        }
        if (sscanf(output.c_str(), "%lf %lu %d", &sample, &process, &right) != 3) {
            clear_progress(progress);
            fprintf(stderr, "branchbench_repeat: a cold run printed no sample: '%s'\n", output.c_str());
            return 3;
        }
        if (!right) {
            clear_progress(progress);
            fprintf(stderr,
                    "branchbench_repeat: the figure of a cold run differs from the known one; no time is reported\n");
            return 1;
        }
        if (i >= warmup) {
            result->samples.push_back(sample);
            result->processes.push_back(process);
        }
    }
    clear_progress(progress);
    return 0;
}

// Warm runs: all in this process, one after the other, over the same surface.
int run_warm(Edition edition, int runs, int warmup, bool progress, ModeResult* result) {
    if (!prepare(edition)) {
        fprintf(stderr, "branchbench_repeat: no memory for the grid\n");
        return 3;
    }
    for (int i = 0; i < warmup + runs; ++i) {
        show_progress(progress, i < warmup ? "warm warm-up" : "warm", i < warmup ? i + 1 : i - warmup + 1,
                      i < warmup ? warmup : runs);
        const double sample = timed_drawing(edition);
        if (i >= warmup) {
            result->samples.push_back(sample);
            result->processes.push_back(own_process_id());
        }
    }
    clear_progress(progress);
    if (!figure_is_right(edition)) {
        fprintf(stderr,
                "branchbench_repeat: the figure of the warm runs differs from the known one; no time is reported\n");
        return 1;
    }
    return 0;
}

// A JSON number, or null for a value JSON cannot hold.
void json_number(FILE* file, double value) {
    if (isfinite(value)) fprintf(file, "%.17g", value);
    else fputs("null", file);
}

bool write_json(FILE* file, Edition edition, int warmup, const std::vector<ModeResult>& results) {
    fprintf(file, "{\n  \"tool\": \"branchbench_repeat\",\n  \"edition\": \"%s\",\n  \"unit\": \"%s\",\n",
            editions[edition].name, editions[edition].unit);
    fprintf(file, "  \"warmup\": %d,\n  \"figure_verified\": true,\n  \"results\": [", warmup);
    for (size_t r = 0; r < results.size(); ++r) {
        const ModeResult& m = results[r];
        fprintf(file, "%s\n    {\n      \"mode\": \"%s\",\n      \"runs\": %zu,\n", r ? "," : "", m.mode,
                m.samples.size());
        const struct {
            const char* key;
            double value;
        } fields[] = {{"mean", m.stats.mean}, {"stddev", m.stats.stddev}, {"median", m.stats.median},
                      {"mad", m.stats.mad},   {"min", m.stats.min},       {"max", m.stats.max}};
        for (const auto& field : fields) {
            fprintf(file, "      \"%s\": ", field.key);
            json_number(file, field.value);
            fputs(",\n", file);
        }
        fputs("      \"times\": [", file);
        for (size_t i = 0; i < m.samples.size(); ++i) {
            if (i) fputs(", ", file);
            json_number(file, m.samples[i]);
        }
        fputs("],\n      \"processes\": [", file);
        for (size_t i = 0; i < m.processes.size(); ++i) fprintf(file, "%s%lu", i ? ", " : "", m.processes[i]);
        fputs("]\n    }", file);
    }
    fputs("\n  ]\n}\n", file);
    return ferror(file) == 0;
}

// A new file beside path (the same folder, so that it can replace path in
// one step), under a name no other file has; null with errno set when the
// folder takes no new file.
FILE* create_temporary_beside(const char* path, std::string* temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = std::string(path) + "." + std::to_string(own_process_id()) + "-" + std::to_string(attempt) +
                     ".tmp";
        FILE* file = create_new_file(*temporary);
        if (file != nullptr || errno != EEXIST) return file;
    }
    return nullptr;
}

// Writes the results to a temporary file beside path and puts it in path's
// place only when it is whole; on failure path is left as it was.
bool save_json(const char* path, Edition edition, int warmup, const std::vector<ModeResult>& results) {
    std::string temporary;
    FILE* file = create_temporary_beside(path, &temporary);
    if (file == nullptr) {
        fprintf(stderr, "branchbench_repeat: cannot write %s: %s\n", path, strerror(errno));
        return false;
    }
    const bool written = write_json(file, edition, warmup, results);
    std::string error;
    if (fclose(file) != 0 || !written) {
        error = "writing the results failed";
    } else if (replace_file(temporary, path, &error)) {
        return true;
    }
    remove(temporary.c_str());
    fprintf(stderr, "branchbench_repeat: cannot write %s: %s\n", path, error.c_str());
    return false;
}

void print_table(Edition edition, int warmup, const std::vector<ModeResult>& results) {
    const bool seconds = strcmp(editions[edition].unit, "s") == 0;
    const char* format = seconds ? " %12.9f" : " %12.3f";
    printf("%s edition, figure verified; warm-up %d; times in %s\n", editions[edition].name, warmup,
           editions[edition].unit);
    printf("%-5s %6s %12s %12s %12s %12s %12s %12s\n", "mode", "runs", "min", "median", "mean", "stddev", "mad", "max");
    for (const ModeResult& m : results) {
        printf("%-5s %6zu", m.mode, m.samples.size());
        const double values[] = {m.stats.min, m.stats.median, m.stats.mean, m.stats.stddev, m.stats.mad, m.stats.max};
        for (double v : values) {
            if (isnan(v)) printf(" %12s", "-");
            else printf(format, v);
        }
        printf("\n");
    }
}

void usage(FILE* out) {
    fprintf(out,
            "usage: branchbench_repeat --repeat N [--edition hires|ticks|gui] [--mode cold|warm|both]\n"
            "                          [--warmup K] [--json FILE]\n"
            "\n"
            "Times the chosen edition's drawing N times with the edition's own clock\n"
            "reading and renderer, and prints min, median, mean, standard deviation,\n"
            "median absolute deviation and max per mode, in the unit the edition prints\n"
            "(seconds for hires, milliseconds for ticks and gui). The figure is checked\n"
            "after the runs; no time is reported for a wrong drawing.\n"
            "\n"
            "  --repeat N       measured runs per mode, N >= 1\n"
            "  --edition NAME   hires (the default), ticks or gui\n"
            "  --mode MODE      cold: each run in a fresh process, as an edition runs;\n"
            "                   warm: all runs in this process; both (the default)\n"
            "  --warmup K       runs per mode before the measured ones, not reported\n"
            "                   (default 0)\n"
            "  --json FILE      also write every sample and the statistics to FILE\n"
            "  --help           show this text\n"
            "\n"
            "Exit status: 0 when every run drew the known figure, 1 when a figure\n"
            "differs (no time is reported), 2 on a usage or file error, 3 when a run\n"
            "could not be made.\n");
}

// A whole number from min up to 1,000,000, all of text.
bool parse_count(const char* text, long min, int* value) {
    char* end;
    errno = 0;
    long n = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || n < min || n > 1000000) return false;
    *value = static_cast<int>(n);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Edition edition = edition_hires;
    int runs = 0, warmup = 0;
    bool cold = true, warm = true;
    const char* json_path = nullptr;

    if (argc == 3 && strcmp(argv[1], "--cold-run") == 0) {
        if (!edition_named(argv[2], &edition)) return 2;
        return cold_run(edition);
    }

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (value == nullptr ||
            (strcmp(arg, "--repeat") != 0 && strcmp(arg, "--edition") != 0 && strcmp(arg, "--mode") != 0 &&
             strcmp(arg, "--warmup") != 0 && strcmp(arg, "--json") != 0)) {
            fprintf(stderr, "branchbench_repeat: unexpected argument '%s'%s\n", arg,
                    value == nullptr ? " (or its value is missing)" : "");
            usage(stderr);
            return 2;
        }
        ++i;
        if (strcmp(arg, "--repeat") == 0 && !parse_count(value, 1, &runs)) {
            fprintf(stderr, "branchbench_repeat: --repeat needs a whole number of runs from 1 to 1000000, not '%s'\n",
                    value);
            return 2;
        } else if (strcmp(arg, "--warmup") == 0 && !parse_count(value, 0, &warmup)) {
            fprintf(stderr, "branchbench_repeat: --warmup needs a whole number from 0 to 1000000, not '%s'\n", value);
            return 2;
        } else if (strcmp(arg, "--edition") == 0 && !edition_named(value, &edition)) {
            fprintf(stderr, "branchbench_repeat: unknown edition '%s' (hires, ticks or gui)\n", value);
            return 2;
        } else if (strcmp(arg, "--mode") == 0) {
            cold = strcmp(value, "cold") == 0 || strcmp(value, "both") == 0;
            warm = strcmp(value, "warm") == 0 || strcmp(value, "both") == 0;
            if (!cold && !warm) {
                fprintf(stderr, "branchbench_repeat: unknown mode '%s' (cold, warm or both)\n", value);
                return 2;
            }
        } else if (strcmp(arg, "--json") == 0) {
            json_path = value;
        }
    }
    if (runs == 0) {
        fprintf(stderr, "branchbench_repeat: --repeat N is needed\n");
        usage(stderr);
        return 2;
    }

    // Nothing is opened at the file's place until the results are known: they
    // go to a file of their own beside it, which then replaces it in one step.
    // A file there before stays as it was through a usage error, a failed or
    // interrupted run. Whether the folder takes a new file is tried at once,
    // with a name of its own, so that the runs are not made for nothing.
    std::string json_temporary;
    if (json_path != nullptr) {
        FILE* probe = create_temporary_beside(json_path, &json_temporary);
        if (probe == nullptr) {
            fprintf(stderr, "branchbench_repeat: cannot write %s: %s\n", json_path, strerror(errno));
            return 2;
        }
        fclose(probe);
        remove(json_temporary.c_str());
    }

    const bool progress = error_output_is_terminal();
    std::vector<ModeResult> results;
    int status = 0;
    if (cold) {
        results.push_back(ModeResult{"cold", {}, {}, {}});
        status = run_cold(edition, own_executable(argv[0]), runs, warmup, progress, &results.back());
    }
    if (status == 0 && warm) {
        results.push_back(ModeResult{"warm", {}, {}, {}});
        status = run_warm(edition, runs, warmup, progress, &results.back());
    }
    if (status != 0) return status;

    for (ModeResult& m : results) m.stats = statistics_of(m.samples);
    print_table(edition, warmup, results);
    if (json_path != nullptr && !save_json(json_path, edition, warmup, results)) return 2;
    return 0;
}

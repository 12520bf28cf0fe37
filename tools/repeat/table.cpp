#include "tools/repeat/table.h"

#include <math.h>

#include <utility>

#include "tools/repeat/load_facts.h"
#include "tools/repeat/report/rows.h"
#include "tools/repeat/results_json.h"
#include "tools/repeat/statistics.h"
#include "tools/common/text_escape.h"

namespace {

constexpr const char* modes[] = {"cold", "warm"};

// Text read from a file, safe for a terminal, and for a Markdown cell too
// when asked.
// Text from a saved file, escaped for where it is shown.
std::string plain(const std::string& text, bool markdown = false) {
    return markdown ? markdown_text(text) : terminal_text(text);
}

std::string fact_or(const Report& r, const char* key) {
    const Fact* f = fact_named(r.facts, key);
    return f != nullptr ? f->text : "?";
}

std::string machine_of(const Report& r, bool markdown) {
    return plain(fact_or(r, "cpu_brand") + ", " + fact_or(r, "logical_processors") + " logical, " + fact_or(r, "os"),
                 markdown);
}

std::string build_of(const Report& r, bool markdown) {
    return plain(fact_or(r, "tool_version") + ", " + fact_or(r, "compiler") + ", " + fact_or(r, "bits") + "-bit",
                 markdown);
}

const ModeResult* mode_of(const Report& r, const char* mode) {
    for (const ModeResult& m : r.results) {
        if (m.mode == mode) return &m;
    }
    return nullptr;
}

// A run's median of mode and its ratio to the first run's, as shown.
void mode_cells(const std::vector<TableRun>& runs, size_t i, const char* mode, std::string* median,
                std::string* ratio) {
    const ModeResult* m = mode_of(runs[i].saved, mode);
    const ModeResult* first = mode_of(runs[0].saved, mode);
    *median = m != nullptr ? time_text(runs[i].saved, m->stats.median) : "-";
    *ratio = "-";
    if (m != nullptr && first != nullptr && first->stats.median > 0.0) {
        char text[32];
        snprintf(text, sizeof text, "%.4f", m->stats.median / first->stats.median);
        *ratio = text;
    }
}

}  // namespace

bool read_table(const std::vector<std::string>& paths, const std::string& edition, std::vector<TableRun>* runs) {
    for (const std::string& path : paths) {
        SavedResults file;
        std::string error;
        if (!read_saved_results(path.c_str(), edition, &file, &error)) {
            fprintf(stderr, "branchbench_repeat: the saved results %s %s\n", plain(path).c_str(), plain(error).c_str());
            return false;
        }
        TableRun run;
        run.path = path;
        run.kind = file.kind;
        run.schema = file.schema;
        run.saved = std::move(file.report);
        run.not_used = std::move(file.not_used);
        const struct {
            const char* key;
            std::string* field;
        } taken[] = {{"build_commit", &run.commit},
                     {"build_tree_modified", &run.tree_modified},
                     {"renderer_flags", &run.renderer_flags},
                     {"build_utc", &run.build_utc},
                     {"run_utc", &run.run_utc}};
        for (const auto& t : taken) {
            const Fact* f = fact_named(run.saved.facts, t.key);
            *t.field = f != nullptr ? f->text : "not recorded";
        }
        runs->push_back(std::move(run));
    }
    return true;
}

void print_runs_table(const std::vector<TableRun>& runs) {
    printf("%s edition, %zu saved runs; times in %s; ratio: the run's median over the first run's\n",
           runs[0].saved.edition.c_str(), runs.size(), runs[0].saved.unit.c_str());
    for (size_t i = 0; i < runs.size(); ++i) {
        const Report& r = runs[i].saved;
        printf("run %zu: %s\n  machine: %s\n  build:   %s\n  %s\n", i + 1, plain(runs[i].path).c_str(),
               machine_of(r, false).c_str(), build_of(r, false).c_str(), plain(load_line(r.facts)).c_str());
        std::string samples;
        for (const ModeResult& m : r.results) samples += ", " + m.mode + " " + std::to_string(m.samples.size());
        printf("  commit %s (tree modified: %s), built %s; flags %s\n  run %s; samples%s\n",
               plain(runs[i].commit).c_str(), plain(runs[i].tree_modified).c_str(), plain(runs[i].build_utc).c_str(),
               plain(runs[i].renderer_flags).c_str(), plain(runs[i].run_utc).c_str(), samples.c_str() + 1);
        for (const std::string& n : runs[i].not_used) printf("  not used: %s\n", plain(n).c_str());
    }
    printf("%-4s %14s %8s %14s %8s\n", "run", "cold median", "ratio", "warm median", "ratio");
    for (size_t i = 0; i < runs.size(); ++i) {
        printf("%-4zu", i + 1);
        for (const char* mode : modes) {
            std::string median, ratio;
            mode_cells(runs, i, mode, &median, &ratio);
            printf(" %14s %8s", median.c_str(), ratio.c_str());
        }
        printf("\n");
    }
    printf(
        "Each run's spread is its own: these ratios carry no interval, and load that differed between the runs\n"
        "moves them; compare two builds on one machine with --against.\n");
}

bool write_runs_markdown(FILE* file, const std::vector<TableRun>& runs) {
    fprintf(file,
            "## branchbench_repeat: %s edition, %zu saved runs\n\nTimes in %s; ratio: the run's median over "
            "the first run's.\n\n",
            plain(runs[0].saved.edition, true).c_str(), runs.size(), plain(runs[0].saved.unit, true).c_str());
    fputs("| run | file | machine | build | commit, run, samples | cold median | ratio | warm median | ratio |\n",
          file);
    fputs("|---:|---|---|---|---|---:|---:|---:|---:|\n", file);
    for (size_t i = 0; i < runs.size(); ++i) {
        const TableRun& run = runs[i];
        std::string made = run.commit + " (tree modified: " + run.tree_modified + "), run " + run.run_utc + "; samples";
        for (size_t m = 0; m < run.saved.results.size(); ++m) {
            const ModeResult& mode = run.saved.results[m];
            made += (m ? ", " : " ") + mode.mode + " " + std::to_string(mode.samples.size());
        }
        fprintf(file, "| %zu | %s | %s | %s | %s |", i + 1, plain(run.path, true).c_str(),
                machine_of(run.saved, true).c_str(), build_of(run.saved, true).c_str(), plain(made, true).c_str());
        for (const char* mode : modes) {
            std::string median, ratio;
            mode_cells(runs, i, mode, &median, &ratio);
            fprintf(file, " %s | %s |", median.c_str(), ratio.c_str());
        }
        fputs("\n", file);
    }
    return ferror(file) == 0;
}

Report runs_plot_report(const std::vector<TableRun>& runs) {
    Report plot = runs[0].saved;
    plot.results.clear();
    for (size_t i = 0; i < runs.size(); ++i) {
        for (const ModeResult& m : runs[i].saved.results) {
            plot.results.push_back(m);
            plot.results.back().mode = "run " + std::to_string(i + 1) + " " + m.mode;
        }
    }
    return plot;
}

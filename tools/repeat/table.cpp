/*
 * Loads saved result files into table rows and writes those rows as one JSON file, setting each
 * mode's median against the first run's. Reading stops at the first file that cannot serve, with
 * the reason on standard error. The order of the paths matters: the first run supplies the edition
 * and unit of the output and is the base of every ratio.
 */
#include "tools/repeat/table.h"

#include <math.h>

#include <utility>

#include "tools/repeat/json_reader.h"
#include "tools/repeat/results_json.h"
#include "tools/common/text_escape.h"

bool read_table(const std::vector<std::string>& paths, const std::string& edition, const std::string& unit,
                std::vector<TableRun>* runs) {
    for (const std::string& path : paths) {
        SavedResults file;
        std::string error;
        bool read = read_saved_results(path.c_str(), edition, &file, &error);
        // Checked only after a successful read, so a read failure keeps its own reason. Both kinds
        // of failure then share the message below.
        if (read && file.report.unit != unit) {
            error = unit_mismatch(file.report.unit, unit, edition);
            read = false;
        }
        if (!read) {
            fprintf(stderr, "branchbench_repeat: the saved results %s %s\n", terminal_text(path).c_str(),
                    terminal_text(error).c_str());
            // Runs read before the failing file stay in *runs, so a caller must go by the return
            // value and not by whether the list is empty.
            return false;
        }
        TableRun run;
        run.path = path;
        run.kind = file.kind;
        run.schema = file.schema;
        run.saved = std::move(file.report);
        run.not_used = std::move(file.not_used);
        // Pairs each fact's key with the field of run that receives it. The lookup goes through
        // run.saved, because the report has already been moved out of file.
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

// Needs at least one run, as runs[0] is read without a check. Separators are written before every
// element but the first, so empty lists still give valid JSON.
bool write_table_json(FILE* file, const std::vector<TableRun>& runs) {
    write_json_head(file, ResultsKind::table, runs[0].saved.edition, runs[0].saved.unit);
    fputs("  \"runs\": [", file);
    for (size_t i = 0; i < runs.size(); ++i) {
        const TableRun& run = runs[i];
        fprintf(file, "%s\n    {\n      \"path\": %s,\n      \"file_kind\": \"%s\",\n      \"file_schema\": %d,\n",
                i ? "," : "", json_quoted(run.path).c_str(), results_kind_word(run.kind), run.schema);
        fputs("      \"facts\": {", file);
        const std::vector<std::string> facts = fact_members(run.saved.facts, "        ");
        for (size_t f = 0; f < facts.size(); ++f) fprintf(file, "%s\n%s", f ? "," : "", facts[f].c_str());
        fputs("\n      },\n      \"not_used\": [", file);
        for (size_t n = 0; n < run.not_used.size(); ++n)
            fprintf(file, "%s%s", n ? ", " : "", json_quoted(run.not_used[n]).c_str());
        fputs("],\n      \"modes\": [", file);
        for (size_t m = 0; m < run.saved.results.size(); ++m) {
            const ModeResult& mode = run.saved.results[m];
            // Modes are matched by name, not position, since runs may hold different modes. It
            // stays null when the first run lacks this one.
            const ModeResult* first = nullptr;
            for (const ModeResult& f : runs[0].saved.results) {
                if (f.mode == mode.mode) first = &f;
            }
            fprintf(file, "%s\n        {\n          \"mode\": %s,\n          \"runs\": %zu,\n", m ? "," : "",
                    json_quoted(mode.mode).c_str(), mode.samples.size());
            write_json_number(file, "          ", "median", mode.stats.median, "not a finite number");
            // The comparison is false for a median of 0 and for NaN, so neither becomes a divisor.
            // With medians of 3 here and 2 in the first run the ratio is 1.5; otherwise null is
            // written with a note saying which case it was.
            const bool ratio = first != nullptr && first->stats.median > 0.0;
            const double value = ratio ? mode.stats.median / first->stats.median : NAN;
            const std::string note = first == nullptr ? "the first run has no " + mode.mode + " runs"
                                                      : "the first run's median is 0 or no number";
            if (ratio) {
                fprintf(file, "          \"ratio\": %s\n        }", json_number_text(value).c_str());
            } else {
                fprintf(file, "          \"ratio\": null,\n          \"ratio_note\": %s\n        }",
                        json_quoted(note).c_str());
            }
        }
        fputs("\n      ]\n    }", file);
    }
    fputs("\n  ]\n}\n", file);
    // The stream's error indicator stays set once a write fails, so this one test covers the
    // unchecked writes above.
    return ferror(file) == 0;
}

#include "tools/repeat/table.h"

#include <utility>

#include "tools/repeat/results_json.h"
#include "tools/common/text_escape.h"

bool read_table(const std::vector<std::string>& paths, const std::string& edition, const std::string& unit,
                std::vector<TableRun>* runs) {
    for (const std::string& path : paths) {
        SavedResults file;
        std::string error;
        bool read = read_saved_results(path.c_str(), edition, &file, &error);
        if (read && file.report.unit != unit) {
            error = unit_mismatch(file.report.unit, unit, edition);
            read = false;
        }
        if (!read) {
            fprintf(stderr, "branchbench_repeat: the saved results %s %s\n", terminal_text(path).c_str(),
                    terminal_text(error).c_str());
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

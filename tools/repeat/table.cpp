#include "tools/repeat/table.h"

#include "tools/repeat/results_json.h"
#include "tools/common/text_escape.h"

bool read_table(const std::vector<std::string>& paths, const std::string& edition, std::vector<TableRun>* runs) {
    for (const std::string& path : paths) {
        TableRun run;
        run.path = path;
        std::string error;
        if (!read_results(path.c_str(), edition, &run.saved, &error)) {
            fprintf(stderr, "branchbench_repeat: the saved results %s %s\n", terminal_text(path).c_str(),
                    terminal_text(error).c_str());
            return false;
        }
        runs->push_back(run);
    }
    return true;
}

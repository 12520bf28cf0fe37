#pragma once

// Several saved runs side by side, as a team compares its machines: one row
// per run (machine, build, median per mode, ratio to the first run's).

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/repeat/results.h"
#include "tools/repeat/results_json.h"

// A saved run as the table shows it: the file's facts and samples (each
// mode's sample count is its samples' size), and, taken from the facts,
// the build and date a writer shows ("not recorded" when the file has none).
struct TableRun {
    std::string path;
    ResultsKind kind;  // a run's, a comparison's or a rounds file
    int schema;
    Report saved;
    std::vector<std::string> not_used;  // what of the file the table cannot use, in words
    std::string commit, tree_modified, renderer_flags, build_utc, run_utc;
};

// Reads every file for edition, whose times are in unit; false, having said
// which file and why, when one cannot serve (one of another unit too, so
// that a table never mixes units).
bool read_table(const std::vector<std::string>& paths, const std::string& edition, const std::string& unit,
                std::vector<TableRun>* runs);

// Writes the saved runs side by side as a results file, the table's;
// returns whether every write went through. Their rows and the other
// formats are in report/.
bool write_table_json(FILE* file, const std::vector<TableRun>& runs);

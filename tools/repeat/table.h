#pragma once

// Several saved runs side by side, as a team compares its machines: one row
// per run (machine, build, median per mode, ratio to the first run's).

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/repeat/report/svg.h"
#include "tools/repeat/results.h"

struct TableRun {
    std::string path;
    Report saved;
};

// Reads every file for edition; false, having said which file and why, when
// one cannot serve.
bool read_table(const std::vector<std::string>& paths, const std::string& edition, std::vector<TableRun>* runs);

void print_runs_table(const std::vector<TableRun>& runs);
bool write_runs_markdown(FILE* file, const std::vector<TableRun>& runs);
// The runs' samples for the plot: a row per run and mode, grouped by mode.
TimesPlot runs_plot_report(const std::vector<TableRun>& runs);

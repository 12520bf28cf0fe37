#pragma once

// The plot's model of every way the tool works, built from the same results
// as the rows (rows.cpp calls these) and with the same words (words.h).

#include <vector>

#include "tools/repeat/report/plot.h"
#include "tools/repeat/results.h"
#include "tools/repeat/rounds.h"
#include "tools/repeat/table.h"

// A run's times, with the saved run's when compared.
TimesPlot run_times_plot(const Report& report);
// A run compared with a saved run: its times and the ratios of medians.
ComparisonPlot run_comparison_plot(const Report& report);
// Two builds in rounds: each round's times and ratios.
ComparisonPlot rounds_plot(const RoundPlan& plan, const RoundsReport& report);
// Saved runs side by side: a row per run and mode, grouped by mode, each
// captioned with its run's machine and build.
TimesPlot table_plot(const std::vector<TableRun>& runs);

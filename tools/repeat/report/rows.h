#pragma once

// What every report format shows, worked out once: the statistics table's
// rows, the comparison's rows with their one verdict wording, and the facts
// beside the saved run's. The formats (text, Markdown, SVG, CSV) only lay
// these out.

#include <string>
#include <vector>

#include "tools/repeat/results.h"

// The statistics table's value columns, in order.
constexpr const char* statistics_columns[] = {"min", "median", "mean", "stddev", "mad", "max"};
constexpr int statistics_column_count = 6;

struct StatisticsRow {
    std::string mode;
    size_t runs;
    std::string values[statistics_column_count];  // as statistics_columns; "-" for none
};

// One compared mode; ratio and interval are "-" when there is none.
struct ComparisonRow {
    std::string mode;
    std::string ratio;     // "1.0234"
    std::string interval;  // "0.9876 to 1.0456"
    std::string verdict;   // what the comparison says, in words
};

// A fact of this run beside the saved run's.
struct FactRow {
    const char* label;
    std::string now;
    std::string saved;  // "(not recorded)" when the saved run lacks it
    bool differs;       // the saved run's differs (the run's start time never does)
};

// A verdict in the words every report uses: "slower, beyond +-P %",
// "within +-P %", and for inconclusive that more of what was repeated
// (rounds, runs) is needed.
std::string verdict_text(Verdict verdict, double noise_percent, const char* repeated);

// A time in the report's unit as the tables show it; "-" for none.
std::string time_text(const Report& report, double value);

// The text of the fact of key in facts; "?" when there is none.
std::string fact_text(const std::vector<Fact>& facts, const char* key);

std::vector<StatisticsRow> statistics_rows(const Report& report);
std::vector<ComparisonRow> comparison_rows(const Report& report);
std::vector<FactRow> fact_rows(const Report& report);

#pragma once

// What every report format shows, worked out once, for every way the tool
// works: a run, a run compared with a saved one (--compare), two builds in
// interleaved rounds (--against) and saved runs side by side (--table). The
// rows hold text as it came, from files and other processes too; the
// formats (text, Markdown, CSV and the SVG plot) only lay them out, and
// each escapes every text it lays out. Every number and fact is put into
// words by words.h, and the plot's model (plot_model.h) is built here too,
// from the same results: results -> words -> rows and plot -> formats.
// The folder: words (every number and fact as text), plot (the plot's
// records) and plot_model (them built), rows (this file), and the formats:
// text, markdown, csv, and svg with svg_page (the page and its text). Each
// format's output of each kind is approved whole in
// tests/tools/repeat/report/approved/.

#include <functional>
#include <string>
#include <vector>

#include "tools/repeat/report/plot.h"
#include "tools/repeat/report/words.h"
#include "tools/repeat/results.h"
#include "tools/repeat/rounds.h"
#include "tools/repeat/table.h"

// The statistics table's value columns, in order.
constexpr const char* statistics_columns[] = {"min", "median", "mean", "stddev", "mad", "max"};
constexpr int statistics_column_count = 6;

struct StatisticsRow {
    std::string mode;
    size_t runs;
    std::string values[statistics_column_count];  // as statistics_columns; "-" for none
};

// One compared mode: this run over the saved one, or this build over the
// other; ratio and interval are "-" when there is none.
struct ComparisonRow {
    std::string mode;
    std::string ratio;     // "1.0234"
    std::string interval;  // "0.9876 to 1.0456"
    std::string verdict;   // what the comparison says, in words
    // The same split for a line that leads with its verdict: the word
    // ("slower", "faster", "within", "inconclusive", or "no verdict" and
    // "no ratio" when none can be called) and what follows it.
    std::string word;
    std::string detail;
    // Each side's median and their ratio as a change: "median this build
    // 30.00 ms, other build 15.00 ms: 100.0 % slower".
    std::string medians;
    // What spoiled the mode's drawings, for rounds: "lost the processor:
    // 3 of 122 runs (2.5 %); 2 rounds run again"; empty otherwise.
    std::string spoiled;
};

// A fact of this run beside the saved run's (or the other build's).
struct FactRow {
    std::string label;
    std::string now;
    std::string saved;  // "(not recorded)" or "(not told)" when the other lacks it
    bool differs;       // the other's differs (the run's start time never does)
};

// A line under its label: a run's load under whose it is ("this run",
// "saved run", "rounds"), a program or file under what it is ("this
// build", "saved run").
struct LabelledLine {
    std::string label;
    std::string text;
};

// One saved run of --table: where it came from and what ran it.
struct TableRunRow {
    std::string path;
    std::string machine;  // machine_text
    std::string build;    // build_text
    std::string own;      // the parts of its machine and build that not every run shares; empty for none
    std::string run_utc, build_utc;
    std::string load;
    std::string kind;                   // of the file: "run", "comparison", "rounds"
    std::vector<std::string> not_used;  // what of the file the table cannot use, in words
};

// One run's median of one mode in --table; the rows are grouped by mode.
struct TableModeRow {
    std::string mode;
    size_t run;  // from 1
    size_t runs;
    std::string median;
    std::string readable;  // the median as readable_time words it
    std::string ratio;     // to the first run's median; "-" when there is none
    std::string of;        // what the median is of, when not of draws: least_draw_words
};

// Cells for CSV, as they are: the writer quotes what needs quoting.
struct CsvTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    // A run's rows are its samples (ReportRows::samples): made one at a
    // time as they are written, since two modes of 1,000,000 samples held
    // as text would take hundreds of megabytes.
    bool from_samples = false;
};

enum class ReportKind { run, compared, rounds, table };

struct ReportRows {
    ReportKind kind;
    std::string title;                // "hires edition, figure verified"
    std::vector<std::string> header;  // the run's settings and unit, a sentence each
    // Where the results came from: this build's and the other build's
    // program, the saved run's file ("this build", path).
    std::vector<LabelledLine> sources;
    // The facts; beside the other's when compared.
    std::vector<FactRow> facts;
    std::string now_column, saved_column;  // "this run", "saved run"; the second empty alone
    // The machine and the build in one line each, under whose they are
    // ("this run", "saved run"; "this build", "other build").
    std::vector<LabelledLine> machines, builds;
    std::vector<LabelledLine> loads;
    std::vector<StatisticsRow> statistics;
    std::string unit;
    std::vector<std::string> warnings;
    // The comparison: which is divided by which, what the interval is, and
    // what it does not cover.
    std::string ratio_of;  // "this run / saved run"
    std::vector<std::string> comparison_notes;
    std::vector<ComparisonRow> comparisons;
    std::string took;  // how long the comparison took, for rounds: "the comparison took 12.6 s"
    // --table.
    std::vector<TableRunRow> runs;
    std::string common;  // the parts of the machine and build every run shares, in one line
    std::vector<TableModeRow> table;
    std::vector<std::string> table_notes;
    CsvTable csv;
    // A run's samples, which its CSV rows are made from as they are written.
    Report samples;
    // What the SVG plot draws: times, or a comparison (times and ratios).
    bool plot_compares = false;
    TimesPlot plot_times;
    ComparisonPlot plot_comparison;
};

std::vector<StatisticsRow> statistics_rows(const Report& report);
std::vector<ComparisonRow> comparison_rows(const Report& report);
std::vector<FactRow> fact_rows(const Report& report);

// Each CSV row of rows in order, to each (the samples' made as they go).
void for_each_csv_row(const ReportRows& rows, const std::function<void(const std::vector<std::string>&)>& each);

// The rows of a run (compared with a saved run when report.baseline_path
// is set), of rounds against another build, and of saved runs side by side.
ReportRows run_rows(const Report& report);
ReportRows rounds_rows(const RoundPlan& plan, const RoundsReport& report);
ReportRows table_rows(const std::vector<TableRun>& runs);

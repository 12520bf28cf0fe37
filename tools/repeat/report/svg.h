#pragma once

// The repeat tool's plots as SVG. A plot of times draws each run's mode as a
// row on one time axis, the rows grouped by mode and coloured by run: every
// sample a point, or, for many samples, their density with a box of
// quantiles. A comparison adds its ratios on an axis of their own: each
// round's ratio (for two builds in rounds), the median ratio, its interval,
// the band of noise and the verdict. Every time, label and tick is given in
// one unit, chosen from the times; an axis that does not start at zero is
// marked as cut. Text from files and other processes is escaped for XML.

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/repeat/results.h"
#include "tools/repeat/rounds.h"
#include "tools/repeat/statistics.h"
#include "tools/repeat/table.h"

struct AxisTick {
    double value;       // in the report's unit
    std::string label;  // in the axis's unit, a round number
};

struct AxisTicks {
    const char* unit;  // "ms" or "µs"
    std::vector<AxisTick> ticks;
};

// Round ticks (steps of 1, 2 or 5 times a power of ten) from lowest to
// highest, given in a unit of unit_seconds seconds; labelled in
// milliseconds, or in microseconds when highest is below a millisecond.
AxisTicks round_ticks(double lowest, double highest, double unit_seconds);

// Rows of more samples than this are drawn as their density and quantiles,
// so that a plot's size does not grow with the samples.
constexpr size_t plot_point_limit = 500;

// One row of times: one run's mode.
struct PlotRow {
    std::string name;            // the row's name in the file (data-row): "cold", "saved warm", "run 2 cold"
    std::string label;           // beside the row
    std::string caption;         // a line above the row (its run's machine and build), or empty
    std::vector<double> values;  // in the plot's unit
    int colour;                  // its run's place in the palette
};

// The rows of one mode, under a heading.
struct PlotGroup {
    std::string heading;
    std::vector<PlotRow> rows;
};

// What a colour stands for.
struct PlotKey {
    int colour;
    std::string text;
};

struct TimesPlot {
    std::string title;               // the unit is added to it
    std::string unit;                // of the values: "s" or "ms"
    std::string value_name;          // what one value is: "time of one drawing"
    std::vector<std::string> lines;  // under the title: the machine, the builds, the files
    std::vector<PlotKey> legend;
    std::vector<PlotGroup> groups;
};

// One mode of a comparison. The ratio is this over the other.
struct RatioRow {
    std::string mode;
    std::vector<double> ratios;  // each round's (two builds in rounds); empty for a saved-file comparison
    double ratio;                // the median ratio, or the ratio of medians; NaN for none
    Interval interval;           // its 95 % interval; NaN bounds for none
    Verdict verdict;             // of the interval; only with one
    std::string verdict_text;    // in the words every report uses
};

struct ComparisonPlot {
    TimesPlot times;         // the times compared
    std::string ratio_name;  // what is divided by what
    double band_percent;     // the band of noise, 1 ± band_percent / 100
    std::vector<RatioRow> modes;
};

// A run's machine and build in one line, as a row of several runs names
// them: processor, system, compiler, flags, commit (when known), start.
std::string run_caption(const std::vector<Fact>& facts);

// A run's times, with the saved run's when compared.
TimesPlot times_plot_of(const Report& report);
// A run compared with a saved run: its times and the ratios of medians.
ComparisonPlot comparison_plot_of(const Report& report);
// Two builds in rounds: each round's times and ratios.
ComparisonPlot comparison_plot_of(const RoundPlan& plan, const RoundsReport& report);
// Saved runs side by side: a row per run and mode, grouped by mode.
TimesPlot runs_plot_report(const std::vector<TableRun>& runs);

// Each returns whether every write went through. A Report with
// comparisons is drawn as a comparison.
bool write_svg_plot(FILE* file, const TimesPlot& plot);
bool write_svg_plot(FILE* file, const ComparisonPlot& plot);
bool write_svg_plot(FILE* file, const Report& report);

#pragma once

// The repeat tool's plots as SVG, drawn from the plot's model (plot.h) and
// nothing else. A plot of times draws each run's mode as a row on one time
// axis, the rows grouped by mode and coloured by run: every sample a point,
// or, for many samples, their density with a box of quantiles. A comparison
// adds its ratios on an axis of their own: each round's ratio (for two
// builds in rounds), the median ratio, its interval, the band of noise and
// the verdict. Every time, label and tick is given in
// one unit, chosen from the times; an axis that does not start at zero is
// marked as cut. Text from files and other processes is escaped for XML.

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/repeat/report/plot.h"
#include "tools/repeat/report/rows.h"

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

// Each returns whether every write went through.
bool write_svg_plot(FILE* file, const TimesPlot& plot);
bool write_svg_plot(FILE* file, const ComparisonPlot& plot);
// The plot the rows carry: their times, or their comparison.
bool write_rows_plot(FILE* file, const ReportRows& rows);

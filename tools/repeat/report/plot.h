#pragma once

// What a plot shows, as plain records: built beside the rows from the same
// results and with the same words (plot_model.h), drawn by svg.h. A plot of
// times has a row per run's mode, grouped by mode and coloured by run; a
// comparison adds each mode's ratios, its interval, the band of noise and
// the verdict. Text here is as it came; the drawing escapes it.

#include <string>
#include <vector>

#include "tools/repeat/statistics.h"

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
    std::string verdict;         // the verdict's word, or "none" when no interval calls one
    std::string caption;         // its verdict, ratio and interval in the words every report uses
};

struct ComparisonPlot {
    TimesPlot times;         // the times compared
    std::string ratio_name;  // what is divided by what
    double band_percent;     // the band of noise, 1 ± band_percent / 100
    std::vector<RatioRow> modes;
};

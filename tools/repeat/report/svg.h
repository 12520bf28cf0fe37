#pragma once

// The repeat tool's samples as an SVG strip plot: a point per sample on one
// time axis, a row per mode (and per saved mode), each median marked.

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/repeat/results.h"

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

// Returns whether every write went through.
bool write_svg_plot(FILE* file, const Report& report);

#pragma once

// The timed workloads of the benchmarks and drivers: one call draws a whole
// figure from its start pose, exactly what an edition times.

#include <stddef.h>

struct Workload {
    const char* name;         // "console", "gui"
    double cell_writes;       // per figure
    void (*prepare)();        // once, outside any timing: grids are allocated here
    void (*draw)();           // the renderer the editions link
    void (*draw_baseline)();  // the same figure, written the obvious way
};

// The workloads this build has (the windowed one when its renderer is built).
extern const Workload workloads[];
extern const size_t workload_count;

// By name; null when this build does not have it.
const Workload* find_workload(const char* name);

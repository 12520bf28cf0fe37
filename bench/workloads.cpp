// The workloads the benchmark drivers draw, each with its cell writes per
// figure taken from figure/known_totals.h.

#include "bench/workloads.h"

#include <string.h>

#include "bench/baseline_figure.h"
#include "figure/figure.h"
#include "figure/known_totals.h"
#ifdef BB_HAVE_GUI_FIGURE
#include "editions/gui/renderer.h"
#endif

namespace {

void prepare_console() {}
void draw_console() { grow_branch(figure_start_point, figure_start_vector); }
void draw_console_baseline() { baseline::grow_branch(figure_start_point, figure_start_vector); }

#ifdef BB_HAVE_GUI_FIGURE
// The edition's grid lives in the program heap, created as its run sequence does.
void prepare_gui() {
    if (gui::figure_grid.slot == nullptr) {
        gui::memory_state.program_heap = HeapCreate(0, 4096, 0);
        gui::figure_grid_create();
    }
    if (baseline::gui_grid.cells == nullptr) baseline::gui_grid_create();
}
void draw_gui() { gui::grow_branch(gui::grid_start_point, gui::grid_start_vector); }
void draw_gui_baseline() { baseline::gui_grow_branch(gui::grid_start_point, gui::grid_start_vector); }
#endif

}  // namespace

const Workload workloads[] = {
    {"console", total_of(console_figure_totals.writes), prepare_console, draw_console, draw_console_baseline},
#ifdef BB_HAVE_GUI_FIGURE
    {"gui", total_of(gui_figure_totals.writes), prepare_gui, draw_gui, draw_gui_baseline},
#endif
};
const size_t workload_count = sizeof workloads / sizeof workloads[0];

const Workload* find_workload(const char* name) {
    for (const Workload& workload : workloads) {
        if (strcmp(workload.name, name) == 0) return &workload;
    }
    return nullptr;
}

// branchbench_gui: draws the figure without a console, timed with the tick
// count, then opens a console, prints the elapsed milliseconds and waits for
// Enter. Every run ends with status 0.

#include "editions/gui/console.h"
#include "editions/gui/memory.h"
#include "editions/gui/renderer.h"

namespace {

Vec2f start_point;
Vec2f start_vector;
DWORD run_ticks;

}  // namespace

int main() {
    using namespace gui;
    start_point = {};
    start_vector = {};
    run_ticks = 0;

    program_heap = HeapCreate(0, 4096, 0);
    scratch_init();
    figure_grid_create();

    // Without the program heap there is no grid: nothing is drawn and the line
    // is left empty rather than written through a null grid.
    const bool drawing = figure_grid.slot != nullptr;
    if (drawing) {
        run_ticks = GetTickCount();
        start_point = grid_start_point;
        start_vector = grid_start_vector;
        grow_branch(start_point, start_vector);
        run_ticks = GetTickCount() - run_ticks;
    }

    open_console();

    int32_t saved = scratch_text.position;
    if (drawing) {
        format_int64(static_cast<int32_t>(run_ticks), saved);
        // Only now: producing the text may have moved the block.
        print_line(scratch_text.base ? scratch_text.base + saved : nullptr);
    } else if (program_heap != nullptr) {
        print_line("");
    } else {
        console_write("\r\n", 2);
    }
    scratch_text.position = saved;

    saved = scratch_text.position;
    input_line(saved);
    scratch_text.position = saved;

    end_procedure();
    if (program_heap != nullptr) HeapDestroy(program_heap);
    ExitProcess(0);
}

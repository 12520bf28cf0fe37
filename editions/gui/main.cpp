// branchbench_gui: draws the figure without a console, timed with the tick
// count, then opens a console, prints the elapsed milliseconds and waits for
// Enter. Every run ends with status 0.

#include "editions/gui/console.h"
#include "editions/gui/memory.h"
#include "editions/gui/timed_drawing.h"

namespace {

gui::RunState run;

}  // namespace

int main() {
    using namespace gui;
    run = RunState{};

    memory_state.program_heap = HeapCreate(0, 4096, 0);
    scratch_init();
    figure_grid_create();

    // Without the program heap there is no grid: nothing is drawn and the line
    // is left empty rather than written through a null grid.
    const bool drawing = figure_grid.slot != nullptr;
    if (drawing) timed_drawing(&run);

    open_console();

    int32_t saved = memory_state.scratch_text.position;
    if (drawing) {
        format_int64(static_cast<int32_t>(run.run_ticks), saved);
        // Only now: producing the text may have moved the block.
        print_line(memory_state.scratch_text.base ? memory_state.scratch_text.base + saved : nullptr);
    } else if (memory_state.program_heap != nullptr) {
        print_line("");
    } else {
        console_write("\r\n", 2);
    }
    memory_state.scratch_text.position = saved;

    saved = memory_state.scratch_text.position;
    input_line(saved);
    memory_state.scratch_text.position = saved;

    end_procedure();
    if (memory_state.program_heap != nullptr) HeapDestroy(memory_state.program_heap);
    ExitProcess(0);
}

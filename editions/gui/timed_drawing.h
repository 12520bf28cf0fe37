#pragma once

// The windowed edition's timed interval, the one place it is written: the
// edition's run and branchbench_repeat both time the drawing through it.

#include "editions/gui/renderer.h"

namespace gui {

// The run sequence's own variables.
struct RunState {
    Vec2f start_point;  // the pose the drawing starts from, set just before it
    Vec2f start_vector;
    DWORD run_ticks;  // the tick count at the start, then the elapsed ticks
};

// Reads the tick count into run_ticks, sets the start pose, draws the figure
// once into figure_grid and leaves the elapsed ticks (modulo 2^32) in
// run_ticks, which it also returns. The grid must exist.
DWORD timed_drawing(RunState* run);

}  // namespace gui

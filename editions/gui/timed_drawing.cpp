#include "editions/gui/timed_drawing.h"

namespace gui {

DWORD timed_drawing(RunState* run) {
    // Only the start pose and the drawing lie between the two readings.
    run->run_ticks = GetTickCount();
    run->start_point = grid_start_point;
    run->start_vector = grid_start_vector;
    grow_branch(run->start_point, run->start_vector);
    run->run_ticks = GetTickCount() - run->run_ticks;
    return run->run_ticks;
}

}  // namespace gui

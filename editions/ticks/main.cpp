// branchbench_ticks: times one drawing of the figure with the millisecond
// tick count and prints the milliseconds it took.

#include "console_runtime/console_runtime.h"
#include "editions/ticks/ticks.h"
#include "figure/figure.h"

int main() {
    runtime_start();

    // Only the start pose and the drawing lie between the two readings.
    uint32_t t0 = GetTickCount();
    Vec2f origin = figure_start_point;
    Vec2f vector = figure_start_vector;
    grow_branch(origin, vector);
    uint32_t t1 = GetTickCount();

    print_unsigned_line(tick_difference(t0, t1));
    wait_for_key();
    runtime_end(0);
}

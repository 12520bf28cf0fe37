// branchbench_hires: times one drawing of the figure with the performance
// counter and prints the seconds it took.

#include "console_runtime/console_runtime.h"
#include "editions/hires/clock.h"
#include "figure/figure.h"

int main() {
    runtime_start();
    clock_init();

    // Only the start pose and the drawing lie between the two readings.
    double t0 = clock_seconds();
    Vec2f origin = figure_start_point;
    Vec2f vector = figure_start_vector;
    grow_branch(origin, vector);
    double t1 = clock_seconds();

    print_real_line(t1 - t0);
    wait_for_key();
    runtime_end(0);
}

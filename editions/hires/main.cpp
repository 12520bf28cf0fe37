// branchbench_hires: times one drawing of the figure with the performance
// counter and prints the seconds it took.

#include "console_runtime/console_runtime.h"
#include "editions/hires/clock.h"
#include "editions/hires/timed_drawing.h"

int main() {
    runtime_start();
    clock_init();
    print_real_line(hires_timed_drawing());
    wait_for_key();
    runtime_end(0);
}

// branchbench_ticks: times one drawing of the figure with the millisecond
// tick count and prints the milliseconds it took.

#include "console_runtime/console_runtime.h"
#include "editions/ticks/timed_drawing.h"

int main() {
    runtime_start();
    print_unsigned_line(ticks_timed_drawing());
    wait_for_key();
    runtime_end(0);
}

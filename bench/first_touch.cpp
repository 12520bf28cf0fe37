// bb_first_touch: draws the console figure twice and prints, for each
// drawing, the elapsed time and the minor page faults. The first drawing
// meets the static surface's pages untouched, as an edition's one timed
// drawing does; the second finds them resident. Run it several times and
// compare medians.

#include <stdio.h>
#include <sys/resource.h>
#include <time.h>

#include "figure/figure.h"

namespace {

double now_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

long minor_faults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}  // namespace

int main() {
    double seconds[2];
    long faults[2];
    for (int drawing = 0; drawing < 2; ++drawing) {
        const long faults_before = minor_faults();
        const double start = now_seconds();
        grow_branch(figure_start_point, figure_start_vector);
        seconds[drawing] = now_seconds() - start;
        faults[drawing] = minor_faults() - faults_before;
    }
    printf("first %.3f ms %ld minor faults; second %.3f ms %ld minor faults; first touch %.3f ms\n", 1e3 * seconds[0],
           faults[0], 1e3 * seconds[1], faults[1], 1e3 * (seconds[0] - seconds[1]));
    return 0;
}

// bb_draw_once WORKLOAD [baseline]: draws one figure and exits, for
// instruction counts (callgrind with collection toggled on the renderer's
// grow_branch) and for process-level measurements.

#include <stdio.h>
#include <string.h>

#include "bench/workloads.h"

int main(int argc, char** argv) {
    const Workload* workload = argc > 1 ? find_workload(argv[1]) : nullptr;
    const bool baseline = argc > 2 && strcmp(argv[2], "baseline") == 0;
    if (workload == nullptr || (argc > 2 && !baseline)) {
        fprintf(stderr, "usage: bb_draw_once WORKLOAD [baseline]; workloads:");
        for (size_t i = 0; i < workload_count; ++i) fprintf(stderr, " %s", workloads[i].name);
        fprintf(stderr, "\n");
        return 2;
    }
    workload->prepare();
    (baseline ? workload->draw_baseline : workload->draw)();
    return 0;
}

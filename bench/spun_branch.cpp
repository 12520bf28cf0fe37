// The drawing of the slowed repeat tool (branchbench_repeat_spun): a fixed
// spin, then the real drawing. The hires edition's interval is compiled for
// that tool with grow_branch renamed to this function, so the spin lies
// inside the timed interval and the tool's runs are slower by a known,
// steady amount of work.

#include "figure/figure.h"

#ifndef BB_SPIN_ITERATIONS
#error "the build passes BB_SPIN_ITERATIONS"
#endif

void spun_grow_branch(Vec2f origin, Vec2f v);

namespace {
// A store per step, so that no step of the spin is optimised away.
volatile unsigned spin_sink;
}  // namespace

void spun_grow_branch(Vec2f origin, Vec2f v) {
    for (unsigned i = 0; i < BB_SPIN_ITERATIONS; ++i) spin_sink = i;
    grow_branch(origin, v);
}

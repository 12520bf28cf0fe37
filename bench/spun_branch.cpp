// The drawing of the slowed repeat tools (branchbench_repeat_slowed_N): the
// real drawing, then a busy wait until the drawing and the wait together
// have lasted BB_SLOWED_SHARE times the drawing. The hires edition's
// interval is compiled for those tools with grow_branch renamed to this
// function, so the wait lies inside the timed interval and the tool's runs
// are slower by a fixed share of their own drawing, whatever the load does
// to the drawing's pace.

#include "editions/hires/clock.h"
#include "figure/figure.h"

#ifndef BB_SLOWED_SHARE
#error "the build passes BB_SLOWED_SHARE"
#endif

void spun_grow_branch(Vec2f origin, Vec2f v);

void spun_grow_branch(Vec2f origin, Vec2f v) {
    const double start = clock_seconds();
    grow_branch(origin, v);
    const double drawn = clock_seconds();
    const double until = start + (drawn - start) * BB_SLOWED_SHARE;
    while (clock_seconds() < until) {
    }
}

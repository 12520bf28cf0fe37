// The drawing of the work twins of the repeat tool (branchbench_repeat_work_N):
// the real drawing, then a second, smaller figure drawn by the same renderer
// into a scratch surface of its own (figure/figure.cpp compiled a second time
// with its names changed). The hires edition's interval is compiled for those
// tools with grow_branch renamed to this function, so the extra drawing lies
// inside the timed interval. It is real processor work: a drawing that loses
// the processor does not stretch it, as it stretched a busy wait, so the twin
// is slower only as a really slower build is.

#include "figure/figure.h"

#ifndef BB_WORK_SCALE
#error "the build passes BB_WORK_SCALE, the smaller figure's size as a share of the figure's"
#endif

// The scratch copy of the renderer (bench/CMakeLists.txt).
void twin_grow_branch(Vec2f origin, Vec2f v);
extern PixelSurface twin_scratch_surface;

void work_grow_branch(Vec2f origin, Vec2f v);

namespace {

// The scratch surface touched once at start, outside every interval, so
// that the cold runs' first touch of it costs nothing inside the interval.
struct TouchScratch {
    TouchScratch() {
        for (int32_t i = 0; i < surface_cells; i += 1024) twin_scratch_surface.cell[i] = 1;
    }
} touch_scratch;

}  // namespace

void work_grow_branch(Vec2f origin, Vec2f v) {
    grow_branch(origin, v);
    twin_grow_branch(origin, Vec2f{v.x * static_cast<float>(BB_WORK_SCALE), v.y * static_cast<float>(BB_WORK_SCALE)});
}

#pragma once

// The baselines: both figures written the obvious way, one function per
// operation, compiled -O2 -fno-math-errno (rounding inline, as a careful
// user builds it), to measure the real renderers against.
// Nothing but the benchmarks and their tests uses them.

#include <stdint.h>

#include "common/vec2f.h"

namespace baseline {

// The console figure. Cell (x, y) at index x * 768 + y, like figure_surface.
extern uint32_t surface[1024 * 768];

void grow_branch(Vec2f origin, Vec2f v);
void draw_segment(Vec2f p0, Vec2f p1);

// The windowed edition's figure: float cells at x * stride + y, in a block
// that gui_grid_create allocates (zeroed) once.
struct GuiGrid {
    float* cells;
    int32_t stride;
};

extern GuiGrid gui_grid;

void gui_grid_create();
void gui_grow_branch(Vec2f origin, Vec2f v);
void gui_draw_segment(Vec2f p0, Vec2f p1);

}  // namespace baseline

// The baselines of both figures, the rules written the obvious way: scalar
// arithmetic, lrintf for the roundings, one plain loop per segment. The
// benchmarks measure the renderers against them; baseline_test holds them to
// the renderers' cells.

#include "bench/baseline_figure.h"

#include <math.h>
#include <stdlib.h>

namespace baseline {

// Both figures come from the same recursion: a branch is added to its origin, that segment is
// rasterized, and its tip becomes the origin of three shorter branches, until a branch is too
// short to draw. The console half stores integer colours in a static array and keeps fractional
// positions along a segment. The gui half stores floats in a heap grid, so gui_grid_create must
// run before its first drawing, and it steps in whole cells. Indices are used as computed, so
// segments must stay within 1024 columns and 768 rows.
uint32_t surface[1024 * 768];

// Nearest integer, ties to even (the default rounding mode).
int32_t round_to_cell(float value) { return static_cast<int32_t>(lrintf(value)); }

void write_cell(float x, float y, uint32_t colour) {
    // Volatile keeps one store per visited cell, even where a later segment overwrites it, so
    // stores are neither merged nor dropped.
    volatile uint32_t* cells = surface;
    cells[round_to_cell(x) * 768 + round_to_cell(y)] = colour;
}

void draw_segment(Vec2f p0, Vec2f p1) {
    float dx = p1.x - p0.x;
    float dy = p1.y - p0.y;
    // Stepping along the longer axis keeps the slope within -1 to 1. A zero-length segment lands
    // here with a NaN slope, but its start equals its limit, so nothing is written.
    if (fabsf(dx) >= fabsf(dy)) {
        float slope = dy / dx;
        float x, y, limit;
        uint32_t colour;
        if (p1.x > p0.x) {
            x = p0.x, y = p0.y, limit = p1.x, colour = 0xA0AF20;
        } else {
            x = p1.x, y = p1.y, limit = p0.x, colour = 0x609F30;
        }
        // The limit is excluded. From (20, 10) to (10, 14) the walk starts at (10, 14) with slope
        // -0.4 and writes columns 10 to 19.
        while (x < limit) {
            write_cell(x, y, colour);
            y = y + slope;
            x = x + 1.0f;
        }
    } else {
        float slope = dx / dy;
        float x, y, limit;
        uint32_t colour;
        if (p1.y > p0.y) {
            x = p0.x, y = p0.y, limit = p1.y, colour = 0x50BB50;
        } else {
            x = p1.x, y = p1.y, limit = p0.y, colour = 0x40FF30;
        }
        while (y < limit) {
            write_cell(x, y, colour);
            x = x + slope;
            y = y + 1.0f;
        }
    }
}

void grow_branch(Vec2f origin, Vec2f v) {
    double s = static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y;
    // Written as a negation so that a NaN length also ends the recursion.
    if (!(s >= 0.017)) return;
    Vec2f end = {origin.x + v.x, origin.y + v.y};
    draw_segment(origin, end);
    Vec2f child;
    child.x = static_cast<float>(0.9 * v.x - 0.04 * v.y);
    child.y = static_cast<float>(0.9 * v.y + 0.04 * v.x);
    // Children overwrite cells drawn earlier, so the order of the three calls affects the final
    // colours.
    grow_branch(end, child);
    child.x = static_cast<float>(0.15 * v.x + 0.24 * v.y);
    child.y = static_cast<float>(0.15 * v.y - 0.24 * v.x);
    grow_branch(end, child);
    child.x = static_cast<float>(0.14 * v.x - 0.25 * v.y);
    child.y = static_cast<float>(0.14 * v.y + 0.25 * v.x);
    grow_branch(end, child);
}

GuiGrid gui_grid;

void gui_grid_create() {
    gui_grid.cells = static_cast<float*>(calloc(1024 * 768 + 1, sizeof(float)));
    gui_grid.stride = 768;
}

int32_t gui_nearest(float value) { return static_cast<int32_t>(lrintf(value)); }
int32_t gui_nearest(double value) { return static_cast<int32_t>(lrint(value)); }

void gui_write_cell(int32_t x, int32_t y, float value) {
    volatile float* cells = gui_grid.cells;
    cells[x * gui_grid.stride + y] = value;
}

void gui_draw_segment(Vec2f p0, Vec2f p1) {
    float dx = p1.x - p0.x;
    float dy = p1.y - p0.y;
    if (fabsf(dy) > fabsf(dx)) {
        float slope = dx / dy;
        int32_t x, y, end;
        float value;
        if (p0.y < p1.y) {
            // The values are the console colours as numbers, 5290832 being 0x50BB50; all are below
            // 2^24, hence exact in a float.
            y = gui_nearest(p0.y), x = gui_nearest(p0.x), end = gui_nearest(p1.y), value = 5290832.0f;
        } else {
            y = gui_nearest(p1.y), x = gui_nearest(p1.x), end = gui_nearest(p0.y), value = 4259632.0f;
        }
        while (y < end) {
            gui_write_cell(x, y, value);
            // Rounding back to a whole cell discards the fraction at each step: a slope of 0.4
            // never leaves its column, while 0.6 moves one column every row.
            x = gui_nearest(static_cast<double>(x) + slope);
            y = y + 1;
        }
    } else {
        float slope = dy / dx;
        int32_t x, y, end;
        float value;
        if (p0.x < p1.x) {
            // Both ends are rounded before the walk, so 40.5 to 43.5 covers columns 40 to 43.
            x = gui_nearest(p0.x), y = gui_nearest(p0.y), end = gui_nearest(p1.x), value = 10530592.0f;
        } else {
            x = gui_nearest(p1.x), y = gui_nearest(p1.y), end = gui_nearest(p0.x), value = 6332208.0f;
        }
        while (x < end) {
            gui_write_cell(x, y, value);
            y = gui_nearest(static_cast<double>(y) + slope);
            x = x + 1;
        }
    }
}

// Single-precision coefficients; products and sums in double.
void gui_grow_branch(Vec2f origin, Vec2f v) {
    double s = static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y;
    // The widened 0.017f is not the double 0.017, so the cutoff differs slightly from
    // grow_branch's.
    if (!(s >= static_cast<double>(0.017f))) return;
    Vec2f end = {origin.x + v.x, origin.y + v.y};
    gui_draw_segment(origin, end);
    Vec2f child;
    child.x = static_cast<float>(static_cast<double>(0.9f) * v.x - static_cast<double>(0.04f) * v.y);
    child.y = static_cast<float>(static_cast<double>(0.9f) * v.y + static_cast<double>(0.04f) * v.x);
    gui_grow_branch(end, child);
    child.x = static_cast<float>(static_cast<double>(0.15f) * v.x + static_cast<double>(0.24f) * v.y);
    child.y = static_cast<float>(static_cast<double>(0.15f) * v.y - static_cast<double>(0.24f) * v.x);
    gui_grow_branch(end, child);
    child.x = static_cast<float>(static_cast<double>(0.14f) * v.x - static_cast<double>(0.25f) * v.y);
    child.y = static_cast<float>(static_cast<double>(0.14f) * v.y + static_cast<double>(0.25f) * v.x);
    gui_grow_branch(end, child);
}

}  // namespace baseline

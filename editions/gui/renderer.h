#pragma once

// The windowed edition's figure: the branch generator with single-precision
// coefficients and an integer-stepping rasterizer that stores colour numbers
// as single-precision values into figure_grid. Its rule, written plainly:
// tests/literal/gui_literal.cpp.

#include <stdint.h>

#include "common/vec2f.h"
#include "editions/gui/memory.h"

namespace gui {

constexpr int32_t grid_columns = 1024;
constexpr int32_t grid_rows = 768;
constexpr int32_t grid_cells = grid_columns * grid_rows;
constexpr int32_t grid_element_size = 4;
constexpr int32_t grid_type_code = 9;

// The edition's one grid: element (x, y) at x * strides[0] + y after
// figure_grid_create. Nothing reads it in a run.
extern ArrayDescriptor figure_grid;

// Stores the sizes 1024 and 768 and creates the zeroed grid in the program
// heap; element 0, or null (and no grid) when the block cannot be had.
float* figure_grid_create();

// The kinds of segment, numbered as the console figure numbers its own.
enum GridSegment { grid_x_forward, grid_x_reverse, grid_y_forward, grid_y_reverse };

// The value each kind of segment stores: its colour number, exact as a float.
constexpr float grid_value[4] = {10530592.0f, 6332208.0f, 5290832.0f, 4259632.0f};

constexpr Vec2f grid_start_point = {40.0f, 500.0f};
constexpr Vec2f grid_start_vector = {87.0f, -54.0f};

// Draws the branch from origin along v, then its three children, depth first.
void grow_branch(Vec2f origin, Vec2f v);

// Writes the cells of the segment from p0 to p1. Cells outside the grid are
// not written; a segment with a coordinate that is not finite writes nothing.
void draw_segment(Vec2f p0, Vec2f p1);

// What one drawing did, for the tests and the companion tool: the same code
// as grow_branch and draw_segment, with everything counted. The same fields
// in the same order and with the same meaning as the console figure's
// FigureCounts.
struct GridFigureCounts {
    uint64_t invocations;
    uint64_t segments[4];          // by GridSegment
    uint64_t silent_segments;      // segments that wrote no cell
    uint64_t writes[4];            // cell writes by GridSegment
    int32_t min_index, max_index;  // INT32_MAX and -1 when nothing was written
    int32_t min_column, max_column, min_row, max_row;
    int32_t deepest_drawing;  // levels below the first invocation; -1 when nothing drew
    int32_t deepest;          // levels below the first invocation; -1 for none at all
};

// Every cell write of a counted drawing in order, when the caller asks for
// it: up to capacity writes are kept (element index and the stored value's
// bits), count says how many there were.
struct GridWrite {
    int32_t index;
    uint32_t bits;
};
struct GridWriteLog {
    GridWrite* writes;
    uint64_t capacity;
    uint64_t count;
};

void grow_branch_counted(Vec2f origin, Vec2f v, GridFigureCounts* counts, GridWriteLog* log = nullptr);
void draw_segment_counted(Vec2f p0, Vec2f p1, GridFigureCounts* counts, GridWriteLog* log = nullptr);

}  // namespace gui

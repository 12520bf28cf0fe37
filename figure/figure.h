#pragma once

// The branching figure of the console editions: a recursive branch generator
// and a floating-point segment rasterizer writing into one static surface.
// Its rule, written plainly: tests/literal/console_literal.cpp.
// known_totals.h holds the known totals and fingerprints of both figures,
// the one place the tools, benchmarks and tests take them from (plain
// numbers, no renderer code).

#include <stdint.h>

#include "common/vec2f.h"

constexpr int32_t surface_columns = 1024;
constexpr int32_t surface_rows = 768;
constexpr int32_t surface_cells = surface_columns * surface_rows;

// Cell (x, y) lies at index x * 768 + y: the cells of one column are contiguous.
struct PixelSurface {
    uint32_t cell[surface_cells];
};

// The one surface of the process: zero at start, written only by
// draw_segment, never read by the programs that time it.
extern PixelSurface figure_surface;

// One colour per kind of segment.
enum SegmentKind { segment_x_forward, segment_x_reverse, segment_y_forward, segment_y_reverse };
constexpr uint32_t segment_colour[4] = {0xA0AF20, 0x609F30, 0x50BB50, 0x40FF30};

// The start pose that every edition draws from.
constexpr Vec2f figure_start_point = {40.0f, 500.0f};
constexpr Vec2f figure_start_vector = {87.0f, -54.0f};

// Draws the branch from origin along v, then its three children, depth first.
void grow_branch(Vec2f origin, Vec2f v);

// Writes the cells of the segment from p0 to p1 into figure_surface. Cells
// outside the surface are not written; a segment with a coordinate that is
// not finite writes nothing.
void draw_segment(Vec2f p0, Vec2f p1);

// What one drawing did, for the companion tools and the tests: the same code
// as grow_branch, with every invocation, segment and cell write counted. The
// windowed figure's GridFigureCounts has the same fields in the same order,
// with the same meaning (a test holds the two layouts equal); it stays a
// record of its own because the windowed edition shares nothing with this
// one but Vec2f.
struct FigureCounts {
    uint64_t invocations;
    uint64_t segments[4];          // by SegmentKind
    uint64_t silent_segments;      // segments that wrote no cell
    uint64_t writes[4];            // cell writes by SegmentKind
    int32_t min_index, max_index;  // INT32_MAX and -1 when nothing was written
    int32_t min_column, max_column, min_row, max_row;
    int32_t deepest_drawing;  // levels below the first invocation; -1 when nothing drew
    int32_t deepest;          // levels below the first invocation; -1 for none at all
};

// Every cell write of a counted drawing in order, when the caller asks for
// it: up to capacity writes are kept, count says how many there were.
struct CellWrite {
    int32_t index;
    uint32_t colour;
};
struct WriteLog {
    CellWrite* writes;
    uint64_t capacity;
    uint64_t count;
};

void grow_branch_counted(Vec2f origin, Vec2f v, FigureCounts* counts, WriteLog* log = nullptr);
void draw_segment_counted(Vec2f p0, Vec2f p1, FigureCounts* counts, WriteLog* log = nullptr);

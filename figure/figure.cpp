#include "figure/figure.h"

#include <xmmintrin.h>

PixelSurface figure_surface;

namespace {

constexpr double branch_threshold = 0.017;
constexpr double child1_a = 0.9, child1_b = 0.04;
constexpr double child2_a = 0.15, child2_b = 0.24;
constexpr double child3_a = 0.14, child3_b = 0.25;

// Nearest integer, ties to even, as the SSE conversion does in the default
// rounding mode.
inline int32_t nearest(float value) { return _mm_cvtss_si32(_mm_set_ss(value)); }

inline float magnitude(float value) { return value < 0.0f ? -value : value; }

// The drawing itself records nothing; NoTrace's hooks vanish at compile time.
struct NoTrace {
    static void enter() {}
    static void leave() {}
    static void segment(SegmentKind) {}
    static void cell(int32_t, int32_t, SegmentKind) {}
    static void segment_done() {}
};

// Counts for grow_branch_counted; one drawing at a time.
struct CountTrace {
    static FigureCounts* counts;
    static int32_t depth;
    static uint64_t cells_before;

    static uint64_t all_writes() {
        return counts->writes[0] + counts->writes[1] + counts->writes[2] + counts->writes[3];
    }
    static void enter() {
        ++counts->invocations;
        if (depth > counts->deepest) counts->deepest = depth;
        ++depth;
    }
    static void leave() { --depth; }
    static void segment(SegmentKind kind) {
        ++counts->segments[kind];
        // enter() has already stepped past this invocation's level.
        if (depth - 1 > counts->deepest_drawing) counts->deepest_drawing = depth - 1;
        cells_before = all_writes();
    }
    static void cell(int32_t column, int32_t row, SegmentKind kind) {
        ++counts->writes[kind];
        int32_t index = column * surface_rows + row;
        if (index < counts->min_index) counts->min_index = index;
        if (index > counts->max_index) counts->max_index = index;
        if (column < counts->min_column) counts->min_column = column;
        if (column > counts->max_column) counts->max_column = column;
        if (row < counts->min_row) counts->min_row = row;
        if (row > counts->max_row) counts->max_row = row;
    }
    static void segment_done() {
        if (all_writes() == cells_before) ++counts->silent_segments;
    }
};

FigureCounts* CountTrace::counts;
int32_t CountTrace::depth;
uint64_t CountTrace::cells_before;

// Whether every cell the plain loop can reach lies inside the surface. The
// minor coordinate drifts from the exact line by far less than one cell over
// at most 1024 steps, so one cell of margin on every side is enough. False
// for coordinates that are not finite.
inline bool wholly_inside(Vec2f p0, Vec2f p1) {
    float x_low = p0.x < p1.x ? p0.x : p1.x;
    float x_high = p0.x < p1.x ? p1.x : p0.x;
    float y_low = p0.y < p1.y ? p0.y : p1.y;
    float y_high = p0.y < p1.y ? p1.y : p0.y;
    return x_low >= 1.0f && x_high <= surface_columns - 2.0f && y_low >= 1.0f &&
           y_high <= surface_rows - 2.0f;
}

// The cell loop: the cursor (major, minor) moves toward increasing major
// coordinate until it reaches limit; x_major says which of the two is x.
template <class Trace, bool x_major>
inline void run_cells(float major, float minor, float limit, float slope, SegmentKind kind) {
    volatile uint32_t* cells = figure_surface.cell;
    const uint32_t colour = segment_colour[kind];
    while (major < limit) {
        int32_t column = nearest(x_major ? major : minor);
        int32_t row = nearest(x_major ? minor : major);
        cells[column * surface_rows + row] = colour;
        Trace::cell(column, row, kind);
        minor = minor + slope;
        major = major + 1.0f;
    }
}

// The same loop for a segment that reaches outside the surface: only cells
// inside are written, and the cursor starts where the major coordinate first
// can round into the surface, so the work is bounded by the cells the
// segment can reach there, however long it is.
template <class Trace, bool x_major>
void run_cells_clipped(float major, float minor, float limit, float slope, SegmentKind kind) {
    const int32_t major_cells = x_major ? surface_columns : surface_rows;
    const int32_t minor_cells = x_major ? surface_rows : surface_columns;
    if (major < -0.5f) {
        double skipped = __builtin_ceil(-0.5 - static_cast<double>(major));
        major = static_cast<float>(static_cast<double>(major) + skipped);
        minor = static_cast<float>(static_cast<double>(minor) + skipped * slope);
    }
    const float major_end = static_cast<float>(major_cells) - 0.5f;
    if (limit > major_end) limit = major_end;
    volatile uint32_t* cells = figure_surface.cell;
    const uint32_t colour = segment_colour[kind];
    while (major < limit) {
        int32_t m = nearest(major);
        int32_t n = nearest(minor);
        if (m >= 0 && m < major_cells && n >= 0 && n < minor_cells) {
            int32_t column = x_major ? m : n;
            int32_t row = x_major ? n : m;
            cells[column * surface_rows + row] = colour;
            Trace::cell(column, row, kind);
        }
        minor = minor + slope;
        major = major + 1.0f;
    }
}

inline bool finite(float value) { return value - value == 0.0f; }

template <class Trace>
inline void draw_segment_traced(Vec2f p0, Vec2f p1) {
    const float dx = p1.x - p0.x;
    const float dy = p1.y - p0.y;
    const bool inside = wholly_inside(p0, p1);
    if (!inside && !(finite(p0.x) && finite(p0.y) && finite(p1.x) && finite(p1.y))) {
        return;
    }
    if (magnitude(dx) >= magnitude(dy)) {
        // x-major; a zero-length segment lands here and its 0/0 slope is never used.
        const float slope = dy / dx;
        const bool forward = p1.x > p0.x;
        const Vec2f start = forward ? p0 : p1;
        const float limit = forward ? p1.x : p0.x;
        const SegmentKind kind = forward ? segment_x_forward : segment_x_reverse;
        Trace::segment(kind);
        if (inside) {
            run_cells<Trace, true>(start.x, start.y, limit, slope, kind);
        } else {
            run_cells_clipped<Trace, true>(start.x, start.y, limit, slope, kind);
        }
    } else {
        const float slope = dx / dy;
        const bool forward = p1.y > p0.y;
        const Vec2f start = forward ? p0 : p1;
        const float limit = forward ? p1.y : p0.y;
        const SegmentKind kind = forward ? segment_y_forward : segment_y_reverse;
        Trace::segment(kind);
        if (inside) {
            run_cells<Trace, false>(start.y, start.x, limit, slope, kind);
        } else {
            run_cells_clipped<Trace, false>(start.y, start.x, limit, slope, kind);
        }
    }
    Trace::segment_done();
}

// Each child component: two products of a double coefficient with a float
// component and their sum or difference, all in double, rounded once to float.
template <class Trace>
void grow_branch_traced(Vec2f origin, Vec2f v) {
    Trace::enter();
    const double vx = v.x;
    const double vy = v.y;
    if (!(vx * vx + vy * vy >= branch_threshold)) {
        Trace::leave();
        return;
    }
    const Vec2f end = {origin.x + v.x, origin.y + v.y};
    draw_segment_traced<Trace>(origin, end);
    Vec2f child;
    child.x = static_cast<float>(child1_a * vx - child1_b * vy);
    child.y = static_cast<float>(child1_a * vy + child1_b * vx);
    grow_branch_traced<Trace>(end, child);
    child.x = static_cast<float>(child2_a * vx + child2_b * vy);
    child.y = static_cast<float>(child2_a * vy - child2_b * vx);
    grow_branch_traced<Trace>(end, child);
    child.x = static_cast<float>(child3_a * vx - child3_b * vy);
    child.y = static_cast<float>(child3_a * vy + child3_b * vx);
    grow_branch_traced<Trace>(end, child);
    Trace::leave();
}

}  // namespace

void grow_branch(Vec2f origin, Vec2f v) { grow_branch_traced<NoTrace>(origin, v); }

void draw_segment(Vec2f p0, Vec2f p1) { draw_segment_traced<NoTrace>(p0, p1); }

void grow_branch_counted(Vec2f origin, Vec2f v, FigureCounts* counts) {
    *counts = FigureCounts{};
    counts->min_index = counts->min_column = counts->min_row = INT32_MAX;
    counts->max_index = counts->max_column = counts->max_row = -1;
    counts->deepest_drawing = counts->deepest = -1;
    CountTrace::counts = counts;
    CountTrace::depth = 0;
    grow_branch_traced<CountTrace>(origin, v);
    CountTrace::counts = nullptr;
}

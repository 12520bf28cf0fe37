// The windowed edition's renderer: its own grow_branch and draw_segment on
// figure_grid, and the counted variants for the tools and tests. It shares no
// code with the console editions' renderer.
//
// The rule, written plainly statement for statement, is the literal twin in
// tests/literal/gui_literal.cpp: read it first. In short, the console rule
// with float threshold and coefficients, and a walk over whole cells: from
// the rounded start to the rounded end of the major axis (end excluded), the
// minor cell rounded again after every step, each cell storing its colour
// number as a float. Everything here is that rule rearranged for speed; the
// tests and fuzz targets hold the two against each other.
//
// Contract: every invocation, branch test, segment and cell write of the
// rules happens, in their order, inside grow_branch (a child's test may be
// computed ahead, as pure arithmetic, but is branched on in its place); each
// cell write reads the element pointer and first stride from figure_grid and
// is a real 32-bit float store (volatile). Branch tests and child vectors are
// single-precision values whose sums are formed in double and rounded once;
// the walk steps by whole cells. Nothing is allocated: the grid exists before
// the drawing (figure_grid_create). Cells outside the grid are not written
// and a segment with a coordinate that is not finite writes nothing. The
// counted variants run the same templates with a trace that the plain drawing
// compiles away; one counted drawing at a time.

#include "editions/gui/renderer.h"

#include <emmintrin.h>
#include <math.h>

namespace gui {

ArrayDescriptor figure_grid;

namespace {

// Single-precision constants; their exact bits are part of the figure.
constexpr float branch_threshold = 0.017f;
alignas(16) constexpr double branch_thresholds[2] = {branch_threshold, branch_threshold};
constexpr float child1_a = 0.9f, child1_b = 0.04f;
constexpr float child2_a = 0.15f, child2_b = 0.24f;
constexpr float child3_a = 0.14f, child3_b = 0.25f;

static_assert(__builtin_bit_cast(uint32_t, branch_threshold) == 0x3C8B4396u, "threshold bits");
static_assert(__builtin_bit_cast(uint32_t, child1_a) == 0x3F666666u, "child 1 a bits");
static_assert(__builtin_bit_cast(uint32_t, child1_b) == 0x3D23D70Au, "child 1 b bits");
static_assert(__builtin_bit_cast(uint32_t, child2_a) == 0x3E19999Au, "child 2 a bits");
static_assert(__builtin_bit_cast(uint32_t, child2_b) == 0x3E75C28Fu, "child 2 b bits");
static_assert(__builtin_bit_cast(uint32_t, child3_a) == 0x3E0F5C29u, "child 3 a bits");
static_assert(__builtin_bit_cast(uint32_t, child3_b) == 0x3E800000u, "child 3 b bits");
static_assert(__builtin_bit_cast(uint32_t, grid_value[grid_y_forward]) == 0x4AA176A0u, "value bits");
static_assert(__builtin_bit_cast(uint32_t, grid_value[grid_y_reverse]) == 0x4A81FE60u, "value bits");
static_assert(__builtin_bit_cast(uint32_t, grid_value[grid_x_forward]) == 0x4B20AF20u, "value bits");
static_assert(__builtin_bit_cast(uint32_t, grid_value[grid_x_reverse]) == 0x4AC13E60u, "value bits");

// Nearest integer, ties to even: the SSE conversions in the default rounding
// mode, which nothing in the edition changes.
inline int32_t nearest(float value) { return _mm_cvtss_si32(_mm_set_ss(value)); }
inline int32_t nearest(double value) { return _mm_cvtsd_si32(_mm_set_sd(value)); }

inline float magnitude(float value) { return value < 0.0f ? -value : value; }

inline bool finite(float value) { return value - value == 0.0f; }

// The plain drawing records nothing: these hooks vanish at compile time.
struct NoTrace {
    static void enter() {}
    static void leave() {}
    static void segment(GridSegment) {}
    static void cell(int32_t, int32_t, int32_t, GridSegment) {}
    static void segment_done() {}
};

// Counts for the counted variants; one drawing at a time.
struct CountTrace {
    static GridFigureCounts* counts;
    static GridWriteLog* log;
    static int32_t depth;
    static uint64_t writes_before;

    static uint64_t all_writes() {
        return counts->writes[0] + counts->writes[1] + counts->writes[2] + counts->writes[3];
    }
    // depth is the number of invocations under way around the current one,
    // which is its level below the first.
    static void enter() {
        ++counts->invocations;
        if (depth > counts->deepest) counts->deepest = depth;
        ++depth;
    }
    static void leave() { --depth; }
    static void segment(GridSegment kind) {
        ++counts->segments[kind];
        // enter() has already stepped past this invocation's level.
        if (depth - 1 > counts->deepest_drawing) counts->deepest_drawing = depth - 1;
        writes_before = all_writes();
    }
    static void cell(int32_t column, int32_t row, int32_t index, GridSegment kind) {
        ++counts->writes[kind];
        if (index < counts->min_index) counts->min_index = index;
        if (index > counts->max_index) counts->max_index = index;
        if (column < counts->min_column) counts->min_column = column;
        if (column > counts->max_column) counts->max_column = column;
        if (row < counts->min_row) counts->min_row = row;
        if (row > counts->max_row) counts->max_row = row;
        if (log != nullptr) {
            if (log->count < log->capacity) {
                log->writes[log->count] = {index, __builtin_bit_cast(uint32_t, grid_value[kind])};
            }
            ++log->count;
        }
    }
    static void segment_done() {
        if (all_writes() == writes_before) ++counts->silent_segments;
    }
};

GridFigureCounts* CountTrace::counts;
GridWriteLog* CountTrace::log;
int32_t CountTrace::depth;
uint64_t CountTrace::writes_before;

void start_counting(GridFigureCounts* counts, GridWriteLog* log) {
    *counts = GridFigureCounts{};
    counts->min_index = counts->min_column = counts->min_row = INT32_MAX;
    counts->max_index = counts->max_column = counts->max_row = -1;
    counts->deepest_drawing = counts->deepest = -1;
    CountTrace::counts = counts;
    CountTrace::log = log;
    CountTrace::depth = 0;
    if (log != nullptr) log->count = 0;
}

void stop_counting() {
    CountTrace::counts = nullptr;
    CountTrace::log = nullptr;
}

// One cell: the element pointer and the first stride are read from the
// descriptor at every write, and the store is a real one although nothing
// in the program reads the grid.
template <class Trace>
inline void write_cell(int32_t column, int32_t row, float value, GridSegment kind) {
    volatile ArrayDescriptor& grid = figure_grid;
    float* cells = static_cast<float*>(grid.slot);
    const int32_t index = column * grid.strides[0] + row;
    static_cast<volatile float*>(cells)[index] = value;
    Trace::cell(column, row, index, kind);
}

// Whether every cell the plain loop reaches lies in the grid. The minor
// coordinate moves by at most one cell per step, only in the slope's
// direction. The bound on all four coordinates keeps nearest() in range and
// the slope a number (0 / 0 only where the walk is empty); false for
// coordinates that are not finite.
template <bool x_major>
inline bool reaches_only_inside(Vec2f p0, Vec2f p1, float major, float minor, float limit, float slope) {
    constexpr int32_t major_cells = x_major ? grid_columns : grid_rows;
    constexpr int32_t minor_cells = x_major ? grid_rows : grid_columns;
    constexpr float bound = 4096.0f;
    if (!(magnitude(p0.x) < bound && magnitude(p0.y) < bound && magnitude(p1.x) < bound && magnitude(p1.y) < bound)) {
        return false;
    }
    const int32_t first = nearest(major);
    const int32_t end = nearest(limit);
    if (first >= end) return true;
    if (first < 0 || end > major_cells) return false;
    const int32_t start = nearest(minor);
    const int32_t drift = end - first - 1;
    const int32_t low = slope < 0.0f ? start - drift : start;
    const int32_t high = slope > 0.0f ? start + drift : start;
    return low >= 0 && high < minor_cells;
}

// The minor coordinate after steps (at least one) steps of the rule, without
// walking them.
inline double minor_after(double minor, float slope, double steps) {
    const float size = magnitude(slope);
    if (size < 0.5f) return minor;
    if (size > 0.5f) return slope > 0.0f ? minor + steps : minor - steps;
    // Exactly one half: one step onto an even cell, then none; NaN stays NaN.
    return __builtin_rint(minor + slope);
}

// The rule for a segment that may reach outside the grid, with integers that
// cannot overflow: the walk starts at the first major cell inside the grid
// and stops at the last, so the work is bounded by the cells it can reach,
// and only cells inside are written. The steps before the grid write nothing
// and are taken at once; a walk that starts inside takes none.
template <class Trace, bool x_major>
void run_clipped(float major0, float minor0, float limit, float slope, GridSegment kind) {
    constexpr double major_cells = x_major ? grid_columns : grid_rows;
    constexpr double minor_cells = x_major ? grid_rows : grid_columns;
    const double major = __builtin_rint(major0);
    const double first = major < 0.0 ? 0.0 : major;
    double end = __builtin_rint(limit);
    if (end > major_cells) end = major_cells;
    if (!(first < end)) return;
    double minor = __builtin_rint(minor0);
    if (first > major) minor = minor_after(minor, slope, first - major);
    const float value = grid_value[kind];
    for (int32_t m = static_cast<int32_t>(first); m < static_cast<int32_t>(end); ++m) {
        if (minor >= 0.0 && minor < minor_cells) {
            const int32_t n = static_cast<int32_t>(minor);
            write_cell<Trace>(x_major ? m : n, x_major ? n : m, value, kind);
        }
        minor = __builtin_rint(minor + slope);
    }
}

// The walk from the start cell towards increasing major coordinate: integer
// cells, the minor coordinate rounded again after every step, the cell at
// the limit excluded.
template <class Trace, bool x_major>
inline void run_segment(Vec2f p0, Vec2f p1, float major0, float minor0, float limit, float slope, GridSegment kind) {
    Trace::segment(kind);
    if (reaches_only_inside<x_major>(p0, p1, major0, minor0, limit, slope)) {
        const float value = grid_value[kind];
        const int32_t end = nearest(limit);
        int32_t major = nearest(major0);
        int32_t minor = nearest(minor0);
        while (major < end) {
            write_cell<Trace>(x_major ? major : minor, x_major ? minor : major, value, kind);
            minor = nearest(static_cast<double>(minor) + static_cast<double>(slope));
            major = major + 1;
        }
    } else if (finite(p0.x) && finite(p0.y) && finite(p1.x) && finite(p1.y)) {
        run_clipped<Trace, x_major>(major0, minor0, limit, slope, kind);
    }
    Trace::segment_done();
}

template <class Trace>
inline void draw_segment_traced(Vec2f p0, Vec2f p1) {
    const float dx = p1.x - p0.x;
    const float dy = p1.y - p0.y;
    if (magnitude(dy) > magnitude(dx)) {
        const float slope = dx / dy;
        if (p0.y < p1.y) {
            run_segment<Trace, false>(p0, p1, p0.y, p0.x, p1.y, slope, grid_y_forward);
        } else {
            run_segment<Trace, false>(p0, p1, p1.y, p1.x, p0.y, slope, grid_y_reverse);
        }
    } else {
        // A tie lands here, and so does the zero-length segment: its 0/0
        // slope is never used because the walk is empty.
        const float slope = dy / dx;
        if (p0.x < p1.x) {
            run_segment<Trace, true>(p0, p1, p0.x, p0.y, p1.x, slope, grid_x_forward);
        } else {
            run_segment<Trace, true>(p0, p1, p1.x, p1.y, p0.x, slope, grid_x_reverse);
        }
    }
}

// Points and vectors travel through the recursion as (x, y, ., .) in one SSE
// register, so that both coordinates take one instruction; lanes 2 and 3 are
// never read. Each lane's sum, difference or quotient is the correctly
// rounded single-precision result, as the scalar operation gives.
// Loaded as one 64-bit word: a Vec2f that arrives in a register is then
// used as it is, with no trip through general registers.
inline __m128 pair_of(Vec2f v) {
    double both;
    __builtin_memcpy(&both, &v, sizeof both);
    return _mm_castpd_ps(_mm_set_sd(both));
}
inline __m128 swapped(__m128 p) { return _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 2, 0, 1)); }
inline Vec2f vec_of(__m128 p) {
    Vec2f v;
    v.x = _mm_cvtss_f32(p);
    v.y = _mm_cvtss_f32(swapped(p));
    return v;
}
template <int lane>
inline int32_t lane_of(__m128i values) {
    return _mm_cvtsi128_si32(_mm_shuffle_epi32(values, _MM_SHUFFLE(3, 2, 1, lane)));
}

// The cells after the first of a walk inside the grid: the minor coordinate
// takes its step for the second cell first.
template <class Trace, bool x_major>
__attribute__((noinline)) void walk_more(int32_t major, int32_t minor, int32_t end, float slope, GridSegment kind) {
    const float value = grid_value[kind];
    do {
        minor = nearest(static_cast<double>(minor) + static_cast<double>(slope));
        write_cell<Trace>(x_major ? major : minor, x_major ? minor : major, value, kind);
        major = major + 1;
    } while (major < end);
}

// The walk of a segment whose cells are known to lie inside the grid: the
// same rule as run_segment's, without the check. Most segments of the figure
// write no cell and nearly all others one, and the slope first moves the
// walk after its first cell, so it is divided out (from d = (dx, dy)) only
// for a second one.
template <class Trace, bool x_major>
inline void walk_inside(int32_t major, int32_t minor, int32_t end, __m128 d, GridSegment kind) {
    Trace::segment(kind);
    if (major < end) {
        write_cell<Trace>(x_major ? major : minor, x_major ? minor : major, grid_value[kind], kind);
        if (__builtin_expect(major + 1 < end, 0)) {
            const float slope = x_major ? _mm_cvtss_f32(_mm_div_ss(swapped(d), d))
                                        : _mm_cvtss_f32(_mm_div_ss(d, swapped(d)));
            walk_more<Trace, x_major>(major + 1, minor, end, slope, kind);
        }
    }
    Trace::segment_done();
}

// draw_segment for a segment inside the grid, on pairs. One packed conversion
// gives nearest() of all four end point coordinates (x0, y0, x1, y1), the
// same rounding as the scalar one.
template <class Trace>
inline void draw_inside(__m128 p0, __m128 p1) {
    const __m128 d = _mm_sub_ps(p1, p0);  // (dx, dy)
    const __m128 size = _mm_and_ps(d, _mm_castsi128_ps(_mm_setr_epi32(0x7fffffff, 0x7fffffff, 0, 0)));
    const __m128i cells = _mm_cvtps_epi32(_mm_movelh_ps(p0, p1));
    if (_mm_comigt_ss(swapped(size), size)) {
        if (_mm_comilt_ss(swapped(p0), swapped(p1))) {
            walk_inside<Trace, false>(lane_of<1>(cells), lane_of<0>(cells), lane_of<3>(cells), d, grid_y_forward);
        } else {
            walk_inside<Trace, false>(lane_of<3>(cells), lane_of<2>(cells), lane_of<1>(cells), d, grid_y_reverse);
        }
    } else {
        // A tie lands here, and so would a zero-length segment, which writes
        // nothing.
        if (_mm_comilt_ss(p0, p1)) {
            walk_inside<Trace, true>(lane_of<0>(cells), lane_of<1>(cells), lane_of<2>(cells), d, grid_x_forward);
        } else {
            walk_inside<Trace, true>(lane_of<2>(cells), lane_of<3>(cells), lane_of<0>(cells), d, grid_x_reverse);
        }
    }
}

// The branch test on a vector (x, y) converted exactly to double: each
// square is exact there and the sum is rounded once. Not a number fails it.
inline bool grows(__m128d v) {
    const __m128d squares = _mm_mul_pd(v, v);
    // The integer shuffle copies and moves in one instruction.
    const __m128d y_square = _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(squares), _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_comige_sd(_mm_add_sd(squares, y_square), _mm_set_sd(double{branch_threshold}));
}

// Whether every cell of the subtree drawn from origin along v lies inside the
// grid with a cell to spare. The branches shrink by at most 0.900888 per
// level, so the end points of the subtree stay within |v| / (1 - 0.900888) <
// 10.09 |v| of origin, and a walk's cells stay within its major extent plus
// half a cell of its start, since the minor coordinate moves at most one
// cell per step; together less than 10.09 |v| + 0.5. 10.2 leaves room for
// rounding. False for coordinates that are infinite, or both not a number
// (root_origin below sees to that).
inline bool subtree_inside(__m128 origin, __m128d v) {
    const __m128d squares = _mm_mul_pd(v, v);
    const double squared_length = _mm_cvtsd_f64(_mm_add_sd(squares, _mm_unpackhi_pd(squares, squares)));
    const __m128 from_low = _mm_sub_ps(origin, _mm_setr_ps(1.0f, 1.0f, 0.0f, 0.0f));
    const __m128 to_high = _mm_sub_ps(_mm_setr_ps(grid_columns - 2.0f, grid_rows - 2.0f, 0.0f, 0.0f), origin);
    const __m128 margins = _mm_min_ps(from_low, to_high);
    const double margin = _mm_cvtss_f32(_mm_min_ss(margins, swapped(margins)));
    return margin >= 0.0 && (10.2 * 10.2) * squared_length <= margin * margin;
}

template <class Trace, bool checked>
void grow_drawn(__m128 origin, __m128 v);

template <class Trace, bool checked>
__attribute__((noipa)) void grow_last_child(__m128 origin, __m128 v);

// One invocation of grow_branch, its test already made: it counts as entered
// whatever the test gave, and draws only when the test passed. Inline in the
// caller, so that the two thirds of invocations that fail cost no call.
template <class Trace, bool checked, bool last = false>
inline void grow_invocation(__m128 origin, __m128 v, int passed) {
    Trace::enter();
    if (passed) {
        if (last) {
            grow_last_child<Trace, checked>(origin, v);
        } else {
            grow_drawn<Trace, checked>(origin, v);
        }
    }
    Trace::leave();
}

// The children of a parent vector v = (x, y), with the float coefficients:
//   child 1: (0.9 x - 0.04 y, 0.9 y + 0.04 x)
//   child 2: (0.15 x + 0.24 y, 0.15 y - 0.24 x)
//   child 3: (0.14 x - 0.25 y, 0.14 y + 0.25 x)
// Each product of a float coefficient and a float component is exact in
// double; the two products' sum is rounded to double, then once to single
// precision. Adding a negated product is subtracting it, and the order of two
// addends does not change their rounded sum, so each formula becomes a
// product with x plus one with y, lane by lane.

// Child 1 as a pair: (x, x) * (0.9, 0.04) + (y, y) * (-0.04, 0.9).
alignas(16) constexpr double child1_with_x[2] = {child1_a, child1_b};
alignas(16) constexpr double child1_with_y[2] = {-double{child1_b}, child1_a};

// Children 2 and 3 side by side, their x components in one register and
// their y components in another, so that both their tests take one packed
// square and sum:
//   (x2, x3) = (x, x) * (0.15, 0.14) + (y, y) * (0.24, -0.25)
//   (y2, y3) = (y, y) * (0.15, 0.14) + (x, x) * (-0.24, 0.25)
alignas(16) constexpr double later_a[2] = {child2_a, child3_a};
alignas(16) constexpr double later_b_in_x[2] = {child2_b, -double{child3_b}};
alignas(16) constexpr double later_b_in_y[2] = {-double{child2_b}, child3_b};

// Children 2 and 3 as (x2, y2, x3, y3), and their tests as bits: bit 0 is
// set when the second grows, bit 1 when the third does. Each squared length
// is formed as grows() forms it, so each bit is that test's outcome.
struct LaterChildren {
    __m128 vectors;
    int growing;
};

inline LaterChildren later_children(__m128d xx, __m128d yy) {
    const __m128d a = _mm_load_pd(later_a);
    const __m128 xs = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(xx, a), _mm_mul_pd(yy, _mm_load_pd(later_b_in_x))));
    const __m128 ys = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(yy, a), _mm_mul_pd(xx, _mm_load_pd(later_b_in_y))));
    const __m128d x_double = _mm_cvtps_pd(xs), y_double = _mm_cvtps_pd(ys);
    const __m128d sums = _mm_add_pd(_mm_mul_pd(x_double, x_double), _mm_mul_pd(y_double, y_double));
    return {_mm_unpacklo_ps(xs, ys), _mm_movemask_pd(_mm_cmpge_pd(sums, _mm_load_pd(branch_thresholds)))};
}

// The rest of an invocation whose test passed: its segment, then its three
// children. The three child vectors and their tests are computed first, as
// pure arithmetic ahead of the segment, and each test is kept as a bit: the
// branch on it then resolves at once, even after the earlier children's
// subtrees, and a mispredicted branch does not wait for the arithmetic. The
// writes, and each child's invocation, still come in the rule's order.
// Checked drawing tests each segment against the grid until a subtree is
// known to lie inside; from there on nothing is checked.
template <class Trace, bool checked>
void grow_drawn(__m128 origin, __m128 v) {
    const __m128d v_double = _mm_cvtps_pd(v);
    if (checked && subtree_inside(origin, v_double)) {
        grow_drawn<Trace, false>(origin, v);
        return;
    }
    // The integer shuffles copy and move in one instruction.
    const __m128i v_bits = _mm_castpd_si128(v_double);
    const __m128d xx = _mm_castsi128_pd(_mm_shuffle_epi32(v_bits, _MM_SHUFFLE(1, 0, 1, 0)));
    const __m128d yy = _mm_castsi128_pd(_mm_shuffle_epi32(v_bits, _MM_SHUFFLE(3, 2, 3, 2)));
    const __m128 c1 = _mm_cvtpd_ps(
        _mm_add_pd(_mm_mul_pd(xx, _mm_load_pd(child1_with_x)), _mm_mul_pd(yy, _mm_load_pd(child1_with_y))));
    const bool first = grows(_mm_cvtps_pd(c1));
    const LaterChildren later = later_children(xx, yy);
    const __m128 end = _mm_add_ps(origin, v);
    if (checked) {
        draw_segment_traced<Trace>(vec_of(origin), vec_of(end));
    } else {
        draw_inside<Trace>(origin, end);
    }
    grow_invocation<Trace, checked>(end, c1, first);
    grow_invocation<Trace, checked>(end, later.vectors, later.growing & 1);
    grow_invocation<Trace, checked, true>(end, _mm_movehl_ps(later.vectors, later.vectors), later.growing & 2);
}

// The last child's drawing, reached by a jump from its parent and from here.
// A direct tail call of grow_drawn would turn it into a loop, and the
// compiler would then hold the constants in registers that every recursive
// call clobbers.
template <class Trace, bool checked>
void grow_last_child(__m128 origin, __m128 v) {
    grow_drawn<Trace, checked>(origin, v);
}

// The first invocation's origin. The subtree test takes the smaller of the
// two margins, and that minimum drops a coordinate that is not a number, so
// such an origin gets NaN in both coordinates here, which fails the test;
// nothing else changes, since a segment with a coordinate that is not a
// number draws nothing. Inside the recursion such an origin only arises
// beside a vector that is not finite, which fails the test by its length.
inline __m128 root_origin(Vec2f origin) {
    const __m128 p = pair_of(origin);
    return _mm_or_ps(p, _mm_cmpunord_ps(p, swapped(p)));
}

// The first invocation: its test, then the rest as for every other.
template <class Trace>
inline void grow_first(Vec2f origin, Vec2f v) {
    const __m128 pair = pair_of(v);
    grow_invocation<Trace, true>(root_origin(origin), pair, grows(_mm_cvtps_pd(pair)));
}

}  // namespace

float* figure_grid_create() {
    figure_grid.sizes[0] = grid_columns;
    figure_grid.sizes[1] = grid_rows;
    return static_cast<float*>(grid_alloc(2, grid_element_size, grid_type_code, nullptr, &figure_grid));
}

void grow_branch(Vec2f origin, Vec2f v) { grow_first<NoTrace>(origin, v); }

void draw_segment(Vec2f p0, Vec2f p1) { draw_segment_traced<NoTrace>(p0, p1); }

void grow_branch_counted(Vec2f origin, Vec2f v, GridFigureCounts* counts, GridWriteLog* log) {
    start_counting(counts, log);
    grow_first<CountTrace>(origin, v);
    stop_counting();
}

void draw_segment_counted(Vec2f p0, Vec2f p1, GridFigureCounts* counts, GridWriteLog* log) {
    start_counting(counts, log);
    draw_segment_traced<CountTrace>(p0, p1);
    stop_counting();
}

}  // namespace gui

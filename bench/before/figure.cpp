// The console editions' renderer: grow_branch and draw_segment as the
// editions time them, and the counted variants for the tools and tests.
//
// The rule, written plainly statement for statement, is the literal twin in
// tests/literal/console_literal.cpp: read it first. In short, a branch whose
// squared length (in double) is at least 0.017 draws its segment from origin
// to origin + v, then grows three children from the end, depth first; the
// segment walks its major axis in unit steps, the minor coordinate summed in
// single precision, each cell rounded to nearest (ties to even). Everything
// here is that rule rearranged for speed; the tests and fuzz targets hold the
// two against each other.
//
// Contract: every invocation, branch test, segment and cell write of the
// rules happens, in their order, inside grow_branch (a child's test may be
// computed ahead, as pure arithmetic, but is branched on in its place); the
// cell writes are real 32-bit stores into figure_surface (volatile), never
// merged or skipped; nothing is allocated and nothing but the surface is
// written. Values are single precision where the rules say so, double in the
// branch test and the child vectors, rounded once. Cells outside the surface
// are not written and a segment with a coordinate that is not finite writes
// nothing. The counted variants run the same templates with a trace whose
// hooks the plain drawing compiles away, so both leave the same cells; one
// counted drawing at a time.

#include "figure/figure.h"

#include <emmintrin.h>

// The build may align the surface to the system's large-page size, so that
// start-up can ask for large pages for it (figure/surface_pages.cpp).
#ifndef FIGURE_SURFACE_ALIGNMENT
#define FIGURE_SURFACE_ALIGNMENT alignof(PixelSurface)
#endif
// The build may also place it after all other zeroed data, so that nothing
// that start-up writes shares the surface's last large page.
#ifndef FIGURE_SURFACE_PLACEMENT
#define FIGURE_SURFACE_PLACEMENT
#endif
alignas(FIGURE_SURFACE_ALIGNMENT) PixelSurface figure_surface FIGURE_SURFACE_PLACEMENT;

namespace {

constexpr double branch_threshold = 0.017;
alignas(16) constexpr double branch_thresholds[2] = {branch_threshold, branch_threshold};
constexpr double child1_a = 0.9, child1_b = 0.04;
constexpr double child2_a = 0.15, child2_b = 0.24;
constexpr double child3_a = 0.14, child3_b = 0.25;

// Nearest integer, ties to even, as the SSE conversion does in the default
// rounding mode.
inline int32_t nearest(float value) { return _mm_cvtss_si32(_mm_set_ss(value)); }

// The same rounding for the cells of the plain loop, where every value lies
// inside the surface. On x86-64 it yields a 64-bit integer directly, which
// saves a sign extension per cell.
#if defined(__x86_64__)
typedef int64_t CellNumber;
inline CellNumber nearest_cell(float value) { return _mm_cvtss_si64(_mm_set_ss(value)); }
#else
typedef int32_t CellNumber;
inline CellNumber nearest_cell(float value) { return _mm_cvtss_si32(_mm_set_ss(value)); }
#endif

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
inline float x_of(__m128 p) { return _mm_cvtss_f32(p); }
inline float y_of(__m128 p) { return _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 2, 0, 1))); }
inline __m128 swapped(__m128 p) { return _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 2, 0, 1)); }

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
    static WriteLog* log;
    static int32_t depth;
    static uint64_t cells_before;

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
        if (log != nullptr) {
            if (log->count < log->capacity) log->writes[log->count] = {index, segment_colour[kind]};
            ++log->count;
        }
    }
    static void segment_done() {
        if (all_writes() == cells_before) ++counts->silent_segments;
    }
};

FigureCounts* CountTrace::counts;
WriteLog* CountTrace::log;
int32_t CountTrace::depth;
uint64_t CountTrace::cells_before;

// Whether every cell the plain loop can reach lies inside the surface. The
// minor coordinate drifts from the exact line by far less than one cell over
// at most 1024 steps, so one cell of margin on every side is enough. False
// for coordinates that are not finite: min takes p1 and max takes p0 when
// either is not a number.
inline bool wholly_inside(__m128 p0, __m128 p1) {
    const __m128 low = _mm_min_ps(p0, p1);
    const __m128 high = _mm_max_ps(p1, p0);
    const __m128 inside = _mm_and_ps(
        _mm_cmpge_ps(low, _mm_setr_ps(1.0f, 1.0f, 0.0f, 0.0f)),
        _mm_cmple_ps(high, _mm_setr_ps(surface_columns - 2.0f, surface_rows - 2.0f, 0.0f, 0.0f)));
    return (_mm_movemask_ps(inside) & 3) == 3;
}

inline bool finite(__m128 p) { return (_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(p, p), _mm_setzero_ps())) & 3) == 3; }

// The slope of a segment with differences d = (dx, dy): the minor
// difference over the major one, a single-precision division.
template <bool x_major>
inline float slope_of(__m128 d) {
    return x_major ? _mm_cvtss_f32(_mm_div_ss(swapped(d), d)) : _mm_cvtss_f32(_mm_div_ss(d, swapped(d)));
}

// The cells after the first: the cursor (major, minor) has taken its first
// step of the major coordinate and is still below limit.
template <class Trace, bool x_major>
__attribute__((noinline)) void run_more_cells(float major, float minor, float limit, float slope, SegmentKind kind) {
    volatile uint32_t* cells = figure_surface.cell;
    const uint32_t colour = segment_colour[kind];
    do {
        minor = minor + slope;
        const CellNumber column = nearest_cell(x_major ? major : minor);
        const CellNumber row = nearest_cell(x_major ? minor : major);
        cells[column * surface_rows + row] = colour;
        Trace::cell(static_cast<int32_t>(column), static_cast<int32_t>(row), kind);
        major = major + 1.0f;
    } while (major < limit);
}

// The cell loop: the cursor (major, minor) moves toward increasing major
// coordinate until it reaches limit; x_major says which of the two is x.
// Nearly every segment of the figure writes one cell, and the slope first
// moves the cursor after it, so it is divided out only for a second cell.
template <class Trace, bool x_major>
inline void run_cells(float major, float minor, float limit, __m128 d, SegmentKind kind) {
    if (!(major < limit)) return;
    const CellNumber column = nearest_cell(x_major ? major : minor);
    const CellNumber row = nearest_cell(x_major ? minor : major);
    volatile uint32_t* cells = figure_surface.cell;
    cells[column * surface_rows + row] = segment_colour[kind];
    Trace::cell(static_cast<int32_t>(column), static_cast<int32_t>(row), kind);
    major = major + 1.0f;
    if (__builtin_expect(major < limit, 0))
        run_more_cells<Trace, x_major>(major, minor, limit, slope_of<x_major>(d), kind);
}

// The same loop for a segment that reaches outside the surface: the cursor
// takes every step of the plain loop, each a single-precision addition, and
// only cells inside are written. It stops where no later cursor can round
// into the surface: past its last column or row, and where adding 1 no longer
// changes the major coordinate (beyond 2^24, before the surface), since the
// loop would then never end. A start before the surface is at most 2^24 + 2
// steps away from it (farther the cursor cannot move), which bounds the work.
template <class Trace, bool x_major>
__attribute__((cold)) void run_cells_clipped(float major, float minor, float limit, float slope, SegmentKind kind) {
    const int32_t major_cells = x_major ? surface_columns : surface_rows;
    const int32_t minor_cells = x_major ? surface_rows : surface_columns;
    // From here on the major coordinate rounds past the last cell; before
    // -0.5 it rounds below the first.
    const float major_end = static_cast<float>(major_cells) - 0.5f;
    if (limit > major_end) limit = major_end;
    if (!(limit > -0.5f)) return;
    while (major < -0.5f) {
        const float next = major + 1.0f;
        if (next == major) return;
        minor = minor + slope;
        major = next;
    }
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

// The segment from p0 to p1. Unchecked, the caller guarantees that every
// cell lies inside the surface; checked, the segment is tested here.
template <class Trace, bool checked>
inline void draw_segment_traced(__m128 p0, __m128 p1) {
    const __m128 d = _mm_sub_ps(p1, p0);  // (dx, dy)
    const bool inside = !checked || wholly_inside(p0, p1);
    if (!inside && !(finite(p0) && finite(p1))) return;
    const __m128 magnitude = _mm_and_ps(d, _mm_castsi128_ps(_mm_setr_epi32(0x7fffffff, 0x7fffffff, 0, 0)));
    if (_mm_comige_ss(magnitude, swapped(magnitude))) {
        // x-major; a zero-length segment lands here and writes nothing.
        const bool forward = x_of(p1) > x_of(p0);
        const __m128 start = forward ? p0 : p1;
        const float limit = forward ? x_of(p1) : x_of(p0);
        const SegmentKind kind = forward ? segment_x_forward : segment_x_reverse;
        Trace::segment(kind);
        if (inside) {
            run_cells<Trace, true>(x_of(start), y_of(start), limit, d, kind);
        } else {
            run_cells_clipped<Trace, true>(x_of(start), y_of(start), limit, slope_of<true>(d), kind);
        }
    } else {
        const bool forward = y_of(p1) > y_of(p0);
        const __m128 start = forward ? p0 : p1;
        const float limit = forward ? y_of(p1) : y_of(p0);
        const SegmentKind kind = forward ? segment_y_forward : segment_y_reverse;
        Trace::segment(kind);
        if (inside) {
            run_cells<Trace, false>(y_of(start), x_of(start), limit, d, kind);
        } else {
            run_cells_clipped<Trace, false>(y_of(start), x_of(start), limit, slope_of<false>(d), kind);
        }
    }
    Trace::segment_done();
}

// The branch test on a vector (x, y) held in double precision: each square
// is exact there and the sum is rounded once. Not a number fails it.
inline bool grows(__m128d v) {
    const __m128d squares = _mm_mul_pd(v, v);
    // The integer shuffle copies and moves in one instruction.
    const __m128d y_square = _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(squares), _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_comige_sd(_mm_add_sd(squares, y_square), _mm_load_sd(&branch_threshold));
}

// Whether every cell of the subtree drawn from origin along a vector of the
// given squared length lies inside the surface with a cell to spare. The
// branches shrink by at most 0.900888 per level, so every cursor of the
// subtree stays within |v| / (1 - 0.900888) < 10.1 |v| of origin; 10.2 leaves
// room for rounding. False for coordinates that are infinite, or both not
// a number (root_origin below sees to that).
inline bool subtree_inside(__m128 origin, double squared_length) {
    const __m128 from_low = _mm_sub_ps(origin, _mm_setr_ps(1.0f, 1.0f, 0.0f, 0.0f));
    const __m128 to_high = _mm_sub_ps(_mm_setr_ps(surface_columns - 2.0f, surface_rows - 2.0f, 0.0f, 0.0f), origin);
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

// The children of a parent vector v = (x, y):
//   child 1: (0.9 x - 0.04 y, 0.9 y + 0.04 x)
//   child 2: (0.15 x + 0.24 y, 0.15 y - 0.24 x)
//   child 3: (0.14 x - 0.25 y, 0.14 y + 0.25 x)
// Each component is two products of a double coefficient and a float
// component and their sum, in double, rounded once to single precision.
// Adding a negated product is subtracting it, and the order of two addends
// does not change their rounded sum, so each formula becomes a product with
// (x, x) plus one with (y, y), lane by lane.

// Child 1 as a pair: (x, x) * (0.9, 0.04) + (y, y) * (-0.04, 0.9).
alignas(16) constexpr double child1_with_x[2] = {child1_a, child1_b};
alignas(16) constexpr double child1_with_y[2] = {-child1_b, child1_a};

// Children 2 and 3 side by side, their x components in one register and
// their y components in another, so that both their tests take one packed
// square and sum:
//   (x2, x3) = (x, x) * (0.15, 0.14) + (y, y) * (0.24, -0.25)
//   (y2, y3) = (y, y) * (0.15, 0.14) + (x, x) * (-0.24, 0.25)
alignas(16) constexpr double later_a[2] = {child2_a, child3_a};
alignas(16) constexpr double later_b_in_x[2] = {child2_b, -child3_b};
alignas(16) constexpr double later_b_in_y[2] = {-child2_b, child3_b};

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
// children. The three child vectors and the later two children's tests are
// computed before the first child grows, and those tests are kept as bits:
// the branch on each then resolves at once after the earlier children's
// subtrees, and a mispredicted one does not wait for the arithmetic. The
// writes, and each child's invocation, still come in the rule's order.
// Checked drawing tests each segment against the surface until a subtree is
// known to lie inside; from there on nothing is checked.
template <class Trace, bool checked>
void grow_drawn(__m128 origin, __m128 v) {
    const __m128d v_double = _mm_cvtps_pd(v);
    if (checked) {
        const __m128d squares = _mm_mul_pd(v_double, v_double);
        const double squared_length = _mm_cvtsd_f64(_mm_add_sd(squares, _mm_unpackhi_pd(squares, squares)));
        if (subtree_inside(origin, squared_length)) {
            grow_drawn<Trace, false>(origin, v);
            return;
        }
    }
    const __m128 end = _mm_add_ps(origin, v);
    draw_segment_traced<Trace, checked>(origin, end);
    // The integer shuffles copy and move in one instruction.
    const __m128i v_bits = _mm_castpd_si128(v_double);
    const __m128d xx = _mm_castsi128_pd(_mm_shuffle_epi32(v_bits, _MM_SHUFFLE(1, 0, 1, 0)));
    const __m128d yy = _mm_castsi128_pd(_mm_shuffle_epi32(v_bits, _MM_SHUFFLE(3, 2, 3, 2)));
    const __m128 c1 = _mm_cvtpd_ps(
        _mm_add_pd(_mm_mul_pd(xx, _mm_load_pd(child1_with_x)), _mm_mul_pd(yy, _mm_load_pd(child1_with_y))));
    const LaterChildren later = later_children(xx, yy);
    grow_invocation<Trace, checked>(end, c1, grows(_mm_cvtps_pd(c1)));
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

void grow_branch(Vec2f origin, Vec2f v) { grow_first<NoTrace>(origin, v); }

void draw_segment(Vec2f p0, Vec2f p1) { draw_segment_traced<NoTrace, true>(pair_of(p0), pair_of(p1)); }

namespace {

void start_counting(FigureCounts* counts, WriteLog* log) {
    *counts = FigureCounts{};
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

}  // namespace

void grow_branch_counted(Vec2f origin, Vec2f v, FigureCounts* counts, WriteLog* log) {
    start_counting(counts, log);
    grow_first<CountTrace>(origin, v);
    stop_counting();
}

void draw_segment_counted(Vec2f p0, Vec2f p1, FigureCounts* counts, WriteLog* log) {
    start_counting(counts, log);
    draw_segment_traced<CountTrace, true>(pair_of(p0), pair_of(p1));
    stop_counting();
}

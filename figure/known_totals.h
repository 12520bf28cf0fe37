#pragma once

// The known totals of both figures drawn from the start pose, (40, 500)
// along (87, -54): the one place the companion tools, the benchmark harness
// and the tests take them from. Plain numbers only: neither renderer
// includes this header, and it includes neither renderer, so the windowed
// edition still shares no renderer code with the console editions.
//
// Every per-kind array is in the order both renderers number their kinds of
// segment (SegmentKind, gui::GridSegment): x-major forward, x-major reverse,
// y-major forward, y-major reverse. Depths count levels below the first
// invocation of grow_branch, as both counted drawings report them.

#include <stdint.h>

struct KnownFigureTotals {
    uint64_t invocations;      // calls of grow_branch
    uint64_t segments[4];      // segments drawn, by kind
    uint64_t silent_segments;  // segments that wrote no cell
    uint64_t writes[4];        // cell writes, by the kind of the writing segment
    uint64_t held[4];          // non-zero cells at the end, by the kind whose value they hold
    int32_t first_column, last_column, first_row, last_row;
    int32_t min_index, max_index;  // smallest and largest cell index written
    int32_t deepest_drawing;       // the deepest invocation that draws a segment
    int32_t deepest;               // the deepest invocation
};

constexpr uint64_t total_of(const uint64_t (&by_kind)[4]) { return by_kind[0] + by_kind[1] + by_kind[2] + by_kind[3]; }

// The console editions' figure in figure_surface.
constexpr KnownFigureTotals console_figure_totals = {
    1653637,
    {185316, 75117, 186681, 104098},
    0,
    {192488, 76311, 190223, 108728},
    {42207, 14969, 45470, 20110},
    40,
    980,
    153,
    657,
    31220,
    752968,
    63,
    64,
};

// The windowed edition's figure in figure_grid.
constexpr KnownFigureTotals gui_figure_totals = {
    1653637,
    {185316, 75117, 186681, 104098},
    422610,
    {45302, 20813, 44711, 28270},
    {27025, 14177, 33176, 16701},
    40,
    979,
    153,
    657,
    31220,
    752202,
    63,
    64,
};

// FNV-1a (64-bit) over the 1024 x 768 cells as they lie in memory, 32-bit
// little-endian words, cell (x, y) at index x * 768 + y: the bytes that
// branchbench_figure --raw writes. The windowed grid's element past the last
// cell is not included. tests/tools/figure/check_figure_tool.py reads these two
// lines by name.
constexpr uint64_t console_cells_fingerprint = 0xA4E651BAE884DBD5;
constexpr uint64_t gui_cells_fingerprint = 0xA892D6887F977B11;

// The branch rule makes one invocation and three more for every segment.
static_assert(console_figure_totals.invocations == 1 + 3 * total_of(console_figure_totals.segments), "");
static_assert(gui_figure_totals.invocations == 1 + 3 * total_of(gui_figure_totals.segments), "");

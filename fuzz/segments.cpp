// Single segments with arbitrary float end points through both renderers'
// draw_segment, each against its literal walk: every write inside the
// surface or grid, in order, and the cells the plain drawing leaves.

#include "fuzz/figure_compare.h"

using namespace figure_fuzz;

namespace {

// Whether the walk along an axis would take more than 2^16 steps before the
// surface, or before its own end short of it: the literal walks take them
// one by one, which would leave the fuzzer a few runs a second. Starts so far
// out that the cursor cannot move (beyond 2^24 + 2) are cheap and stay in;
// the tests walk the long ones.
bool long_walk(float a, float b) {
    const float low = a < b ? a : b, high = a < b ? b : a;
    return low < -65536.0f && low >= -16777220.0f && high - low > 65536.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Renderers renderers;
    Input in{data, size};
    const uint8_t modes = in.byte();
    const Vec2f p0 = point(in, modes & 0x0f);
    const Vec2f p1 = far_end(in, p0, modes >> 4);
    if (long_walk(p0.x, p1.x) || long_walk(p0.y, p1.y)) return -1;

    LiteralDrawing& literal = renderers.literal;

    literal.clear();
    literal_console_segment(p0, p1, &literal);
    FigureCounts counts;
    WriteLog log = renderers.console_write_log();
    draw_segment_counted(p0, p1, &counts, &log);
    renderers.compare_counts(counts, false, "console: counts differ", p0, p1);
    renderers.compare_console_log(log, p0, p1);
    for (uint64_t i = 0; i < log.count; ++i) figure_surface.cell[renderers.console_log[i].index] = 0;
    draw_segment(p0, p1);
    renderers.compare_cells(figure_surface.cell, "console: plain drawing leaves other cells", p0, p1);

    literal.clear();
    literal_gui_segment(p0, p1, &literal);
    gui::GridFigureCounts grid_counts;
    gui::GridWriteLog grid_log = renderers.gui_write_log();
    gui::draw_segment_counted(p0, p1, &grid_counts, &grid_log);
    renderers.compare_counts(grid_counts, false, "gui: counts differ", p0, p1);
    renderers.compare_gui_log(grid_log, p0, p1);
    for (uint64_t i = 0; i < grid_log.count; ++i) renderers.grid()[renderers.gui_log[i].index] = 0;
    gui::draw_segment(p0, p1);
    renderers.compare_cells(renderers.grid(), "gui: plain drawing leaves other cells", p0, p1);

    renderers.check_all_clear(p0, p1);
    return 0;
}

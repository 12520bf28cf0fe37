// Small sub-figures: grow_branch of both renderers from an arbitrary start
// point with a short vector (so the figure stays small), each against its
// literal reference: the number of invocations, every write inside the
// surface or grid in order, and the cells the plain drawing leaves.

#include "fuzz/figure_compare.h"

using namespace figure_fuzz;

namespace {

// At most this squared length: a few thousand invocations.
constexpr double largest_squared_length = 40.0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Renderers renderers;
    Input in{data, size};
    const uint8_t modes = in.byte();
    const Vec2f origin = point(in, modes & 0x0f);
    Vec2f v;
    if (modes & 0x10) {
        v = {in.any_float(), in.any_float()};
    } else {
        // Hundredths: thresholds and exact halves come up often.
        v.x = static_cast<float>(in.half()) * 0.01f;
        v.y = static_cast<float>(in.half()) * 0.01f;
    }
    // Longer vectors grow figures too large to compare at speed.
    if (static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y > largest_squared_length) return -1;

    LiteralDrawing& literal = renderers.literal;

    literal.clear();
    literal_console_branch(origin, v, &literal);
    FigureCounts counts;
    WriteLog log = renderers.console_write_log();
    grow_branch_counted(origin, v, &counts, &log);
    renderers.compare_counts(counts, true, "console: counts differ", origin, v);
    renderers.compare_console_log(log, origin, v);
    for (uint64_t i = 0; i < log.count; ++i) figure_surface.cell[renderers.console_log[i].index] = 0;
    grow_branch(origin, v);
    renderers.compare_cells(figure_surface.cell, "console: plain drawing leaves other cells", origin, v);

    literal.clear();
    literal_gui_branch(origin, v, &literal);
    gui::GridFigureCounts grid_counts;
    gui::GridWriteLog grid_log = renderers.gui_write_log();
    gui::grow_branch_counted(origin, v, &grid_counts, &grid_log);
    renderers.compare_counts(grid_counts, true, "gui: counts differ", origin, v);
    renderers.compare_gui_log(grid_log, origin, v);
    for (uint64_t i = 0; i < grid_log.count; ++i) renderers.grid()[renderers.gui_log[i].index] = 0;
    gui::grow_branch(origin, v);
    renderers.compare_cells(renderers.grid(), "gui: plain drawing leaves other cells", origin, v);

    renderers.check_all_clear(origin, v);
    return 0;
}

// The baselines must draw exactly what the real renderers draw, or the
// benchmarks compare different work.

#include <gtest/gtest.h>
#include <string.h>

#include "bench/baseline_figure.h"
#include "bench/workloads.h"
#include "figure/figure.h"
#ifdef BB_HAVE_GUI_FIGURE
#include "editions/gui/renderer.h"
#endif

namespace {

TEST(Baseline, ConsoleFigureIsTheRenderers) {
    memset(figure_surface.cell, 0, sizeof figure_surface.cell);
    memset(baseline::surface, 0, sizeof baseline::surface);
    const Workload* console = find_workload("console");
    ASSERT_NE(console, nullptr);
    console->draw();
    console->draw_baseline();
    EXPECT_EQ(memcmp(figure_surface.cell, baseline::surface, sizeof baseline::surface), 0);
    EXPECT_EQ(baseline::surface[31220], 0xA0AF20u);  // cell (40, 500): something was drawn
}

// A few single segments, to tell a wrong rasterizer from a wrong recursion.
TEST(Baseline, ConsoleSegments) {
    const Vec2f segments[][2] = {
        {{20, 10}, {10, 14}}, {{7, 3}, {5, 9}}, {{0, 0}, {3, 3}}, {{40.5f, 2.5f}, {43.5f, 2.5f}}, {{10, 10}, {10, 10}},
    };
    for (const auto& s : segments) {
        memset(figure_surface.cell, 0, sizeof figure_surface.cell);
        memset(baseline::surface, 0, sizeof baseline::surface);
        draw_segment(s[0], s[1]);
        baseline::draw_segment(s[0], s[1]);
        EXPECT_EQ(memcmp(figure_surface.cell, baseline::surface, sizeof baseline::surface), 0)
            << "(" << s[0].x << ", " << s[0].y << ") to (" << s[1].x << ", " << s[1].y << ")";
    }
}

#ifdef BB_HAVE_GUI_FIGURE
TEST(Baseline, GuiFigureIsTheRenderers) {
    const Workload* gui_workload = find_workload("gui");
    ASSERT_NE(gui_workload, nullptr);
    gui_workload->prepare();
    ASSERT_NE(gui::figure_grid.slot, nullptr);
    ASSERT_NE(baseline::gui_grid.cells, nullptr);
    const size_t bytes = sizeof(float) * gui::grid_cells;
    memset(gui::figure_grid.slot, 0, bytes);
    memset(baseline::gui_grid.cells, 0, bytes);
    gui_workload->draw();
    gui_workload->draw_baseline();
    // Bit for bit: -0 and NaN payloads must match too.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    EXPECT_EQ(memcmp(gui::figure_grid.slot, baseline::gui_grid.cells, bytes), 0);
    EXPECT_EQ(baseline::gui_grid.cells[31220], 10530592.0f);  // cell (40, 500)
}
#endif

}  // namespace

// Both renderers against their literal references. The references first
// reproduce the rules' own examples and the whole figure; then each renderer
// (counted with every write logged, and plain) must make exactly the
// references' writes on segments that start or end far outside, on small
// branches near the edges, and on the inputs of faults the fuzz targets found.

#include <gtest/gtest.h>

#include <math.h>
#include <stddef.h>
#include <string.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "editions/gui/renderer.h"
#include "figure/figure.h"
#include "figure/known_totals.h"
#include "tests/literal/literal.h"

bool operator==(const LiteralWrite& a, const LiteralWrite& b) { return a.index == b.index && a.word == b.word; }

std::ostream& operator<<(std::ostream& out, const LiteralWrite& w) {
    return out << "(" << w.index / 768 << ", " << w.index % 768 << ": " << std::hex << w.word << std::dec << ")";
}

// Both renderers' count records have one shape: the same fields in the same
// order, so that code written for one reads the other alike.
#define SAME_FIELD(field) (offsetof(FigureCounts, field) == offsetof(gui::GridFigureCounts, field))
static_assert(sizeof(FigureCounts) == sizeof(gui::GridFigureCounts) && SAME_FIELD(invocations) &&
                  SAME_FIELD(segments) && SAME_FIELD(silent_segments) && SAME_FIELD(writes) && SAME_FIELD(min_index) &&
                  SAME_FIELD(max_index) && SAME_FIELD(min_column) && SAME_FIELD(max_column) && SAME_FIELD(min_row) &&
                  SAME_FIELD(max_row) && SAME_FIELD(deepest_drawing) && SAME_FIELD(deepest),
              "the count records differ in shape");
#undef SAME_FIELD

namespace {

constexpr uint32_t console_x_forward = 0xA0AF20, console_x_reverse = 0x609F30;
constexpr uint32_t console_y_forward = 0x50BB50, console_y_reverse = 0x40FF30;
constexpr uint32_t gui_x_forward = 0x4B20AF20, gui_x_reverse = 0x4AC13E60;
constexpr uint32_t gui_y_forward = 0x4AA176A0, gui_y_reverse = 0x4A81FE60;

std::string describe(Vec2f p0, Vec2f p1) {
    std::ostringstream out;
    out.precision(9);
    out << "(" << p0.x << ", " << p0.y << ") to (" << p1.x << ", " << p1.y << ")";
    return out.str();
}

std::vector<LiteralWrite> writes_at(std::vector<std::pair<int32_t, int32_t>> cells, uint32_t word) {
    std::vector<LiteralWrite> writes;
    for (auto& cell : cells) writes.push_back({cell.first * 768 + cell.second, word});
    return writes;
}

class LiteralFigure : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gui::memory_state.program_heap = HeapCreate(0, 4096, 0); }
    static void TearDownTestSuite() {
        HeapDestroy(gui::memory_state.program_heap);
        gui::memory_state.program_heap = nullptr;
        gui::figure_grid = {};
    }
    void SetUp() override { ASSERT_NE(gui::figure_grid_create(), nullptr); }

    static uint32_t* grid() { return static_cast<uint32_t*>(gui::figure_grid.slot); }
    static constexpr size_t cells_bytes = size_t{1024} * 768 * 4;

    static void clear_all() {
        memset(figure_surface.cell, 0, cells_bytes);
        memset(grid(), 0, cells_bytes + 4);
    }

    static std::vector<LiteralWrite> console_logged(const WriteLog& log) {
        std::vector<LiteralWrite> writes;
        for (uint64_t i = 0; i < log.count; ++i) writes.push_back({log.writes[i].index, log.writes[i].colour});
        return writes;
    }
    static std::vector<LiteralWrite> gui_logged(const gui::GridWriteLog& log) {
        std::vector<LiteralWrite> writes;
        for (uint64_t i = 0; i < log.count; ++i) writes.push_back({log.writes[i].index, log.writes[i].bits});
        return writes;
    }

    // The segment through both renderers, counted and plain, against the
    // literal walks: the same writes in the same order, and the same cells
    // left in the whole surface and grid (the grid's extra element included).
    void expect_literal_segment(Vec2f p0, Vec2f p1, const std::string& what) {
        console.clear();
        literal_console_segment(p0, p1, &console);
        clear_all();
        FigureCounts counts;
        WriteLog log{console_buffer.data(), console_buffer.size(), 0};
        draw_segment_counted(p0, p1, &counts, &log);
        EXPECT_EQ(console_logged(log), console.writes) << "console, " << what;
        memset(figure_surface.cell, 0, cells_bytes);
        draw_segment(p0, p1);
        EXPECT_EQ(memcmp(figure_surface.cell, console.cells.data(), cells_bytes), 0) << "console, plain, " << what;

        gui_drawing.clear();
        literal_gui_segment(p0, p1, &gui_drawing);
        clear_all();
        gui::GridFigureCounts grid_counts;
        gui::GridWriteLog grid_log{gui_buffer.data(), gui_buffer.size(), 0};
        gui::draw_segment_counted(p0, p1, &grid_counts, &grid_log);
        EXPECT_EQ(gui_logged(grid_log), gui_drawing.writes) << "gui, " << what;
        memset(grid(), 0, cells_bytes + 4);
        gui::draw_segment(p0, p1);
        EXPECT_EQ(memcmp(grid(), gui_drawing.cells.data(), cells_bytes), 0) << "gui, plain, " << what;
        EXPECT_EQ(grid()[size_t{1024} * 768], 0u) << "gui, the element past the grid, " << what;
    }

    // The same for a branch and all its descendants, with the invocations.
    void expect_literal_branch(Vec2f origin, Vec2f v, const std::string& what) {
        console.clear();
        literal_console_branch(origin, v, &console);
        clear_all();
        FigureCounts counts;
        WriteLog log{console_buffer.data(), console_buffer.size(), 0};
        grow_branch_counted(origin, v, &counts, &log);
        EXPECT_EQ(counts.invocations, console.invocations) << "console, " << what;
        EXPECT_EQ(console_logged(log), console.writes) << "console, " << what;
        memset(figure_surface.cell, 0, cells_bytes);
        grow_branch(origin, v);
        EXPECT_EQ(memcmp(figure_surface.cell, console.cells.data(), cells_bytes), 0) << "console, plain, " << what;

        gui_drawing.clear();
        literal_gui_branch(origin, v, &gui_drawing);
        clear_all();
        gui::GridFigureCounts grid_counts;
        gui::GridWriteLog grid_log{gui_buffer.data(), gui_buffer.size(), 0};
        gui::grow_branch_counted(origin, v, &grid_counts, &grid_log);
        EXPECT_EQ(grid_counts.invocations, gui_drawing.invocations) << "gui, " << what;
        EXPECT_EQ(gui_logged(grid_log), gui_drawing.writes) << "gui, " << what;
        memset(grid(), 0, cells_bytes + 4);
        gui::grow_branch(origin, v);
        EXPECT_EQ(memcmp(grid(), gui_drawing.cells.data(), cells_bytes), 0) << "gui, plain, " << what;
        EXPECT_EQ(grid()[size_t{1024} * 768], 0u) << "gui, the element past the grid, " << what;
    }

    void expect_literal_off_surface(std::initializer_list<double> distances);

    LiteralDrawing console, gui_drawing;
    std::vector<CellWrite> console_buffer = std::vector<CellWrite>(1 << 20);
    std::vector<gui::GridWrite> gui_buffer = std::vector<gui::GridWrite>(1 << 20);
};

// The references themselves: the rules' examples, cell for cell and in order.
TEST_F(LiteralFigure, ReferencesDrawTheRulesExamples) {
    struct Example {
        Vec2f p0, p1;
        std::vector<LiteralWrite> console, gui;
    };
    const Example examples[] = {
        {{20, 10},
         {10, 14},
         writes_at({{10, 14}, {11, 14}, {12, 13}, {13, 13}, {14, 12}, {15, 12}, {16, 12}, {17, 11}, {18, 11}, {19, 10}},
                   console_x_reverse),
         writes_at({{10, 14}, {11, 14}, {12, 14}, {13, 14}, {14, 14}, {15, 14}, {16, 14}, {17, 14}, {18, 14}, {19, 14}},
                   gui_x_reverse)},
        {{7, 3},
         {5, 9},
         writes_at({{7, 3}, {7, 4}, {6, 5}, {6, 6}, {6, 7}, {5, 8}}, console_y_forward),
         writes_at({{7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}}, gui_y_forward)},
        {{5, 9},
         {7, 3},
         writes_at({{7, 3}, {7, 4}, {6, 5}, {6, 6}, {6, 7}, {5, 8}}, console_y_reverse),
         writes_at({{7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}}, gui_y_reverse)},
        {{0, 0},
         {3, 3},
         writes_at({{0, 0}, {1, 1}, {2, 2}}, console_x_forward),
         writes_at({{0, 0}, {1, 1}, {2, 2}}, gui_x_forward)},
        {{3, 1},
         {3, 4},
         writes_at({{3, 1}, {3, 2}, {3, 3}}, console_y_forward),
         writes_at({{3, 1}, {3, 2}, {3, 3}}, gui_y_forward)},
        {{40.5f, 2.5f},
         {43.5f, 2.5f},
         writes_at({{40, 2}, {42, 2}, {42, 2}}, console_x_forward),
         writes_at({{40, 2}, {41, 2}, {42, 2}, {43, 2}}, gui_x_forward)},
        {{0, 1},
         {4, 3},
         writes_at({{0, 1}, {1, 2}, {2, 2}, {3, 2}}, console_x_forward),
         writes_at({{0, 1}, {1, 2}, {2, 2}, {3, 2}}, gui_x_forward)},
        {{0, 3},
         {4, 1},
         writes_at({{0, 3}, {1, 2}, {2, 2}, {3, 2}}, console_x_forward),
         writes_at({{0, 3}, {1, 2}, {2, 2}, {3, 2}}, gui_x_forward)},
        {{10, 10}, {10, 10}, {}, {}},
    };
    for (const Example& e : examples) {
        console.clear();
        literal_console_segment(e.p0, e.p1, &console);
        EXPECT_EQ(console.writes, e.console) << describe(e.p0, e.p1);
        gui_drawing.clear();
        literal_gui_segment(e.p0, e.p1, &gui_drawing);
        EXPECT_EQ(gui_drawing.writes, e.gui) << describe(e.p0, e.p1);
    }
}

// The references give the whole figure's totals, and both renderers leave
// exactly the references' cells.
TEST_F(LiteralFigure, WholeFigure) {
    literal_console_branch({40, 500}, {87, -54}, &console);
    EXPECT_EQ(console.invocations, console_figure_totals.invocations);
    EXPECT_EQ(console.segments, total_of(console_figure_totals.segments));
    EXPECT_EQ(console.writes.size(), total_of(console_figure_totals.writes));
    EXPECT_EQ(console.outside, 0u);
    uint64_t non_zero = 0;
    for (uint32_t cell : console.cells) non_zero += cell != 0;
    EXPECT_EQ(non_zero, total_of(console_figure_totals.held));
    clear_all();
    grow_branch({40, 500}, {87, -54});
    EXPECT_EQ(memcmp(figure_surface.cell, console.cells.data(), cells_bytes), 0);

    literal_gui_branch({40, 500}, {87, -54}, &gui_drawing);
    EXPECT_EQ(gui_drawing.invocations, gui_figure_totals.invocations);
    EXPECT_EQ(gui_drawing.segments, total_of(gui_figure_totals.segments));
    EXPECT_EQ(gui_drawing.writes.size(), total_of(gui_figure_totals.writes));
    EXPECT_EQ(gui_drawing.outside, 0u);
    non_zero = 0;
    for (uint32_t cell : gui_drawing.cells) non_zero += cell != 0;
    EXPECT_EQ(non_zero, total_of(gui_figure_totals.held));
    gui::grow_branch({40, 500}, {87, -54});
    EXPECT_EQ(memcmp(grid(), gui_drawing.cells.data(), cells_bytes), 0);
}

// Where the windowed walk's minor coordinate stands after k steps, as the
// reference takes them at once, against the steps themselves.
TEST_F(LiteralFigure, ReferenceSkipMatchesTheSteps) {
    const float slopes[] = {0.0f, 0.3f, -0.3f, 0.5f, -0.5f, 0.50000006f, -0.49999997f, 0.8f, -1.0f, NAN};
    for (float slope : slopes) {
        for (double start : {-7.0, -6.0, 0.0, 5.0, 6.0}) {
            double minor = start;
            for (int k = 0; k < 6; ++k) {
                const double skipped = literal_gui_minor_after(start, slope, k);
                if (isnan(minor)) {
                    EXPECT_TRUE(isnan(skipped)) << slope << " " << start << " " << k;
                } else {
                    EXPECT_EQ(skipped, minor) << slope << " " << start << " " << k;
                }
                minor = nearbyint(minor + static_cast<double>(slope));
            }
        }
    }
}

// Segments that start or end far outside: d cells before the first or past
// the last column or row along the major axis, crossing the whole surface
// through its middle to 20 cells beyond the far edge, drawn both ways.
void LiteralFigure::expect_literal_off_surface(std::initializer_list<double> distances) {
    // The last two: 1 / sqrt(2) and -1 / pi.
    const double slopes[] = {0, 0.5, -0.5, 1, -1, 0.70710678118654752, -0.31830988618379067};
    for (double d : distances) {
        for (bool x_major : {true, false}) {
            const double cells = x_major ? 1024 : 768;
            const double middle = x_major ? 512 : 384, minor_middle = x_major ? 384 : 512;
            for (bool low_side : {true, false}) {
                const double start = low_side ? -d : cells - 1 + d;
                const double finish = low_side ? cells - 1 + 20 : -20;
                for (double slope : slopes) {
                    const float major0 = static_cast<float>(start), major1 = static_cast<float>(finish);
                    const float minor0 = static_cast<float>(minor_middle + slope * (start - middle));
                    const float minor1 = static_cast<float>(minor_middle + slope * (finish - middle));
                    Vec2f outside = x_major ? Vec2f{major0, minor0} : Vec2f{minor0, major0};
                    Vec2f across = x_major ? Vec2f{major1, minor1} : Vec2f{minor1, major1};
                    for (bool from_outside : {true, false}) {
                        const Vec2f p0 = from_outside ? outside : across;
                        const Vec2f p1 = from_outside ? across : outside;
                        std::ostringstream what;
                        what << d << " cells " << (low_side ? "before" : "past") << " the surface along "
                             << (x_major ? "x" : "y") << ", slope " << slope << ": " << describe(p0, p1);
                        expect_literal_segment(p0, p1, what.str());
                        // Not a table that compares empty drawings. (The windowed
                        // walk keeps its row at slopes up to one half and
                        // moves diagonally above: from farther out it may
                        // miss the grid.)
                        if (d <= 1e4) {
                            EXPECT_FALSE(console.writes.empty()) << what.str();
                        }
                        if (d <= 50) {
                            EXPECT_FALSE(gui_drawing.writes.empty()) << what.str();
                        }
                    }
                }
            }
        }
    }
}

TEST_F(LiteralFigure, OffSurfaceSegments) { expect_literal_off_surface({1, 50, 1e4, 1e30}); }

// Starts so far out that the walks take 10^7 to 2^24 + 2 steps before the
// surface, one by one; the emulated 32-bit build leaves these out.
TEST_F(LiteralFigure, OffSurfaceSegmentsLongWalks) { expect_literal_off_surface({1e7, 16777216, 16777218}); }

// Beyond 2^24 + 2 before the surface adding 1 no longer moves the cursor:
// the console walk would never end and writes nothing. From 2^24 + 2 the
// cursor moves by 2 once, then by 1, and comes in.
TEST_F(LiteralFigure, ConsoleCursorThatCannotMove) {
    struct Case {
        Vec2f p0, p1;
        size_t writes;
    };
    const Case cases[] = {
        {{-16777220.0f, 300}, {2000, 300}, 0},  {{-16777218.0f, 300}, {2000, 300}, 1024},
        {{1e30f, 300}, {-1e30f, 300}, 0},       {{-3e38f, 300}, {3e38f, 300}, 0},
        {{300, -16777216.0f}, {300, 800}, 768},
    };
    for (const Case& c : cases) {
        expect_literal_segment(c.p0, c.p1, describe(c.p0, c.p1));
        EXPECT_EQ(console.writes.size(), c.writes) << describe(c.p0, c.p1);
    }
}

// The first fault the segment fuzz target found: a segment wholly inside the
// grid with a slope of exactly one half, whose walk the check could not prove
// inside, started one cell off its first cell when its first minor value was
// odd (the windowed renderer took the step of the half slope before the first
// cell). The fuzz input is kept in fuzz/corpus/segments as well.
TEST_F(LiteralFigure, HalfSlopeInsideTheGridNearItsEdge) {
    const std::pair<Vec2f, Vec2f> cases[] = {
        {{-0.5f, 766.5f}, {31.375f, 702.75f}},  // the fuzz target's input
        {{100, 761}, {110, 766}},
        {{110, 766}, {100, 761}},
        {{1017, 3}, {1023, 0}},
        {{3, 1017}, {0, 1023}},
    };
    for (auto& c : cases) expect_literal_segment(c.first, c.second, describe(c.first, c.second));

    ASSERT_NE(gui::figure_grid_create(), nullptr);
    gui::draw_segment({100, 761}, {110, 766});
    std::vector<LiteralWrite> expected = writes_at({{100, 761}}, gui_x_forward);
    for (int32_t x = 101; x < 110; ++x) expected.push_back({x * 768 + 762, gui_x_forward});
    for (const LiteralWrite& w : expected) EXPECT_EQ(grid()[w.index], w.word) << w;
    EXPECT_EQ(grid()[100 * 768 + 762], 0u);
}

// The fault the branch fuzz target found: with an origin coordinate that is
// not a number, the test that proves a subtree inside took the other
// coordinate's margin, and both renderers drew the subtree without checks,
// writing far outside their memory. Nothing may be written.
TEST_F(LiteralFigure, OriginNotANumber) {
    const float nan = NAN;
    const std::pair<Vec2f, Vec2f> cases[] = {
        {{nan, 0.25f}, {2.55f, 0}},  // the fuzz target's input
        {{nan, 400}, {0, 2.55f}},
        {{500, nan}, {2.55f, 0}},
        {{500, nan}, {0, -3}},
    };
    for (auto& c : cases) {
        expect_literal_branch(c.first, c.second, describe(c.first, c.second));
        EXPECT_TRUE(console.writes.empty());
        EXPECT_GT(console.invocations, 1u);
    }
}

// Segments on the surface's last row and column at a rounding tie: 767.5
// and 1023.5 round to 768 and 1024, one past the surface, so the console
// renderer must walk them checked. Kept in fuzz/corpus/segments as well.
TEST_F(LiteralFigure, TiesOnTheLastRowAndColumn) {
    const std::pair<Vec2f, Vec2f> cases[] = {
        {{384, 767.5f}, {512, 767.5f}},
        {{1023.5f, 384}, {1023.5f, 512}},
        {{512, 766.5f}, {384, 766.5f}},
    };
    for (auto& c : cases) expect_literal_segment(c.first, c.second, describe(c.first, c.second));
}

// Branches inside the grid whose first segment is a slope tie, |dy| = |dx|:
// both renderers draw the subtree without checks there, and a tie takes the
// x-major walk (its cells and its value). The first two are kept in
// fuzz/corpus/branches as well; a 60 s fuzz run was what found a tie sent to
// the y-major walk.
TEST_F(LiteralFigure, SlopeTiesInsideTheGrid) {
    const std::pair<Vec2f, Vec2f> cases[] = {
        {{512, 384}, {3.5f, 3.5f}},     {{512, 384}, {-2.5f, 2.5f}}, {{512, 384}, {3, -3}},
        {{512, 384}, {-4.25f, -4.25f}}, {{300.5f, 200.5f}, {5, 5}},
    };
    for (auto& c : cases) {
        expect_literal_branch(c.first, c.second, describe(c.first, c.second));
        ASSERT_FALSE(gui_drawing.writes.empty());
        // The first segment's first cell, in the x-major walk's value.
        const uint32_t x_major = c.second.x > 0 ? gui_x_forward : gui_x_reverse;
        EXPECT_EQ(gui_drawing.writes.front().word, x_major) << describe(c.first, c.second);
    }
}

// Small branches at the edges and corners, where the checked drawing hands
// subtrees to the unchecked one.
TEST_F(LiteralFigure, SmallBranchesAtTheEdges) {
    const Vec2f origins[] = {{0.5f, 0.5f}, {1023, 767}, {-3, 400}, {1020.3f, 10.7f}, {512, 766.6f}, {1.2f, 1.9f}};
    const Vec2f vectors[] = {{5, 0}, {-4.2f, 3.3f}, {0, -6}, {3.5f, 3.5f}, {-2.5f, -1.25f}};
    for (Vec2f origin : origins) {
        for (Vec2f v : vectors) expect_literal_branch(origin, v, describe(origin, v));
    }
}

}  // namespace

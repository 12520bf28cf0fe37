// The windowed edition's figure: single segments and small branches of the
// rules, segments that reach outside the grid, and the whole figure from the
// start pose, counted and as it lies in the grid.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "editions/gui/renderer.h"
#include "figure/known_totals.h"
#include "tests/support/known_counts.h"

namespace {

using gui::figure_grid;
using gui::grid_columns;
using gui::grid_rows;
using gui::GridFigureCounts;

uint32_t bits(float value) {
    uint32_t word;
    memcpy(&word, &value, sizeof word);
    return word;
}

const uint32_t y_forward = bits(gui::grid_value[gui::grid_y_forward]);
const uint32_t y_reverse = bits(gui::grid_value[gui::grid_y_reverse]);
const uint32_t x_forward = bits(gui::grid_value[gui::grid_x_forward]);
const uint32_t x_reverse = bits(gui::grid_value[gui::grid_x_reverse]);

struct Cell {
    int32_t x, y;
    uint32_t value;  // the bits of the stored float
    bool operator==(const Cell& other) const { return x == other.x && y == other.y && value == other.value; }
    bool operator<(const Cell& other) const { return std::tie(x, y, value) < std::tie(other.x, other.y, other.value); }
};

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
    return out << "(" << cell.x << ", " << cell.y << ": " << std::hex << cell.value << std::dec << ")";
}

const uint32_t* grid_words() { return static_cast<const uint32_t*>(figure_grid.slot); }

// Every non-zero cell, in column order.
std::vector<Cell> written_cells() {
    std::vector<Cell> cells;
    const uint32_t* words = grid_words();
    for (int32_t x = 0; x < grid_columns; ++x) {
        for (int32_t y = 0; y < grid_rows; ++y) {
            uint32_t word = words[x * grid_rows + y];
            if (word != 0) cells.push_back({x, y, word});
        }
    }
    return cells;
}

class GridFigure : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gui::memory_state.program_heap = HeapCreate(0, 4096, 0); }
    static void TearDownTestSuite() {
        HeapDestroy(gui::memory_state.program_heap);
        gui::memory_state = gui::MemoryState{};
        figure_grid = {};
    }
    // A fresh zeroed grid for every test: the old block is released first.
    void SetUp() override { ASSERT_NE(gui::figure_grid_create(), nullptr); }

    static std::vector<Cell> drawn(Vec2f p0, Vec2f p1) {
        EXPECT_NE(gui::figure_grid_create(), nullptr);
        gui::draw_segment(p0, p1);
        return written_cells();
    }
    // The element past the last cell.
    static uint32_t extra_element() { return grid_words()[gui::grid_cells]; }
};

std::vector<Cell> cells_of(std::vector<std::pair<int32_t, int32_t>> points, uint32_t value, int32_t shift = 0) {
    std::vector<Cell> cells;
    for (auto& point : points) cells.push_back({point.first + shift, point.second + shift, value});
    std::sort(cells.begin(), cells.end());
    return cells;
}

std::vector<std::pair<int32_t, int32_t>> diagonal(int32_t x, int32_t y, int32_t dy, int32_t count) {
    std::vector<std::pair<int32_t, int32_t>> points;
    for (int32_t k = 0; k < count; ++k) points.push_back({x + k, y + k * dy});
    return points;
}

struct SegmentCase {
    const char* what;
    Vec2f p0, p1;
    std::vector<std::pair<int32_t, int32_t>> cells;
    uint32_t value;
};

const std::vector<SegmentCase>& segment_cases() {
    static const std::vector<SegmentCase> cases = {
        {"x-major reverse, slope -0.4: one row", {20, 10}, {10, 14}, diagonal(10, 14, 0, 10), x_reverse},
        {"x-major forward", {10, 14}, {20, 10}, diagonal(10, 14, 0, 10), x_forward},
        {"y-major forward, slope -1/3: one column",
         {7, 3},
         {5, 9},
         {{7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}},
         y_forward},
        {"y-major reverse", {5, 9}, {7, 3}, {{7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}}, y_reverse},
        {"diagonal tie is x-major", {0, 0}, {3, 3}, diagonal(0, 0, 1, 3), x_forward},
        {"vertical run", {3, 1}, {3, 4}, {{3, 1}, {3, 2}, {3, 3}}, y_forward},
        {"ties to even, far end excluded", {40.5f, 2.5f}, {43.5f, 2.5f}, diagonal(40, 2, 0, 4), x_forward},
        {"slope 0.5 from an odd row: one step", {0, 1}, {4, 3}, {{0, 1}, {1, 2}, {2, 2}, {3, 2}}, x_forward},
        {"slope 0.5 from an even row: none", {0, 0}, {4, 2}, diagonal(0, 0, 0, 4), x_forward},
        {"slope -0.5 from an odd row", {0, 3}, {4, 1}, {{0, 3}, {1, 2}, {2, 2}, {3, 2}}, x_forward},
        {"y-major slope 0.5 from an odd column", {1, 0}, {3, 4}, {{1, 0}, {2, 1}, {2, 2}, {2, 3}}, y_forward},
        {"same nearest end points: nothing", {10.2f, 4}, {10.4f, 4.1f}, {}, 0},
        {"zero length: nothing", {10, 10}, {10, 10}, {}, 0},
        {"the figure's first segment", {40, 500}, {127, 446}, diagonal(40, 500, -1, 87), x_forward},
        {"the figure's second segment",
         {127, 446},
         {207.45999145507812f, 400.8800048828125f},
         diagonal(127, 446, -1, 80),
         x_forward},
        {"the figure's fourth segment",
         {281.67877197265625f, 363.49041748046875f},
         {349.97125244140625f, 332.80853271484375f},
         diagonal(282, 363, 0, 68),
         x_forward},
    };
    return cases;
}

TEST_F(GridFigure, SegmentsWriteTheirCells) {
    for (const SegmentCase& c : segment_cases()) {
        // An even shift keeps every rounding tie.
        for (int32_t shift : {0, 100}) {
            Vec2f p0 = {c.p0.x + shift, c.p0.y + shift};
            Vec2f p1 = {c.p1.x + shift, c.p1.y + shift};
            EXPECT_EQ(drawn(p0, p1), cells_of(c.cells, c.value, shift)) << c.what << ", shifted by " << shift;
        }
    }
}

TEST_F(GridFigure, CountedSegmentsAreTheSameCode) {
    for (const SegmentCase& c : segment_cases()) {
        ASSERT_NE(gui::figure_grid_create(), nullptr);
        GridFigureCounts counts;
        gui::draw_segment_counted(c.p0, c.p1, &counts);
        EXPECT_EQ(written_cells(), cells_of(c.cells, c.value)) << c.what;
        uint64_t writes = counts.writes[0] + counts.writes[1] + counts.writes[2] + counts.writes[3];
        EXPECT_EQ(writes, c.cells.size()) << c.what;
        EXPECT_EQ(counts.silent_segments, c.cells.empty() ? 1u : 0u) << c.what;
    }
}

TEST_F(GridFigure, SmallBranches) {
    struct BranchCase {
        const char* what;
        Vec2f v;
        uint64_t invocations;
        uint64_t segments;
        int32_t deepest_drawing, deepest;  // levels below the first invocation
    };
    const float nan = NAN;
    const BranchCase cases[] = {
        // s about 0.017161: drawn, but nearest(10.131) = 10 leaves the walk empty.
        {"just above the threshold", {0.131f, 0}, 4, 1, 0, 1},
        {"below the threshold", {0.13f, 0}, 1, 0, -1, 0},
        {"not a number", {nan, 5}, 1, 0, -1, 0},
        {"not a number in y", {5, nan}, 1, 0, -1, 0},
    };
    for (const BranchCase& c : cases) {
        ASSERT_NE(gui::figure_grid_create(), nullptr);
        GridFigureCounts counts;
        gui::grow_branch_counted({10, 10}, c.v, &counts);
        EXPECT_EQ(counts.invocations, c.invocations) << c.what;
        EXPECT_EQ(counts.deepest_drawing, c.deepest_drawing) << c.what;
        EXPECT_EQ(counts.deepest, c.deepest) << c.what;
        EXPECT_EQ(counts.segments[0] + counts.segments[1] + counts.segments[2] + counts.segments[3], c.segments)
            << c.what;
    }
    ASSERT_NE(gui::figure_grid_create(), nullptr);
    gui::grow_branch({10, 10}, {0.131f, 0});
    EXPECT_TRUE(written_cells().empty());
}

// The rule itself with integers that cannot overflow, walked from the start
// however far away it lies; only the cells inside the grid are kept.
std::vector<Cell> rule_cells(Vec2f p0, Vec2f p1) {
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    const bool y_major = fabsf(dy) > fabsf(dx);
    const float slope = y_major ? dx / dy : dy / dx;
    const bool forward = y_major ? p0.y < p1.y : p0.x < p1.x;
    const Vec2f s = forward ? p0 : p1, e = forward ? p1 : p0;
    const uint32_t value = y_major ? (forward ? y_forward : y_reverse) : (forward ? x_forward : x_reverse);
    double major = nearbyint(y_major ? s.y : s.x);
    double minor = nearbyint(y_major ? s.x : s.y);
    const double end = nearbyint(y_major ? e.y : e.x);
    std::vector<Cell> cells;
    // NOLINTNEXTLINE(cert-flp30-c): the rule's walk steps in double
    for (; major < end; major += 1) {
        const double x = y_major ? minor : major, y = y_major ? major : minor;
        if (x >= 0 && x < grid_columns && y >= 0 && y < grid_rows) {
            cells.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y), value});
        }
        minor = nearbyint(minor + static_cast<double>(slope));
    }
    std::sort(cells.begin(), cells.end());
    return cells;
}

TEST_F(GridFigure, SegmentsReachingOutsideWriteOnlyTheirCellsInside) {
    const std::pair<Vec2f, Vec2f> cases[] = {
        {{1000.3f, 100.2f}, {1100.7f, 131.9f}},  // off the right edge
        {{1100.7f, 131.9f}, {1000.3f, 100.2f}},  // the same, reverse
        {{500.4f, 700.1f}, {530.6f, 800.8f}},    // off the bottom edge
        {{200.2f, 30.5f}, {150.9f, -60.1f}},     // off the top edge
        {{3.2f, 5.1f}, {60.7f, -20.3f}},         // the minor walk leaves through the top
        {{-10, 5}, {10, 5}},                     // starting left of the grid
        {{7, 20}, {7, -4000}},                   // far above
        {{-300.5f, -200.5f}, {300.5f, 400.5f}},  // the diagonal comes in through the corner
        {{-50, 300}, {90, 240}},                 // slope about -0.43: a row, entering from the left
        {{-50.5f, 301}, {90.3f, 230.6f}},        // slope 0.5 with the start outside
        {{0.0f, 767.4f}, {40.0f, 767.4f}},       // along the last row
        {{1023.2f, 10.0f}, {1023.2f, 30.0f}},    // along the last column
        {{1020, 0}, {1030, 0}},                  // would reach the element past the last cell
        {{5, 760}, {60, 790}},                   // the minor walk leaves through the bottom
    };
    for (auto& c : cases) {
        std::vector<Cell> expected = rule_cells(c.first, c.second);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(drawn(c.first, c.second), expected)
            << "(" << c.first.x << ", " << c.first.y << ") to (" << c.second.x << ", " << c.second.y << ")";
        EXPECT_EQ(extra_element(), 0u);
    }
}

TEST_F(GridFigure, SegmentsFarBeyondTheGrid) {
    std::vector<Cell> row;
    for (int32_t x = 0; x < grid_columns; ++x) row.push_back({x, 300, x_reverse});
    EXPECT_EQ(drawn({1e30f, 300}, {-1e30f, 300}), row);
    // The difference overflows to infinity; the slope 0 / inf is still 0.
    EXPECT_EQ(drawn({-3e38f, 300}, {3e38f, 300}).size(), static_cast<size_t>(grid_columns));

    // Skipped steps of the diagonal are taken at once: it enters at (0, 0).
    std::vector<Cell> diagonal_cells;
    for (int32_t k = 0; k < grid_rows; ++k) diagonal_cells.push_back({k, k, x_forward});
    EXPECT_EQ(drawn({-1e30f, -1e30f}, {1e30f, 1e30f}), diagonal_cells);

    const float inf = INFINITY, nan = NAN;
    const std::pair<Vec2f, Vec2f> nothing[] = {
        {{-100, -100}, {-50, -80}}, {{2000, 10}, {2100, 50}},
        {{10, 900}, {40, 1000}},    {{-3e38f, -3e38f}, {3e38f, 3e38f}},  // both differences infinite: the slope is NaN
        {{inf, 5}, {10, 5}},        {{10, 5}, {-inf, 5}},
        {{nan, 5}, {10, 5}},        {{10, 5}, {20, nan}},
        {{5, 5}, {5, nan}},
    };
    for (auto& c : nothing) {
        EXPECT_TRUE(drawn(c.first, c.second).empty())
            << "(" << c.first.x << ", " << c.first.y << ") to (" << c.second.x << ", " << c.second.y << ")";
    }
}

// Many segments around and across the edges, each against the rule; a write
// anywhere else shows as a cell left over at the end.
TEST_F(GridFigure, SweepAcrossTheEdgesMatchesTheRule) {
    uint32_t seed = 12345;
    auto next = [&seed](int32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(range));
    };
    auto coordinate = [&](int32_t low, int32_t range) {
        // Quarter steps make rounding ties and slopes of exactly one half common.
        return static_cast<float>(low + next(range)) + 0.25f * static_cast<float>(next(4));
    };
    uint32_t* words = static_cast<uint32_t*>(figure_grid.slot);
    for (int32_t i = 0; i < 4000; ++i) {
        Vec2f p0 = {coordinate(-150, 1324), coordinate(-150, 1068)};
        Vec2f p1 = {coordinate(-150, 1324), coordinate(-150, 1068)};
        if (i % 4 == 0) p1 = {p0.x + coordinate(-40, 80), p0.y + coordinate(-40, 80)};
        gui::draw_segment(p0, p1);
        for (const Cell& cell : rule_cells(p0, p1)) {
            uint32_t& word = words[cell.x * grid_rows + cell.y];
            ASSERT_EQ(word, cell.value) << "(" << p0.x << ", " << p0.y << ") to (" << p1.x << ", " << p1.y << ") at "
                                        << cell;
            word = 0;
        }
    }
    EXPECT_TRUE(written_cells().empty());
    EXPECT_EQ(extra_element(), 0u);
}

TEST_F(GridFigure, WholeFigureCounts) {
    GridFigureCounts counts;
    gui::grow_branch_counted(gui::grid_start_point, gui::grid_start_vector, &counts);
    expect_known_counts(counts, gui_figure_totals);
}

// FNV-1a over the grid's cells as they lie in memory, without the element
// past them.
uint64_t grid_hash() {
    uint64_t hash = 14695981039346656037ull;
    const unsigned char* bytes = static_cast<const unsigned char*>(figure_grid.slot);
    for (int32_t i = 0; i < gui::grid_cells * 4; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

TEST_F(GridFigure, WholeFigureInTheGrid) {
    gui::grow_branch(gui::grid_start_point, gui::grid_start_vector);
    const uint32_t values[4] = {x_forward, x_reverse, y_forward, y_reverse};  // by GridSegment
    uint64_t by_value[4] = {};
    uint64_t distinct = 0, other = 0;
    const uint32_t* words = grid_words();
    for (int32_t i = 0; i < gui::grid_cells; ++i) {
        if (words[i] == 0) continue;
        ++distinct;
        const uint32_t* found = std::find(values, values + 4, words[i]);
        if (found == values + 4) {
            ++other;
        } else {
            ++by_value[found - values];
        }
    }
    EXPECT_EQ(distinct, total_of(gui_figure_totals.held));
    for (int kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(by_value[kind], gui_figure_totals.held[kind]) << "cells of kind " << kind;
    }
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(words[31220], x_forward);  // (40, 500), the first cell drawn
    EXPECT_EQ(extra_element(), 0u);

    // Every build, 32-bit and Windows included, must leave these exact bits.
    const uint64_t plain = grid_hash();
    EXPECT_EQ(plain, gui_cells_fingerprint) << std::hex << plain;

    // The counted drawing leaves the same grid.
    ASSERT_NE(gui::figure_grid_create(), nullptr);
    GridFigureCounts counts;
    gui::grow_branch_counted(gui::grid_start_point, gui::grid_start_vector, &counts);
    EXPECT_EQ(grid_hash(), plain);
}

}  // namespace

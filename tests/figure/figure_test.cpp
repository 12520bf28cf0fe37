// The console figure: single segments, small branches, the whole figure from
// the start pose, and segments that reach outside the surface.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "figure/figure.h"
#include "figure/known_totals.h"
#include "tests/support/known_counts.h"

namespace {

struct Cell {
    int32_t x, y;
    uint32_t colour;
    bool operator==(const Cell& other) const { return x == other.x && y == other.y && colour == other.colour; }
    bool operator<(const Cell& other) const {
        return std::tie(x, y, colour) < std::tie(other.x, other.y, other.colour);
    }
};

void clear_surface() { memset(figure_surface.cell, 0, sizeof figure_surface.cell); }

std::vector<Cell> written_cells() {
    std::vector<Cell> cells;
    for (int32_t x = 0; x < surface_columns; ++x) {
        for (int32_t y = 0; y < surface_rows; ++y) {
            uint32_t colour = figure_surface.cell[x * surface_rows + y];
            if (colour != 0) cells.push_back({x, y, colour});
        }
    }
    return cells;
}

std::vector<Cell> drawn(Vec2f p0, Vec2f p1) {
    clear_surface();
    draw_segment(p0, p1);
    return written_cells();
}

std::vector<Cell> with_colour(std::vector<std::pair<int32_t, int32_t>> points, uint32_t colour, int32_t shift = 0) {
    std::vector<Cell> cells;
    for (auto& point : points) cells.push_back({point.first + shift, point.second + shift, colour});
    std::sort(cells.begin(), cells.end());
    return cells;
}

constexpr uint32_t x_forward = 0xA0AF20, x_reverse = 0x609F30;
constexpr uint32_t y_forward = 0x50BB50, y_reverse = 0x40FF30;

struct SegmentCase {
    const char* what;
    Vec2f p0, p1;
    std::vector<std::pair<int32_t, int32_t>> cells;
    uint32_t colour;
};

const std::vector<SegmentCase> segment_cases = {
    {"x-major reverse",
     {20, 10},
     {10, 14},
     {{10, 14}, {11, 14}, {12, 13}, {13, 13}, {14, 12}, {15, 12}, {16, 12}, {17, 11}, {18, 11}, {19, 10}},
     x_reverse},
    {"x-major forward",
     {10, 14},
     {20, 10},
     {{10, 14}, {11, 14}, {12, 13}, {13, 13}, {14, 12}, {15, 12}, {16, 12}, {17, 11}, {18, 11}, {19, 10}},
     x_forward},
    {"y-major forward", {7, 3}, {5, 9}, {{7, 3}, {7, 4}, {6, 5}, {6, 6}, {6, 7}, {5, 8}}, y_forward},
    {"y-major reverse", {5, 9}, {7, 3}, {{7, 3}, {7, 4}, {6, 5}, {6, 6}, {6, 7}, {5, 8}}, y_reverse},
    {"diagonal tie is x-major", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}, x_forward},
    {"vertical run", {3, 1}, {3, 4}, {{3, 1}, {3, 2}, {3, 3}}, y_forward},
    {"vertical run reverse", {3, 4}, {3, 1}, {{3, 1}, {3, 2}, {3, 3}}, y_reverse},
    {"rounding ties go to even", {40.5f, 2.5f}, {43.5f, 2.5f}, {{40, 2}, {42, 2}}, x_forward},
    {"limit cell written when a cursor below rounds into it", {10.5f, 5}, {12, 5}, {{10, 5}, {12, 5}}, x_forward},
    {"extent of at most one unit writes its start", {10.2f, 5}, {11.2f, 5.3f}, {{10, 5}}, x_forward},
    {"short reverse writes at the far end point", {11.2f, 5.3f}, {10.2f, 5}, {{10, 5}}, x_reverse},
    {"zero length writes nothing", {10, 10}, {10, 10}, {}, 0},
};

TEST(DrawSegment, WritesTheSpecifiedCells) {
    for (const SegmentCase& c : segment_cases) {
        // At the given place (near the edge: the bounds-checked loop) and moved
        // well inside (the plain loop); an even shift keeps every rounding tie.
        for (int32_t shift : {0, 100}) {
            Vec2f p0 = {c.p0.x + shift, c.p0.y + shift};
            Vec2f p1 = {c.p1.x + shift, c.p1.y + shift};
            EXPECT_EQ(drawn(p0, p1), with_colour(c.cells, c.colour, shift)) << c.what << ", shifted by " << shift;
        }
    }
}

TEST(GrowBranch, SmallBranches) {
    struct BranchCase {
        const char* what;
        Vec2f v;
        uint64_t invocations;
        int32_t deepest_drawing, deepest;  // levels below the first invocation
        std::vector<Cell> cells;
    };
    const float nan = NAN;
    const std::vector<BranchCase> cases = {
        {"just above the threshold", {0.131f, 0}, 4, 0, 1, {{10, 10, x_forward}}},
        {"below the threshold", {0.13f, 0}, 1, -1, 0, {}},
        {"not a number", {nan, 5}, 1, -1, 0, {}},
        {"not a number in y", {5, nan}, 1, -1, 0, {}},
    };
    for (const BranchCase& c : cases) {
        clear_surface();
        FigureCounts counts;
        grow_branch_counted({10, 10}, c.v, &counts);
        EXPECT_EQ(counts.invocations, c.invocations) << c.what;
        EXPECT_EQ(counts.deepest_drawing, c.deepest_drawing) << c.what;
        EXPECT_EQ(counts.deepest, c.deepest) << c.what;
        EXPECT_EQ(written_cells(), c.cells) << c.what;
        clear_surface();
        grow_branch({10, 10}, c.v);
        EXPECT_EQ(written_cells(), c.cells) << c.what << " (plain drawing)";
    }
}

// FNV-1a over the surface's cells as they lie in memory.
uint64_t surface_hash() {
    uint64_t hash = 14695981039346656037ull;
    for (int32_t i = 0; i < surface_cells; ++i) {
        uint32_t cell = figure_surface.cell[i];
        for (int byte = 0; byte < 4; ++byte) {
            hash ^= (cell >> (8 * byte)) & 0xff;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

TEST(WholeFigure, CountsFromTheStartPose) {
    clear_surface();
    FigureCounts counts;
    grow_branch_counted(figure_start_point, figure_start_vector, &counts);
    expect_known_counts(counts, console_figure_totals);
}

TEST(WholeFigure, FinalSurface) {
    clear_surface();
    grow_branch(figure_start_point, figure_start_vector);
    uint64_t by_colour[4] = {};
    uint64_t other = 0;
    for (int32_t i = 0; i < surface_cells; ++i) {
        uint32_t cell = figure_surface.cell[i];
        if (cell == 0) continue;
        const uint32_t* found = std::find(segment_colour, segment_colour + 4, cell);
        if (found == segment_colour + 4) {
            ++other;
        } else {
            ++by_colour[found - segment_colour];
        }
    }
    for (int kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(by_colour[kind], console_figure_totals.held[kind]) << "cells of kind " << kind;
    }
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(figure_surface.cell[31220], x_forward);  // cell (40, 500), the first one drawn
    // The first segment stops short of its end point; the next one draws it.
    EXPECT_NE(figure_surface.cell[127 * surface_rows + 446], 0u);

    // The figure's fingerprint: every build, 32-bit and Windows included,
    // must leave these exact bits.
    uint64_t plain = surface_hash();
    EXPECT_EQ(plain, console_cells_fingerprint) << std::hex << plain;

    // The counted drawing is the same code: it leaves the same surface.
    clear_surface();
    FigureCounts counts;
    grow_branch_counted(figure_start_point, figure_start_vector, &counts);
    EXPECT_EQ(surface_hash(), plain);
}

// What the unclipped rule writes, kept to the cells inside the surface: the
// cursor walks from the start by repeated single-precision additions.
std::vector<Cell> unclipped_reference(Vec2f p0, Vec2f p1) {
    float dx = p1.x - p0.x, dy = p1.y - p0.y;
    bool x_major = fabsf(dx) >= fabsf(dy);
    float slope = x_major ? dy / dx : dx / dy;
    bool forward = x_major ? p1.x > p0.x : p1.y > p0.y;
    Vec2f cursor = forward ? p0 : p1;
    float limit = x_major ? (forward ? p1.x : p0.x) : (forward ? p1.y : p0.y);
    uint32_t colour = x_major ? (forward ? x_forward : x_reverse) : (forward ? y_forward : y_reverse);
    std::vector<Cell> cells;
    float major = x_major ? cursor.x : cursor.y, minor = x_major ? cursor.y : cursor.x;
    while (major < limit) {
        int32_t x = static_cast<int32_t>(nearbyintf(x_major ? major : minor));
        int32_t y = static_cast<int32_t>(nearbyintf(x_major ? minor : major));
        if (x >= 0 && x < surface_columns && y >= 0 && y < surface_rows) {
            cells.erase(std::remove_if(cells.begin(), cells.end(), [&](const Cell& c) { return c.x == x && c.y == y; }),
                        cells.end());
            cells.push_back({x, y, colour});
        }
        minor = minor + slope;
        major = major + 1.0f;
    }
    std::sort(cells.begin(), cells.end());
    return cells;
}

TEST(DrawSegment, LeavingTheSurfaceWritesOnlyCellsInside) {
    // Each starts inside along its major axis, so the cells inside are exactly
    // those of the unclipped rule.
    const std::vector<std::pair<Vec2f, Vec2f>> cases = {
        {{1000.3f, 100.2f}, {1100.7f, 131.9f}},  // off the right edge
        {{1100.7f, 131.9f}, {1000.3f, 100.2f}},  // the same, reverse
        {{500.4f, 700.1f}, {530.6f, 800.8f}},    // off the bottom edge
        {{200.2f, 30.5f}, {150.9f, -60.1f}},     // off the top edge, reverse
        {{3.2f, 5.1f}, {60.7f, -20.3f}},         // minor axis leaves through the top
        {{0.0f, 767.4f}, {40.0f, 767.4f}},       // along the last row, rounding into it
        {{1023.2f, 10.0f}, {1023.2f, 30.0f}},    // along the last column
    };
    for (auto& c : cases) {
        std::vector<Cell> expected = unclipped_reference(c.first, c.second);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(drawn(c.first, c.second), expected)
            << "(" << c.first.x << ", " << c.first.y << ") to (" << c.second.x << ", " << c.second.y << ")";
    }
}

TEST(DrawSegment, StartingOutsideWritesTheRunInside) {
    std::vector<Cell> row;
    for (int32_t x = 0; x < 10; ++x) row.push_back({x, 5, x_forward});
    EXPECT_EQ(drawn({-10, 5}, {10, 5}), row);

    std::vector<Cell> column;
    for (int32_t y = 0; y < 20; ++y) column.push_back({7, y, y_reverse});
    EXPECT_EQ(drawn({7, 20}, {7, -4000}), column);

    // From 2^24 cells before the surface the cursor takes every step and
    // writes the whole row; from farther out adding 1 no longer moves it, and
    // the walk writes nothing.
    std::vector<Cell> whole_row;
    for (int32_t x = 0; x < surface_columns; ++x) whole_row.push_back({x, 300, x_reverse});
    EXPECT_EQ(drawn({1e30f, 300}, {-16777216.0f, 300}), whole_row);
    EXPECT_TRUE(drawn({1e30f, 300}, {-1e30f, 300}).empty());
    EXPECT_TRUE(drawn({-3e38f, 300}, {3e38f, 300}).empty());
}

TEST(DrawSegment, NothingOutsideOrNotFinite) {
    const float inf = INFINITY, nan = NAN;
    const std::vector<std::pair<Vec2f, Vec2f>> cases = {
        {{-100, -100}, {-50, -80}}, {{2000, 10}, {2100, 50}}, {{10, 900}, {40, 1000}}, {{inf, 5}, {10, 5}},
        {{10, 5}, {-inf, 5}},       {{nan, 5}, {10, 5}},      {{10, 5}, {20, nan}},
    };
    for (auto& c : cases) {
        EXPECT_TRUE(drawn(c.first, c.second).empty())
            << "(" << c.first.x << ", " << c.first.y << ") to (" << c.second.x << ", " << c.second.y << ")";
    }
}

}  // namespace

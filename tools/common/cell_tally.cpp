/*
 * Reduces a drawn figure's cells to counts per kind and an index range, then compares those with
 * known totals. Each scan skips zero cells, looks up the kind of the others by exact value and
 * passes it to a shared counting step.
 */
#include "tools/common/cell_tally.h"

#include "editions/gui/renderer.h"
#include "figure/figure.h"

int surface_cell_kind(uint32_t cell) {
    for (int kind = 0; kind < 4; ++kind) {
        if (segment_colour[kind] == cell) return kind;
    }
    return -1;
}

int grid_cell_kind(float cell) {
    for (int kind = 0; kind < 4; ++kind) {
        if (gui::grid_value[kind] == cell) return kind;
    }
    return -1;
}

namespace {

// Adds cell index i of kind (-1: another value) to a tally of non-zero cells.
void count_cell(CellTally* tally, int32_t i, int kind) {
    // Both scans go upwards, so the first non-zero cell sets lowest and the latest sets highest:
    // cells 5 and 9 give 5 and 9.
    if (tally->lowest < 0) tally->lowest = i;
    tally->highest = i;
    if (kind >= 0) ++tally->held[kind];
    else ++tally->other;
}

}  // namespace

CellTally tally_surface(const uint32_t* cells, int32_t count) {
    CellTally tally = {{0, 0, 0, 0}, 0, -1, -1};
    for (int32_t i = 0; i < count; ++i) {
        if (cells[i] != 0) count_cell(&tally, i, surface_cell_kind(cells[i]));
    }
    return tally;
}

CellTally tally_grid(const float* cells, int32_t count) {
    CellTally tally = {{0, 0, 0, 0}, 0, -1, -1};
    for (int32_t i = 0; i < count; ++i) {
        if (cells[i] != 0.0f) count_cell(&tally, i, grid_cell_kind(cells[i]));
    }
    return tally;
}

bool tally_is_known(const CellTally& tally, const KnownFigureTotals& known) {
    for (int kind = 0; kind < 4; ++kind) {
        if (tally.held[kind] != static_cast<int64_t>(known.held[kind])) return false;
    }
    // One cell of an unknown value is enough to fail, even when all four counts agree.
    return tally.other == 0 && tally.lowest == known.min_index && tally.highest == known.max_index;
}

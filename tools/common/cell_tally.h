#pragma once

// What a drawn figure left in its cells: how many hold each kind's value,
// how many hold anything else, and where the written cells begin and end.
// Both tools tell a right drawing from a wrong one by it.

#include <stdint.h>

#include "figure/known_totals.h"

struct CellTally {
    int64_t held[4];  // non-zero cells by the kind whose value they hold, as known_totals.h numbers kinds
    int64_t other;    // non-zero cells holding no kind's value
    int32_t lowest;   // smallest index of a non-zero cell, -1 when there is none
    int32_t highest;  // largest index of a non-zero cell, -1 when there is none
};

// The kind whose colour a console surface cell holds, -1 for any other value.
int surface_cell_kind(uint32_t cell);

// The kind whose colour number a windowed grid cell holds, -1 for any other value.
int grid_cell_kind(float cell);

// The tally of count cells of the console surface.
CellTally tally_surface(const uint32_t* cells, int32_t count);

// The tally of count cells of the windowed grid; 0.0 and -0.0 are empty.
CellTally tally_grid(const float* cells, int32_t count);

// Whether the cells held per kind, the other values and the smallest and
// largest index are the known ones.
bool tally_is_known(const CellTally& tally, const KnownFigureTotals& known);

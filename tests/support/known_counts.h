#pragma once

// The whole figure's counted drawing against its known totals, for the
// tests of either renderer: both count records have the same fields.

#include <gtest/gtest.h>

#include "figure/known_totals.h"

template <class Counts>
void expect_known_counts(const Counts& counts, const KnownFigureTotals& known) {
    EXPECT_EQ(counts.invocations, known.invocations);
    for (int kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(counts.segments[kind], known.segments[kind]) << "segments of kind " << kind;
        EXPECT_EQ(counts.writes[kind], known.writes[kind]) << "writes of kind " << kind;
    }
    EXPECT_EQ(counts.silent_segments, known.silent_segments);
    EXPECT_EQ(counts.min_column, known.first_column);
    EXPECT_EQ(counts.max_column, known.last_column);
    EXPECT_EQ(counts.min_row, known.first_row);
    EXPECT_EQ(counts.max_row, known.last_row);
    EXPECT_EQ(counts.min_index, known.min_index);
    EXPECT_EQ(counts.max_index, known.max_index);
    EXPECT_EQ(counts.deepest_drawing, known.deepest_drawing);
    EXPECT_EQ(counts.deepest, known.deepest);
}

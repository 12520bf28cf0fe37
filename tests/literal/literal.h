#pragma once

// The figure rules of both renderers written the plain way, statement for
// statement, for the tests and the fuzz targets to compare the renderers
// with. They are slow on purpose and share nothing with the renderers but
// Vec2f. The one addition to the rules: a cell outside the surface or grid is
// not written but counted.

#include <stdint.h>

#include <vector>

#include "common/vec2f.h"

// What a literal drawing did. cells holds the 1024 x 768 cells, index
// x * 768 + y, as their 32-bit words (the colour, or the bits of the stored
// float); writes lists every write inside in order.
struct LiteralWrite {
    int32_t index;
    uint32_t word;
};

struct LiteralDrawing {
    std::vector<uint32_t> cells;
    std::vector<LiteralWrite> writes;
    uint64_t outside = 0;      // writes that fell outside, not made
    uint64_t invocations = 0;  // calls of grow_branch
    uint64_t segments = 0;     // calls of draw_segment

    LiteralDrawing() : cells(size_t{1024} * 768, 0) {}
    // Forgets the writes, keeping the cells zero again.
    void clear() {
        for (const LiteralWrite& w : writes) cells[w.index] = 0;
        writes.clear();
        outside = invocations = segments = 0;
    }
};

// The console editions' rules: double-precision branch rule, floating-point
// walk. A segment with a coordinate that is not finite writes nothing.
void literal_console_segment(Vec2f p0, Vec2f p1, LiteralDrawing* drawing);
void literal_console_branch(Vec2f origin, Vec2f v, LiteralDrawing* drawing);

// The windowed edition's rules: single-precision coefficients, integer walk.
void literal_gui_segment(Vec2f p0, Vec2f p1, LiteralDrawing* drawing);
void literal_gui_branch(Vec2f origin, Vec2f v, LiteralDrawing* drawing);

// Where the windowed walk's minor coordinate stands after steps steps, from
// the rule's consequences (exposed so that a test can hold it against the
// steps themselves).
double literal_gui_minor_after(double minor, float slope, double steps);

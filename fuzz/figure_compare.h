#pragma once

// Shared by the figure fuzz targets: reading points from the input, and
// drawing with each fast renderer three ways (counted with every write
// logged, and plain) against its literal reference.
//
// The logged drawing must make exactly the literal writes, in order. The
// plain drawing must leave every cell the literal one wrote with its final
// value; those cells are cleared again afterwards, and every so many runs the
// whole surface and grid must be zero, which shows a write anywhere else.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "editions/gui/renderer.h"
#include "figure/figure.h"
#include "tests/literal/literal.h"

namespace figure_fuzz {

// The input, read front to back; zeros once it runs out.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(byte()) << (8 * i);
        return w;
    }
    int16_t half() { return static_cast<int16_t>(byte() | (byte() << 8)); }
    float any_float() {
        uint32_t w = word();
        float f;
        memcpy(&f, &w, sizeof f);
        return f;
    }
};

// Values that sit on the rules' edges: the surface's edges and the rounding
// ties there, signed zeros, subnormals, the sizes where adding 1 stops
// changing a float, huge values, infinities and not a number.
inline float special(uint8_t which) {
    static const float table[] = {
        0.0f,           -0.0f,        0.5f,         -0.5f,       1.0f,         1.5f,        -1.5f,
        1023.0f,        1023.5f,      1024.0f,      767.0f,      767.5f,       768.0f,      1022.5f,
        766.5f,         -0.49999997f, 1023.49994f,  767.49994f,  1e-45f,       -1e-45f,     1.17549435e-38f,
        8388608.5f,     16777216.0f,  -16777216.0f, 16777218.0f, -16777218.0f, 16777220.0f, -16777220.0f,
        33554432.0f,    -33554436.0f, 1e7f,         -1e7f,       1e30f,        -1e30f,      3.4028235e38f,
        -3.4028235e38f, INFINITY,     -INFINITY,    NAN,         384.0f,       512.0f,      -10000.5f,
        10000.5f,       0.25f,        1000.75f,
    };
    return table[which % (sizeof table / sizeof table[0])];
}

// Slopes of the relative end points: the ties of the rules and their float
// neighbours, and an irrational one.
inline float special_slope(uint8_t which) {
    static const float table[] = {
        0.0f,        0.5f,         -0.5f,        1.0f,        -1.0f,       0.70710677f, -0.70710677f, 0.49999997f,
        0.50000006f, -0.49999997f, -0.50000006f, 0.99999994f, 0.31830987f, 1e-8f,       -1e-30f,
    };
    return table[which % (sizeof table / sizeof table[0])];
}

// A point chosen by mode: any float bits, quarter steps around the surface,
// or values from the table.
inline Vec2f point(Input& in, uint8_t mode) {
    switch (mode % 3) {
    case 0: {
        float x = in.any_float();
        return {x, in.any_float()};
    }
    case 1: {
        float x = static_cast<float>(in.half()) * 0.25f;
        return {x, static_cast<float>(in.half()) * 0.25f};
    }
    default: {
        float x = special(in.byte());
        return {x, special(in.byte())};
    }
    }
}

// The far end of a segment from p0: a point of its own, or p0 plus a step
// along a chosen slope (exact halves and diagonals), in any of the eight
// directions.
inline Vec2f far_end(Input& in, Vec2f p0, uint8_t mode) {
    if (mode % 4 != 3) return point(in, mode);
    const uint8_t how = in.byte();
    float length = static_cast<float>(in.half()) * 0.25f;
    if (how & 0x80) length = special(in.byte());
    const float slope = special_slope(how & 0x0f);
    const float along = (how & 0x10) ? -length : length;
    const float across = along * slope;
    if (how & 0x20) return {p0.x + across, p0.y + along};
    return {p0.x + along, p0.y + across};
}

[[noreturn]] inline void fail(const char* what, Vec2f a, Vec2f b, long long detail) {
    fprintf(stderr, "%s: (%.9g, %.9g), (%.9g, %.9g): %lld\n", what, a.x, a.y, b.x, b.y, detail);
    abort();
}

struct Renderers {
    LiteralDrawing literal;
    std::vector<CellWrite> console_log = std::vector<CellWrite>(1 << 20);
    std::vector<gui::GridWrite> gui_log = std::vector<gui::GridWrite>(1 << 20);
    uint64_t runs = 0;

    Renderers() {
        gui::memory_state.program_heap = HeapCreate(0, 4096, 0);
        if (gui::figure_grid_create() == nullptr) abort();
    }

    uint32_t* grid() { return static_cast<uint32_t*>(gui::figure_grid.slot); }

    // Every so many runs, and after every run of a corpus replay, where the
    // inputs are few: nothing but zeros may be left anywhere.
    void check_all_clear(Vec2f a, Vec2f b) {
#ifndef BB_FUZZ_REPLAY
        if (++runs % 256 != 0) return;
#endif
        for (int32_t i = 0; i < surface_cells; ++i) {
            if (figure_surface.cell[i] != 0) fail("console surface written outside the literal cells", a, b, i);
        }
        for (int32_t i = 0; i <= gui::grid_cells; ++i) {
            if (grid()[i] != 0) fail("grid written outside the literal cells", a, b, i);
        }
    }

    void compare_console_log(const WriteLog& log, Vec2f a, Vec2f b) {
        if (log.count != literal.writes.size()) {
            fail("console: number of writes differs from the literal walk", a, b,
                 static_cast<long long>(log.count) - static_cast<long long>(literal.writes.size()));
        }
        for (size_t i = 0; i < literal.writes.size(); ++i) {
            if (log.writes[i].index != literal.writes[i].index || log.writes[i].colour != literal.writes[i].word) {
                fail("console: a write differs from the literal walk's", a, b, static_cast<long long>(i));
            }
        }
    }

    void compare_gui_log(const gui::GridWriteLog& log, Vec2f a, Vec2f b) {
        if (log.count != literal.writes.size()) {
            fail("gui: number of writes differs from the literal walk", a, b,
                 static_cast<long long>(log.count) - static_cast<long long>(literal.writes.size()));
        }
        for (size_t i = 0; i < literal.writes.size(); ++i) {
            if (log.writes[i].index != literal.writes[i].index || log.writes[i].bits != literal.writes[i].word) {
                fail("gui: a write differs from the literal walk's", a, b, static_cast<long long>(i));
            }
        }
    }

    // The counts of either renderer (both records have the same fields)
    // against the literal drawing: invocations, when a branch was drawn, and
    // the cell writes.
    template <class Counts>
    void compare_counts(const Counts& counts, bool branch, const char* what, Vec2f a, Vec2f b) {
        if (branch && counts.invocations != literal.invocations) {
            fail(what, a, b, static_cast<long long>(counts.invocations) - static_cast<long long>(literal.invocations));
        }
        const uint64_t writes = counts.writes[0] + counts.writes[1] + counts.writes[2] + counts.writes[3];
        if (writes != literal.writes.size()) {
            fail(what, a, b, static_cast<long long>(writes) - static_cast<long long>(literal.writes.size()));
        }
    }

    // The plain drawing left the literal drawing's final cells; clear them.
    void compare_cells(uint32_t* cells, const char* what, Vec2f a, Vec2f b) {
        for (const LiteralWrite& w : literal.writes) {
            if (cells[w.index] != literal.cells[w.index]) fail(what, a, b, w.index);
        }
        for (const LiteralWrite& w : literal.writes) cells[w.index] = 0;
    }

    WriteLog console_write_log() { return {console_log.data(), console_log.size(), 0}; }
    gui::GridWriteLog gui_write_log() { return {gui_log.data(), gui_log.size(), 0}; }
};

}  // namespace figure_fuzz

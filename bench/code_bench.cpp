// bb_code_bench: several builds of the renderers, linked side by side into
// one process, each drawing both figures in turn, round after round. Each
// variant's entry points and cells carry a prefix (bench/variant_object.sh):
//   32-bit harness: shipped_now and shipped_before, the Windows build's own
//     objects converted unchanged; i386_now and i386_before, the same sources
//     built for 32-bit Linux;
//   64-bit harness: native_now and native_before, the native build's.
// "before" is the renderers as they were at commit 9c46ce4 (bench/before).
//
// A drawing's time is the least of three in a row, in thread CPU time. Each
// round also times a yardstick, a chain of dependent multiplies whose
// length in clock cycles is fixed on any one processor, and every drawing is
// given in yardstick units of its own round: a figure per clock, which
// compares a 32-bit process with a 64-bit one on the same machine. After the
// first and the last round every variant's cells must equal those of the
// first "before" variant, and their fingerprint the known one.
//
// usage: bb_code_bench [--rounds=N]   (default 15)
//        bb_code_bench --cells         (one drawing each and the cells' check only)
//        bb_code_bench --probe         (prints "runs": this program can run here)
// Prints one line per measurement:
//   unit FIGURE VARIANT ROUND VALUE   a drawing in yardstick units
//   cells FIGURE VARIANT equal|DIFFERENT
// and a summary; exits 1 if cells differ.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "editions/gui/memory.h"
#include "figure/known_totals.h"

namespace {

constexpr size_t cell_count = size_t{1024} * 768;

}  // namespace

// The windowed renderer's grid creation, which every variant's object
// refers to; the harness makes the grids itself and never calls it.
namespace gui {
void* grid_alloc(int32_t, int32_t, int32_t, const void*, ArrayDescriptor*) { abort(); }
}  // namespace gui

struct Vec2 {
    float x, y;
};

#define BB_VARIANT(prefix)                                                                        \
    extern "C" uint32_t prefix##_surface[cell_count] __asm__(#prefix "_figure_surface");          \
    extern "C" gui::ArrayDescriptor prefix##_grid __asm__(#prefix "__ZN3gui11figure_gridE");      \
    extern "C" void prefix##_grow_branch(Vec2, Vec2) __asm__(#prefix "__Z11grow_branch5Vec2fS_"); \
    extern "C" void prefix##_gui_grow_branch(Vec2, Vec2) __asm__(#prefix "__ZN3gui11grow_branchE5Vec2fS0_");

#if defined(__i386__)
BB_VARIANT(i386_before)
BB_VARIANT(i386_now)
BB_VARIANT(shipped_before)
BB_VARIANT(shipped_now)
#define BB_ALL(X) X(i386_before) X(i386_now) X(shipped_before) X(shipped_now)
#else
BB_VARIANT(native_before)
BB_VARIANT(native_now)
#define BB_ALL(X) X(native_before) X(native_now)
#endif

namespace {

struct Variant {
    const char* name;
    void (*grow_console)(Vec2, Vec2);
    void (*grow_gui)(Vec2, Vec2);
    uint32_t* surface;
    gui::ArrayDescriptor* grid;
};

#define BB_ENTRY(prefix) {#prefix, prefix##_grow_branch, prefix##_gui_grow_branch, prefix##_surface, &prefix##_grid},
const Variant variants[] = {BB_ALL(BB_ENTRY)};
constexpr size_t variant_count = sizeof variants / sizeof variants[0];

const Vec2 start_point = {40.0f, 500.0f};
const Vec2 start_vector = {87.0f, -54.0f};

double thread_seconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// 8,000,000 dependent 32-bit multiplies, the same instructions in a 32-bit
// and a 64-bit process: about 24 million cycles where a multiply takes 3.
constexpr uint32_t yardstick_loops = 1000000;
double yardstick_seconds() {
    uint32_t x = 3, n = yardstick_loops;
    const double start = thread_seconds();
    __asm__ volatile(
        "1:\n\t"
        "imul %0, %0\n\timul %0, %0\n\timul %0, %0\n\timul %0, %0\n\t"
        "imul %0, %0\n\timul %0, %0\n\timul %0, %0\n\timul %0, %0\n\t"
        "dec %1\n\tjnz 1b"
        : "+r"(x), "+r"(n));
    return thread_seconds() - start;
}

struct Figure {
    const char* name;
    bool gui;
};
const Figure figures[] = {{"console", false}, {"gui", true}};

void draw(const Variant& variant, const Figure& figure) {
    (figure.gui ? variant.grow_gui : variant.grow_console)(start_point, start_vector);
}

const uint32_t* cells_of(const Variant& variant, const Figure& figure) {
    return figure.gui ? static_cast<const uint32_t*>(variant.grid->slot) : variant.surface;
}

// The least of three drawings in a row.
double drawing_seconds(const Variant& variant, const Figure& figure) {
    double least = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double start = thread_seconds();
        draw(variant, figure);
        least = std::min(least, thread_seconds() - start);
    }
    return least;
}

// FNV-1a over the cells' bytes, as the figure tests take it.
uint64_t fingerprint(const uint32_t* cells) {
    uint64_t hash = 14695981039346656037ull;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(cells);
    for (size_t i = 0; i < cell_count * 4; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Every variant's cells against the first variant's and the known fingerprint.
bool cells_agree() {
    bool agree = true;
    for (const Figure& figure : figures) {
        const uint64_t known = figure.gui ? gui_cells_fingerprint : console_cells_fingerprint;
        for (const Variant& variant : variants) {
            const bool equal = memcmp(cells_of(variant, figure), cells_of(variants[0], figure), cell_count * 4) == 0 &&
                               fingerprint(cells_of(variant, figure)) == known;
            printf("cells %s %s %s\n", figure.name, variant.name, equal ? "equal" : "DIFFERENT");
            agree = agree && equal;
        }
    }
    return agree;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    size_t rounds = 15;
    bool cells_only = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--probe") == 0) {
            printf("runs\n");
            return 0;
        } else if (strcmp(argv[i], "--cells") == 0) {
            cells_only = true;
        } else if (strncmp(argv[i], "--rounds=", 9) == 0 && atoi(argv[i] + 9) > 0) {
            rounds = static_cast<size_t>(atoi(argv[i] + 9));
        } else {
            fprintf(stderr, "usage: bb_code_bench [--rounds=N] | --cells | --probe\n");
            return 2;
        }
    }
    // Each variant's grid: the cells and the element past them, zeroed,
    // reached through the variant's own descriptor as its renderer reads it.
    for (const Variant& variant : variants) {
        void* cells = nullptr;
        if (posix_memalign(&cells, 4096, (cell_count + 1) * 4) != 0) return 1;
        memset(cells, 0, (cell_count + 1) * 4);
        variant.grid->slot = cells;
        variant.grid->strides[0] = 768;
        variant.grid->strides[1] = 1;
    }
    for (const Figure& figure : figures) {
        for (const Variant& variant : variants) draw(variant, figure);
    }
    if (!cells_agree()) return 1;
    if (cells_only) return 0;

    // units[figure][variant][round]
    std::vector<std::vector<std::vector<double>>> units(2, std::vector<std::vector<double>>(variant_count));
    for (size_t round = 0; round < rounds; ++round) {
        double seconds[2][variant_count];
        const double yard_before = std::min(yardstick_seconds(), yardstick_seconds());
        // Each round starts with another variant, so that none is always first.
        for (size_t figure = 0; figure < 2; ++figure) {
            for (size_t turn = 0; turn < variant_count; ++turn) {
                const size_t v = (turn + round) % variant_count;
                seconds[figure][v] = drawing_seconds(variants[v], figures[figure]);
            }
        }
        const double yard = std::min(yard_before, std::min(yardstick_seconds(), yardstick_seconds()));
        for (size_t figure = 0; figure < 2; ++figure) {
            for (size_t v = 0; v < variant_count; ++v) {
                units[figure][v].push_back(seconds[figure][v] / yard);
                printf("unit %s %s %zu %.6f\n", figures[figure].name, variants[v].name, round,
                       seconds[figure][v] / yard);
            }
        }
        fflush(stdout);
    }
    if (!cells_agree()) return 1;

    // Each "now" against the "before" beside it, round by round.
    for (size_t figure = 0; figure < 2; ++figure) {
        for (size_t v = 1; v < variant_count; v += 2) {
            std::vector<double> ratios;
            for (size_t round = 0; round < rounds; ++round) {
                ratios.push_back(units[figure][v][round] / units[figure][v - 1][round]);
            }
            printf("summary %s %s/%s %.3f (rounds %.3f to %.3f); %s %.4f, %s %.4f yardstick units\n",
                   figures[figure].name, variants[v].name, variants[v - 1].name, median(ratios),
                   *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                   variants[v].name, median(units[figure][v]), variants[v - 1].name, median(units[figure][v - 1]));
        }
    }
    return 0;
}

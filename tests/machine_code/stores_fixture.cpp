// A program for check_stores.py to read: it stores into a surface named as
// the console editions' is, from the counted drawing's function and, unless
// built with COUNTED_ONLY, from a plain one too. The checker must pass the
// plain build and fail the counted-only one: stores that only the tools and
// tests run prove nothing about the timed drawing.

#include <stdint.h>

struct PixelSurface {
    uint32_t cell[1024 * 768];
};
PixelSurface figure_surface;

__attribute__((noinline)) void grow_branch_counted(int32_t index, uint32_t colour) {
    volatile uint32_t* cells = figure_surface.cell;
    cells[index] = colour;
}

#ifndef COUNTED_ONLY
__attribute__((noinline)) void grow_branch(int32_t index, uint32_t colour) {
    volatile uint32_t* cells = figure_surface.cell;
    cells[index] = colour;
}
#endif

int main(int argc, char**) {
    grow_branch_counted(argc, 0xA0AF20);
#ifndef COUNTED_ONLY
    grow_branch(argc + 1, 0xA0AF20);
#endif
    return 0;
}

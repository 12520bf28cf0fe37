// A program for check_stores.py to read as the windowed edition: cells
// reached through a descriptor named as its grid is, a walk's first store
// made into the cell or into a scratch word in the frame, chosen by a mask,
// as the renderer makes it, and a loop's stores into later cells. The
// checker must pass it; built with SCRATCH_ONLY the first store goes to the
// scratch word alone, and the checker must fail it: that store writes no
// cell.

#include <stdint.h>

namespace gui {

struct ArrayDescriptor {
    void* slot;
    int32_t strides[2];
};
ArrayDescriptor figure_grid;

__attribute__((noinline)) void walk(int32_t column, int32_t row, int32_t end, float value) {
    volatile ArrayDescriptor& grid = figure_grid;
    [[maybe_unused]] volatile float scratch;
#ifdef SCRATCH_ONLY
    scratch = value;
#else
    const uintptr_t cells = reinterpret_cast<uintptr_t>(grid.slot);
    const uintptr_t cell = cells + static_cast<uintptr_t>(static_cast<intptr_t>(column * grid.strides[0] + row)) * 4;
    const uintptr_t keep = uintptr_t{0} - static_cast<uintptr_t>(column < end);
    *reinterpret_cast<volatile float*>((cell & keep) | (reinterpret_cast<uintptr_t>(&scratch) & ~keep)) = value;
#endif
    for (int32_t x = column + 1; x < end; ++x) {
        static_cast<volatile float*>(grid.slot)[x * grid.strides[0] + row] = value;
    }
}

}  // namespace gui

int main(int argc, char**) {
    static float cells[16 * 768];
    gui::figure_grid.slot = cells;
    gui::figure_grid.strides[0] = 768;
    gui::walk(argc, 3, argc + 4, 1.0f);
    return 0;
}

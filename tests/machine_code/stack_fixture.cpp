// A program for check_stack.py to read: a recursive body named as the
// renderer's, which keeps 16-byte vectors across its own calls, behind an
// entry point named as the console renderer's. Built as the renderers are,
// it passes; NO_BOUNDARY builds it assuming the 4-byte-aligned stack that
// the Windows ABI promises, so that the body realigns in every call;
// NO_ENTRY_ALIGN leaves the entry point trusting its caller. The checker
// must fail both.

#include <emmintrin.h>

#include "common/vec2f.h"

float fixture_sink;

namespace {

template <bool checked>
__attribute__((noinline)) void grow_drawn(__m128 origin, __m128 v) {
    if (!(_mm_cvtss_f32(v) > 0.017f)) return;
    const __m128 end = _mm_add_ps(origin, v);
    const __m128 child = _mm_mul_ps(v, _mm_set1_ps(0.9f));
    grow_drawn<checked>(end, child);
    grow_drawn<checked>(end, _mm_mul_ps(child, _mm_set1_ps(0.25f)));
    fixture_sink = _mm_cvtss_f32(_mm_add_ps(end, child));
}

}  // namespace

#ifndef NO_ENTRY_ALIGN
__attribute__((force_align_arg_pointer))
#endif
__attribute__((noinline)) void
grow_branch(Vec2f origin, Vec2f v) {
    grow_drawn<true>(_mm_setr_ps(origin.x, origin.y, 0.0f, 0.0f), _mm_setr_ps(v.x, v.y, 0.0f, 0.0f));
}

int main(int argc, char**) {
    grow_branch({40.0f, 500.0f}, {static_cast<float>(argc), -54.0f});
    return 0;
}

#pragma once

#include <stdint.h>

// Milliseconds from tick count t0 to t1, right across a wrap of the count
// at 2^32.
inline uint32_t tick_difference(uint32_t t0, uint32_t t1) { return t1 - t0; }

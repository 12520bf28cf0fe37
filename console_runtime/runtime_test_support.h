#pragma once

// For the tests and fuzz targets of the console run-time only: defined in
// runtime_test_support.cpp, in a library of their own that no edition links.

#include "console_runtime/runtime_internal.h"

// Puts the run-time's state back in its process-start form (a fresh record),
// except the control-handler registration, whose at-exit step stays.
void runtime_reset_for_tests(void);

// Fills TextRegion with region as if the first write had read it, so that a
// test can reach the console path on an output whose geometry cannot be read.
void runtime_set_region_for_tests(TextRegion region);

// Reads and clears key_hit.
bool runtime_take_key_hit_for_tests(void);

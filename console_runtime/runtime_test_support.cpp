// The console run-time's test support: reaches the run-time's state record
// through its internal header. Linked by the tests and fuzz targets only
// (bb_console_runtime_test_support); the editions never link it.

#include "console_runtime/runtime_test_support.h"

#include "console_runtime/runtime_state.h"

using console_runtime_internal::runtime;
using console_runtime_internal::RuntimeState;

void runtime_reset_for_tests(void) {
    RuntimeState fresh;
    // The control handler stays registered: registering it again would add
    // a second handler and a second at-exit step.
    fresh.handler_registered = runtime.handler_registered;
    runtime = fresh;
}

void runtime_set_region_for_tests(TextRegion region) {
    acquire_std_handles();
    runtime.text_region = region;
    runtime.region_filled = true;
}

bool runtime_take_key_hit_for_tests(void) { return runtime.key_hit.flag.exchange(false); }

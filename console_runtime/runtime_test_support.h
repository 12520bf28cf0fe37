#pragma once

// For the tests of the console run-time only: the editions never call these.

// Puts every item of the run-time's state back in its process-start form,
// except the control-handler registration, whose at-exit step stays.
void runtime_reset_for_tests(void);

// Reads and clears key_hit.
bool runtime_take_key_hit_for_tests(void);

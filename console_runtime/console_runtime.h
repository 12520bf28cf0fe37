#pragma once

// The small run-time of the console editions: start-up with its
// floating-point settings, the two line printers, the cell-level console
// writer, the key wait and shut-down. All of its state is process-wide.
// This header holds the five calls the editions make; runtime_internal.h
// the steps below them that the tests drive; runtime_state.h the state, one
// record; runtime_test_support.cpp the tests' reset of that record and
// their look into it, in a library that no edition links.

#include <stdint.h>

#include "platform/platform.h"

// Clears and masks the floating-point exceptions, sets rounding to nearest
// and x87 precision to the 64-bit significand. Touches no console.
void runtime_start(void);

// One line: the "%.16g" text of value (a blank in front unless it starts
// with a minus sign), then CR LF as a write of its own.
void print_real_line(double value);

// One line: the decimal digits of value and CR LF, in one write.
void print_unsigned_line(uint32_t value);

// Returns once a key has been pressed or the console is being closed, the
// user logs off or the system shuts down. Polls every 50 ms.
void wait_for_key(void);

// Runs the at-exit steps and ends the process with status.
[[noreturn]] void runtime_end(int32_t status);

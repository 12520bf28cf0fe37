#pragma once

// The tick-count edition's timed interval, the one place it is written: the
// edition's run and branchbench_repeat both time the drawing through it.

#include <stdint.h>

// Reads the tick count, sets the start pose, draws the figure once and reads
// the tick count again; returns the milliseconds between the two readings.
uint32_t ticks_timed_drawing(void);

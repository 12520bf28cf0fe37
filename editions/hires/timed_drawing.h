#pragma once

// The high-resolution edition's timed interval, the one place it is written:
// the edition's run and branchbench_repeat both time the drawing through it.

// Reads the clock, sets the start pose, draws the figure once and reads the
// clock again; returns the seconds between the two readings. clock_init
// must have run.
double hires_timed_drawing(void);

#pragma once

// The high-resolution edition's clock: the performance counter in seconds.

// 1 / counter frequency; zero until clock_init.
extern double seconds_per_tick;

// Reads the counter frequency; call it before the first reading.
void clock_init(void);

// The counter reading in seconds since the counter's own origin.
double clock_seconds(void);

#include "editions/hires/clock.h"

#include "platform/platform.h"

double seconds_per_tick;

void clock_init(void) {
    // Zero beforehand, so a failed query gives an infinite seconds_per_tick
    // and the run still prints (a NaN) and ends normally.
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    QueryPerformanceFrequency(&frequency);
    seconds_per_tick = 1.0 / static_cast<double>(frequency.QuadPart);
}

double clock_seconds(void) {
    LARGE_INTEGER count;
    count.QuadPart = 0;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) * seconds_per_tick;
}

#include "editions/ticks/timed_drawing.h"

#include "editions/ticks/ticks.h"
#include "figure/figure.h"
#include "platform/platform.h"

uint32_t ticks_timed_drawing(void) {
    // Only the start pose and the drawing lie between the two readings.
    uint32_t t0 = GetTickCount();
    Vec2f origin = figure_start_point;
    Vec2f vector = figure_start_vector;
    grow_branch(origin, vector);
    uint32_t t1 = GetTickCount();
    return tick_difference(t0, t1);
}

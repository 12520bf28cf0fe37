#include "editions/hires/timed_drawing.h"

#include "editions/hires/clock.h"
#include "figure/figure.h"

double hires_timed_drawing(void) {
    // Only the start pose and the drawing lie between the two readings.
    double t0 = clock_seconds();
    Vec2f origin = figure_start_point;
    Vec2f vector = figure_start_vector;
    grow_branch(origin, vector);
    double t1 = clock_seconds();
    return t1 - t0;
}

// A program for check_interval.py to read, with an interval function named
// as the high-resolution edition's. Built plain, its interval reads the
// clock, draws and reads the clock again, as the checker wants; built with
// EXTRA_WORK it also calls something else inside the interval, and with
// SECOND_DRAWING main draws once more outside it. The checker must pass the
// first and fail the other two.

#include <stdio.h>

struct Vec2f {
    float x, y;
};

volatile double counter;
volatile float drawn;

__attribute__((noinline)) double clock_seconds() { return counter += 1.0; }
__attribute__((noinline)) void grow_branch(Vec2f origin, Vec2f v) { drawn = origin.x + v.y; }
__attribute__((noinline)) void extra_work() { counter += 0.5; }

__attribute__((noinline)) double hires_timed_drawing() {
    double t0 = clock_seconds();
    grow_branch(Vec2f{40.0f, 500.0f}, Vec2f{87.0f, -54.0f});
#ifdef EXTRA_WORK
    extra_work();
#endif
    double t1 = clock_seconds();
    return t1 - t0;
}

int main() {
    double elapsed = hires_timed_drawing();
#ifdef SECOND_DRAWING
    grow_branch(Vec2f{40.0f, 500.0f}, Vec2f{87.0f, -54.0f});
#endif
    printf("%g\n", elapsed);
    return 0;
}

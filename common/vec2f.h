#pragma once

// A point in grid coordinates (x a column, y a row) or a branch vector in the
// same units; both components are IEEE single precision.
struct Vec2f {
    float x;
    float y;
};

// The console editions' figure, written as its rules read: no shortcuts, no
// vector registers, no templates. The fast renderer it checks is
// figure/figure.cpp.

#include <math.h>

#include "tests/literal/literal.h"

namespace {

const int32_t columns = 1024;
const int32_t rows = 768;

bool finite_point(Vec2f p) { return isfinite(p.x) && isfinite(p.y); }

// Writes colour into the cell whose column is x and whose row is y, each
// rounded to the nearest integer with ties to even; outside, only counts.
void write_cell(float x, float y, uint32_t colour, LiteralDrawing* drawing) {
    const float column = nearbyintf(x);
    const float row = nearbyintf(y);
    if (column >= 0 && column < columns && row >= 0 && row < rows) {
        const int32_t index = static_cast<int32_t>(column) * rows + static_cast<int32_t>(row);
        drawing->cells[index] = colour;
        drawing->writes.push_back({index, colour});
    } else {
        drawing->outside += 1;
    }
}

}  // namespace

void literal_console_segment(Vec2f p0, Vec2f p1, LiteralDrawing* drawing) {
    drawing->segments += 1;
    // Not finite: nothing is drawn.
    if (!finite_point(p0) || !finite_point(p1)) return;

    // 1. The differences, each a single-precision subtraction.
    const float dx = p1.x - p0.x;
    const float dy = p1.y - p0.y;

    if (fabsf(dx) >= fabsf(dy)) {
        // 2. x-major (ties and the zero-length segment too). 3. The slope.
        const float slope = dy / dx;
        // 4. Direction, start and limit.
        const bool forward = p1.x > p0.x;
        Vec2f cursor = forward ? p0 : p1;
        const float limit = forward ? p1.x : p0.x;
        const uint32_t colour = forward ? 0xA0AF20 : 0x609F30;
        // 5. The loop.
        while (cursor.x < limit) {
            write_cell(cursor.x, cursor.y, colour, drawing);
            cursor.y = cursor.y + slope;
            const float next = cursor.x + 1.0f;
            // The cursor no longer moves (it lies beyond 2^24, outside): the
            // walk would never end and never write again.
            if (next == cursor.x) break;
            cursor.x = next;
            // From 1023.5 on every cursor rounds past the last column.
            if (cursor.x >= columns - 0.5f) break;
        }
    } else {
        // y-major.
        const float slope = dx / dy;
        const bool forward = p1.y > p0.y;
        Vec2f cursor = forward ? p0 : p1;
        const float limit = forward ? p1.y : p0.y;
        const uint32_t colour = forward ? 0x50BB50 : 0x40FF30;
        while (cursor.y < limit) {
            write_cell(cursor.x, cursor.y, colour, drawing);
            cursor.x = cursor.x + slope;
            const float next = cursor.y + 1.0f;
            if (next == cursor.y) break;
            cursor.y = next;
            if (cursor.y >= rows - 0.5f) break;
        }
    }
}

void literal_console_branch(Vec2f origin, Vec2f v, LiteralDrawing* drawing) {
    drawing->invocations += 1;
    // 1. The squared length in double; NaN fails the test.
    const double s = static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y;
    if (!(s >= 0.017)) return;
    // 2. The end point, each coordinate a single-precision sum.
    Vec2f end;
    end.x = origin.x + v.x;
    end.y = origin.y + v.y;
    // 3. The segment.
    literal_console_segment(origin, end, drawing);
    // 4. The children, each vector computed just before its own call.
    Vec2f child;
    child.x = static_cast<float>(0.9 * v.x - 0.04 * v.y);
    child.y = static_cast<float>(0.9 * v.y + 0.04 * v.x);
    literal_console_branch(end, child, drawing);
    child.x = static_cast<float>(0.15 * v.x + 0.24 * v.y);
    child.y = static_cast<float>(0.15 * v.y - 0.24 * v.x);
    literal_console_branch(end, child, drawing);
    child.x = static_cast<float>(0.14 * v.x - 0.25 * v.y);
    child.y = static_cast<float>(0.14 * v.y + 0.25 * v.x);
    literal_console_branch(end, child, drawing);
}

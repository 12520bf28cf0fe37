// The windowed edition's figure, written as its rules read: no shortcuts, no
// vector registers, no templates. Cell coordinates are whole numbers held in
// doubles, so that no coordinate a float can give overflows them. The fast
// renderer it checks is editions/gui/renderer.cpp.

#include <math.h>

#include "tests/literal/literal.h"

namespace {

const double columns = 1024;
const double rows = 768;

// nearest(t): t rounded to the nearest integer, ties to even.
double nearest(double t) { return nearbyint(t); }

uint32_t bits_of(float value) {
    union {
        float f;
        uint32_t u;
    } pun;
    pun.f = value;
    return pun.u;
}

bool finite_point(Vec2f p) { return isfinite(p.x) && isfinite(p.y); }

void write_cell(double x, double y, float value, LiteralDrawing* drawing) {
    if (x >= 0 && x < columns && y >= 0 && y < rows) {
        const int32_t index = static_cast<int32_t>(x) * 768 + static_cast<int32_t>(y);
        drawing->cells[index] = bits_of(value);
        drawing->writes.push_back({index, bits_of(value)});
    } else {
        drawing->outside += 1;
    }
}

// Steps taken one at a time up to here; a walk that has more of them before
// it reaches the grid takes them at once (see the rule's consequences below).
const double steps_walked = 16777216;

// The walk along the major axis: write, step the minor coordinate, step the
// major one, while major < end.
void walk(bool x_major, double major, double minor, double end, float slope, float value, LiteralDrawing* drawing) {
    // Steps before the grid write nothing. So many that they could not be
    // taken one by one (as many as 2^128) are taken at once, by the rule's
    // own consequences; outside() counts them all the same.
    if (major < 0 && -major > steps_walked) {
        // A walk that ends before the grid has nothing more to write.
        if (end <= 0) return;
        drawing->outside += -major < 1e19 ? static_cast<uint64_t>(-major) : UINT64_MAX / 2;
        minor = literal_gui_minor_after(minor, slope, -major);
        major = 0;
    }
    while (major < end) {
        if (x_major) {
            write_cell(major, minor, value, drawing);
        } else {
            write_cell(minor, major, value, drawing);
        }
        minor = nearest(minor + static_cast<double>(slope));
        major = major + 1;
        // From here on every cell lies past the grid's last column or row.
        if (major >= (x_major ? columns : rows)) break;
    }
}

}  // namespace

double literal_gui_minor_after(double minor, float slope, double steps) {
    if (steps == 0) return minor;
    if (isnan(slope)) return NAN;
    // |slope| < 0.5: the minor coordinate stays where it is.
    if (fabsf(slope) < 0.5f) return minor;
    // |slope| > 0.5: it moves by one cell at every step, in the slope's direction.
    if (fabsf(slope) > 0.5f) return slope > 0 ? minor + steps : minor - steps;
    // |slope| = 0.5: it moves by one cell only from an odd value, then stays;
    // not a number stays not a number.
    if (fabs(fmod(minor, 2.0)) == 1) return slope > 0 ? minor + 1 : minor - 1;
    return minor;
}

void literal_gui_segment(Vec2f p0, Vec2f p1, LiteralDrawing* drawing) {
    drawing->segments += 1;
    if (!finite_point(p0) || !finite_point(p1)) return;

    // 1. The differences, each rounded to single precision.
    const float dx = p1.x - p0.x;
    const float dy = p1.y - p0.y;
    if (fabsf(dy) > fabsf(dx)) {
        // 2. The y-major path.
        const float slope = dx / dy;
        if (p0.y < p1.y) {
            walk(false, nearest(p0.y), nearest(p0.x), nearest(p1.y), slope, 5290832.0f, drawing);
        } else {
            walk(false, nearest(p1.y), nearest(p1.x), nearest(p0.y), slope, 4259632.0f, drawing);
        }
    } else {
        // 3. The x-major path; a tie and the zero-length segment too.
        const float slope = dy / dx;
        if (p0.x < p1.x) {
            walk(true, nearest(p0.x), nearest(p0.y), nearest(p1.x), slope, 10530592.0f, drawing);
        } else {
            walk(true, nearest(p1.x), nearest(p1.y), nearest(p0.x), slope, 6332208.0f, drawing);
        }
    }
}

void literal_gui_branch(Vec2f origin, Vec2f v, LiteralDrawing* drawing) {
    drawing->invocations += 1;
    // 1. The squared length in double, compared with the float threshold.
    const double s = static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y;
    if (!(s >= static_cast<double>(0.017f))) return;
    // 2. The end point.
    Vec2f end;
    end.x = origin.x + v.x;
    end.y = origin.y + v.y;
    // 3. The segment.
    literal_gui_segment(origin, end, drawing);
    // 4. The children: products of float coefficients with float components
    // are exact in double, the sum is rounded to double, then to float.
    const double x = v.x, y = v.y;
    Vec2f child;
    child.x = static_cast<float>(static_cast<double>(0.9f) * x - static_cast<double>(0.04f) * y);
    child.y = static_cast<float>(static_cast<double>(0.9f) * y + static_cast<double>(0.04f) * x);
    literal_gui_branch(end, child, drawing);
    child.x = static_cast<float>(static_cast<double>(0.15f) * x + static_cast<double>(0.24f) * y);
    child.y = static_cast<float>(static_cast<double>(0.15f) * y - static_cast<double>(0.24f) * x);
    literal_gui_branch(end, child, drawing);
    child.x = static_cast<float>(static_cast<double>(0.14f) * x - static_cast<double>(0.25f) * y);
    child.y = static_cast<float>(static_cast<double>(0.14f) * y + static_cast<double>(0.25f) * x);
    literal_gui_branch(end, child, drawing);
}

/*
 * Keeps one line of standard error up to date by returning to its start, writing the new text and
 * blanking what the old one left, while a flag and a prepared blank line let the signal handlers
 * wipe it.
 */
#include "tools/repeat/progress.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

// A line wide enough to cover any progress line, written whole by a signal
// handler too.
constexpr int line_width = 79;
char clearing[line_width + 3];
volatile int shown = 0;
size_t last_width = 0;

}  // namespace

void show_progress_line(const std::string& text) {
    if (clearing[0] == '\0') {
        clearing[0] = '\r';
        memset(clearing + 1, ' ', line_width);
        clearing[line_width + 1] = '\r';
    }
    // Called on every show, before anything is printed, so a handler is in place by the time there
    // is a line to clear.
    guard_progress_line(&shown, clearing, line_width + 2);
    // Blanks over what the line before had beyond this one.
    const size_t width = text.size();
    const int padding = last_width > width ? static_cast<int>(last_width - width) : 0;
    fprintf(stderr, "\r%s%*s", text.c_str(), padding, "");
    fflush(stderr);
    last_width = width;
    shown = 1;
}

void clear_progress_line() {
    if (!shown) return;
    shown = 0;
    fprintf(stderr, "\r%*s\r", static_cast<int>(last_width), "");
    fflush(stderr);
    last_width = 0;
}

std::string time_left_text(double elapsed_s, int done, int total) {
    if (done <= 0 || done >= total || !(elapsed_s >= 0.0)) return "";
    // The mean time per step times the steps left: 3 of 10 done in 6 s gives 2 × 7, "about 14 s
    // left".
    const double left = elapsed_s / done * (total - done);
    char text[64];
    if (left < 60.0) snprintf(text, sizeof text, ", about %.0f s left", ceil(left));
    else if (left < 3600.0) snprintf(text, sizeof text, ", about %.0f min left", ceil(left / 60.0));
    else snprintf(text, sizeof text, ", about %.1f h left", left / 3600.0);
    return text;
}

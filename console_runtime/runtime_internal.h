#pragma once

// The console run-time's own steps, below the five calls of
// console_runtime.h: the real-number text, the cell-level console writer,
// the key rule and the control handler. Internal: console_runtime.cpp, its
// test support, and the tests and fuzz targets that drive these steps
// include this; the editions include console_runtime.h only.

#include <stdint.h>

#include "console_runtime/console_runtime.h"

// Room for format_real's text: one byte in front for the blank, 23
// characters, the zero byte.
constexpr int32_t real_text_area = 25;

// The text of value inside area; returns its length and sets *text to its
// first character, or returns 0 (no text) when it does not fit.
// Infinities and NaNs read "inf", "-inf" and "nan" on every platform.
int32_t format_real(double value, char (&area)[real_text_area], const char** text);

// The screen-buffer cells that screen_write may use: every column of the
// buffer and the rows of the visible window. All zero when the output is
// not a console.
struct TextRegion {
    int16_t left, top, right, bottom;
};

// The rectangle and cursor of one console-path write.
struct TextWindow {
    int32_t left, top, right, bottom;
    int32_t x, y;
    bool full_window;  // false once the visible window's height changed
    int32_t buffer_width, buffer_height;
    uint16_t attribute;
    const char* run;  // the characters collected for writing
    int32_t run_length;
    bool moved;  // a CR or LF moved the cursor since the last flush
};

// Places bytes into the console's cells at the cursor, with its own
// wrapping, CR, LF and scrolling; to a file or a pipe the bytes go unchanged.
void screen_write(const char* bytes, int32_t count);

// Scrolls the text window (and, in full-window mode, the buffer or the
// visible window) so that a cursor count rows below the bottom lands on it.
void scroll_text_window(TextWindow* window, int32_t count);

// Fetches the standard handles once and adds processed input to the input
// mode, so that Ctrl+C arrives as a control event.
void acquire_std_handles(void);

// Drains every pending console input event, noting a key in key_hit.
void poll_console_input(void);

// Whether a key-down with this character, scan code, virtual-key code and
// control-key state yields a key.
bool translate_key_event(uint8_t character, uint16_t scan, uint16_t virtual_key, uint32_t state);

// Close, logoff and shutdown end the wait; every other event goes on to
// the next handler.
BOOL WINAPI control_event_handler(DWORD event);

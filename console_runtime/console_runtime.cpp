// The console run-time of the console editions. Everything here runs on the
// edition's one thread, except control_event_handler, which the system calls
// on a thread of its own; key_hit is all that the two share. The run-time's
// process-wide state is one record (runtime_state.h).

#include "console_runtime/console_runtime.h"

#include <math.h>

#include "console_runtime/runtime_internal.h"
#include "console_runtime/runtime_state.h"

namespace console_runtime_internal {

RuntimeState runtime;

}  // namespace console_runtime_internal

using console_runtime_internal::runtime;

namespace {

// One row of cells for WriteConsoleOutputA: a row is at most 32767 cells
// wide, and the editions allocate nothing on the heap.
CHAR_INFO row_cells[32767];

constexpr uint32_t alt_bits = RIGHT_ALT_PRESSED | LEFT_ALT_PRESSED;
constexpr uint32_t ctrl_bits = RIGHT_CTRL_PRESSED | LEFT_CTRL_PRESSED;
constexpr uint32_t alt_excluding_bits = ctrl_bits | SHIFT_PRESSED;

// What each scan code gives with no modifier, Shift, Ctrl and Alt on the PC
// enhanced keyboard: E an extended code, c a character, - nothing. A key
// without a character yields a key only where its column says E.
constexpr int32_t scan_rows = 89;
const char scan_table[scan_rows][5] = {
    "----",  //  0
    "cccE",  //  1 Esc
    "cc-E",  //  2 1
    "ccEE",  //  3 2
    "cc-E",  //  4 3
    "cc-E",  //  5 4
    "cc-E",  //  6 5
    "cccE",  //  7 6
    "cccE",  //  8 7
    "cc-E",  //  9 8
    "cc-E",  // 10 9
    "cc-E",  // 11 0
    "cccE",  // 12 -
    "cc-E",  // 13 =
    "cccE",  // 14 Backspace
    "cEEE",  // 15 Tab
    "cccE",  // 16 Q
    "cccE",  // 17 W
    "cccE",  // 18 E
    "cccE",  // 19 R
    "cccE",  // 20 T
    "cccE",  // 21 Y
    "cccE",  // 22 U
    "cccE",  // 23 I
    "cccE",  // 24 O
    "cccE",  // 25 P
    "cccE",  // 26 [
    "cccE",  // 27 ]
    "cccE",  // 28 Enter
    "----",  // 29 Ctrl
    "cccE",  // 30 A
    "cccE",  // 31 S
    "cccE",  // 32 D
    "cccE",  // 33 F
    "cccE",  // 34 G
    "cccE",  // 35 H
    "cccE",  // 36 J
    "cccE",  // 37 K
    "cccE",  // 38 L
    "cc-E",  // 39 ;
    "cc-E",  // 40 '
    "cc-E",  // 41 `
    "----",  // 42 left Shift
    "ccc-",  // 43 backslash
    "cccE",  // 44 Z
    "cccE",  // 45 X
    "cccE",  // 46 C
    "cccE",  // 47 V
    "cccE",  // 48 B
    "cccE",  // 49 N
    "cccE",  // 50 M
    "cc-E",  // 51 ,
    "cc-E",  // 52 .
    "cc-E",  // 53 /
    "----",  // 54 right Shift
    "c-c-",  // 55 keypad *
    "----",  // 56 Alt
    "cccc",  // 57 space
    "----",  // 58 Caps Lock
    "EEEE",  // 59 F1
    "EEEE",  // 60 F2
    "EEEE",  // 61 F3
    "EEEE",  // 62 F4
    "EEEE",  // 63 F5
    "EEEE",  // 64 F6
    "EEEE",  // 65 F7
    "EEEE",  // 66 F8
    "EEEE",  // 67 F9
    "EEEE",  // 68 F10
    "----",  // 69 Num Lock
    "----",  // 70 Scroll Lock
    "EcE-",  // 71 keypad 7
    "EcE-",  // 72 keypad 8
    "EcE-",  // 73 keypad 9
    "-c--",  // 74 keypad -
    "EcE-",  // 75 keypad 4
    "EcEE",  // 76 keypad 5
    "EcE-",  // 77 keypad 6
    "-c--",  // 78 keypad +
    "EcE-",  // 79 keypad 1
    "EcE-",  // 80 keypad 2
    "EcE-",  // 81 keypad 3
    "EcE-",  // 82 keypad 0
    "EcE-",  // 83 keypad .
    "----",  // 84
    "----",  // 85
    "----",  // 86
    "EEEE",  // 87 F11
    "EEEE",  // 88 F12
};
enum ScanColumn { column_normal, column_shift, column_ctrl, column_alt };

bool alt_alone(uint32_t state) { return (state & alt_bits) != 0 && (state & alt_excluding_bits) == 0; }

bool is_enhanced_scan(uint16_t scan) {
    static const uint16_t enhanced[] = {0x1C, 0x35, 0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53};
    for (uint16_t code : enhanced) {
        if (scan == code) return true;
    }
    return false;
}

void fill_text_region() {
    acquire_std_handles();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(runtime.output_handle, &info)) {
        runtime.text_region.left = 0;
        runtime.text_region.top = info.srWindow.Top;
        runtime.text_region.right = static_cast<int16_t>(info.dwSize.X - 1);
        runtime.text_region.bottom = info.srWindow.Bottom;
    } else {
        runtime.text_region = TextRegion{0, 0, 0, 0};
    }
    runtime.region_filled = true;
}

bool region_degenerate() {
    const TextRegion& r = runtime.text_region;
    return r.left == r.right || r.top == r.bottom;
}

COORD coord(int32_t x, int32_t y) {
    COORD c;
    c.X = static_cast<SHORT>(x);
    c.Y = static_cast<SHORT>(y);
    return c;
}

SMALL_RECT rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    SMALL_RECT r;
    r.Left = static_cast<SHORT>(left);
    r.Top = static_cast<SHORT>(top);
    r.Right = static_cast<SHORT>(right);
    r.Bottom = static_cast<SHORT>(bottom);
    return r;
}

void clear_row(const TextWindow* window, int32_t row) {
    DWORD done;
    DWORD length = static_cast<DWORD>(window->right - window->left + 1);
    COORD start = coord(window->left, row);
    FillConsoleOutputAttribute(runtime.output_handle, window->attribute, length, start, &done);
    FillConsoleOutputCharacterA(runtime.output_handle, ' ', length, start, &done);
}

void clear_rows(const TextWindow* window, int32_t first, int32_t last) {
    for (int32_t row = first; row <= last; ++row) clear_row(window, row);
}

void scroll_cells(const TextWindow* window, SMALL_RECT source, COORD destination) {
    CHAR_INFO fill;
    fill.Char.AsciiChar = ' ';
    fill.Attributes = window->attribute;
    ScrollConsoleScreenBufferA(runtime.output_handle, &source, nullptr, destination, &fill);
}

// Writes the collected run at the cursor, one WriteConsoleOutputA per row
// segment, wrapping at the right edge.
void flush_run(TextWindow* window) {
    const char* chars = window->run;
    int32_t n = window->run_length;
    window->run_length = 0;
    window->moved = false;
    while (n > 0) {
        int32_t chunk = window->right + 1 - window->x;
        if (chunk > n) chunk = n;
        // A cursor right of the region (the buffer shrank under us): nothing fits.
        if (chunk <= 0) return;
        if (window->y > window->bottom) scroll_text_window(window, window->y - window->bottom);
        for (int32_t i = 0; i < chunk; ++i) {
            row_cells[i].Char.AsciiChar = chars[i];
            row_cells[i].Attributes = window->attribute;
        }
        SMALL_RECT region = rect(window->x, window->y, window->x + chunk - 1, window->y);
        if (WriteConsoleOutputA(runtime.output_handle, row_cells, coord(chunk, 1), coord(0, 0), &region) != 1) {
            return;
        }
        window->x += chunk;
        if (window->x == window->right + 1) {
            window->x = window->left;
            window->y += 1;
        }
        chars += chunk;
        n -= chunk;
    }
}

void write_redirected(const char* bytes, int32_t count) {
    while (count > 0) {
        DWORD written = 0;
        if (WriteFile(runtime.output_handle, bytes, static_cast<DWORD>(count), &written, nullptr) != 1) {
            return;
        }
        bytes += written;
        count -= static_cast<int32_t>(written);
    }
}

// The text window for one write: the region's columns, the rows of the
// visible window as first seen, and the console's cursor and attribute.
TextWindow open_text_window(const char* bytes) {
    if (runtime.text_window_height == 0) {
        runtime.text_window_height = runtime.text_region.bottom - runtime.text_region.top + 1;
    }
    TextWindow window;
    window.left = runtime.text_region.left;
    window.right = runtime.text_region.right;
    window.top = runtime.text_region.top;
    window.bottom = window.top + runtime.text_window_height - 1;
    window.full_window = window.bottom == runtime.text_region.bottom;
    window.run = bytes;
    window.run_length = 0;
    window.moved = false;

    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(runtime.output_handle, &info)) {
        window.x = info.dwCursorPosition.X;
        window.y = info.dwCursorPosition.Y;
        window.buffer_width = info.dwSize.X;
        window.buffer_height = info.dwSize.Y;
        window.attribute = info.wAttributes;
    } else {
        window.x = window.left;
        window.y = window.top;
        window.buffer_width = 80;
        window.buffer_height = 25;
        window.attribute = 7;
    }
    return window;
}

// The line advance that the last write left pending.
void take_pending_newline(TextWindow* window) {
    if (!runtime.pending_newline) return;
    runtime.pending_newline = false;
    window->y += 1;
    window->x = window->left;
    if (window->y > window->bottom) scroll_text_window(window, window->y - window->bottom);
}

// Collects runs of printable bytes and writes each at the cursor; CR and LF
// move the cursor.
void place_bytes(TextWindow* window, const char* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        char byte = bytes[i];
        if (byte == '\n' || byte == '\r') {
            flush_run(window);
            window->x = window->left;
            if (byte == '\n') window->y += 1;
            window->moved = true;
            window->run = bytes + i + 1;
        } else {
            window->run_length += 1;
        }
    }
    if (window->run_length > 0) {
        flush_run(window);
    } else if (window->moved && window->y > window->bottom) {
        scroll_text_window(window, window->y - window->bottom);
    }
}

// Brings a cursor below the window back into it.
void settle_cursor(TextWindow* window) {
    if (window->x == window->left && window->y == window->bottom + 1) {
        // Filled the last cell of the bottom row: keep the cursor there and
        // leave the advance to the next write, so the text stays in view.
        runtime.pending_newline = true;
        window->x = window->right;
        window->y = window->bottom;
    } else if (window->y > window->bottom) {
        scroll_text_window(window, window->y - window->bottom);
    }
}

// Sets the console's cursor, moves the visible window with a scrolled text
// window, and reads the region again for the next write.
void show_text_window(const TextWindow* window) {
    SetConsoleCursorPosition(runtime.output_handle, coord(window->x, window->y));
    if (window->top != runtime.text_region.top && window->full_window) {
        SMALL_RECT visible = rect(window->left, window->top, window->right, window->bottom);
        SetConsoleWindowInfo(runtime.output_handle, TRUE, &visible);
    }
    fill_text_region();
}

void write_console(const char* bytes, int32_t count) {
    TextWindow window = open_text_window(bytes);
    take_pending_newline(&window);
    place_bytes(&window, bytes, count);
    settle_cursor(&window);
    show_text_window(&window);
}

void unregister_handler() { SetConsoleCtrlHandler(control_event_handler, FALSE); }

void key_down(const KEY_EVENT_RECORD& key) {
    if (key.wRepeatCount == 0) return;
    bool yields = translate_key_event(static_cast<uint8_t>(key.uChar.AsciiChar), key.wVirtualScanCode,
                                      key.wVirtualKeyCode, key.dwControlKeyState);
    uint16_t vk = key.wVirtualKeyCode;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9 && alt_alone(key.dwControlKeyState)) {
        runtime.alt_code = runtime.alt_code * 10u + static_cast<uint32_t>(vk - VK_NUMPAD0);
        if (yields) runtime.key_hit.flag.store(true);
    } else if (yields) {
        runtime.alt_code = 0;
        runtime.key_hit.flag.store(true);
    } else if (!alt_alone(key.dwControlKeyState) && runtime.alt_code != 0) {
        runtime.key_hit.flag.store(true);
        runtime.alt_code = 0;
    }
}

void key_up(const KEY_EVENT_RECORD& key) {
    // Releasing Alt after keypad digits is the composed key; any other
    // release, such as that of the Enter that started us, is not a key.
    if (alt_alone(key.dwControlKeyState)) return;
    if (runtime.alt_code != 0) {
        runtime.key_hit.flag.store(true);
        runtime.alt_code = 0;
    }
}

}  // namespace

void runtime_start(void) {
    __asm__ volatile("fninit");
    _controlfp(0, _MCW_PC | _MCW_RC);
}

void print_real_line(double value) {
    char area[real_text_area];
    const char* text;
    int32_t length = format_real(value, area, &text);
    if (length > 0) screen_write(text, length);
    screen_write("\r\n", 2);
}

void print_unsigned_line(uint32_t value) {
    char text[16];
    int length = sprintf(text, "%u\r\n", static_cast<unsigned>(value));
    screen_write(text, length);
}

int32_t format_real(double value, char (&area)[real_text_area], const char** text) {
    char* digits = area + 1;
    int n;
    // The platforms' libraries spell these differently ("1.#INF", "inf"):
    // one spelling everywhere keeps redirected output the same.
    if (isnan(value)) {
        n = _snprintf(digits, real_text_area - 1, "%s", "nan");
    } else if (isinf(value)) {
        n = _snprintf(digits, real_text_area - 1, "%s", value > 0 ? "inf" : "-inf");
    } else {
        n = _snprintf(digits, real_text_area - 1, "%.16g", value);
    }
    if (n <= 0 || n >= real_text_area - 1) return 0;
    if (digits[0] != '-') {
        area[0] = ' ';
        *text = area;
        return n + 1;
    }
    *text = digits;
    return n;
}

void screen_write(const char* bytes, int32_t count) {
    if (count == 0) return;
    if (!runtime.region_filled) fill_text_region();
    if (region_degenerate()) {
        write_redirected(bytes, count);
        return;
    }
    write_console(bytes, count);
}

void scroll_text_window(TextWindow* window, int32_t count) {
    if (window->full_window) {
        if (window->bottom + 1 < window->buffer_height) {
            // Rows below the window: move the window down over them.
            int32_t d = window->buffer_height - 1 - window->bottom;
            if (d > count) d = count;
            window->top += d;
            window->bottom += d;
            count -= d;
            if (count == 0) return;
        }
        int32_t height = window->buffer_height;
        if (count < height) {
            scroll_cells(window, rect(0, count, window->buffer_width - 1, height - 1), coord(0, 0));
            if (count > height - count) clear_rows(window, height - count, height - 1);
        } else {
            clear_rows(window, window->top, window->bottom);
        }
        window->y = window->bottom;
        return;
    }
    // View mode: only the rows of the text window move; the visible window
    // stays where the user put it.
    int32_t h = window->bottom - window->top + 1;
    if (count < h) {
        scroll_cells(window, rect(window->left, window->top + count, window->right, window->bottom),
                     coord(window->left, window->top));
        if (count > h - count) clear_rows(window, window->top + h - count, window->bottom);
    } else {
        clear_rows(window, window->top, window->bottom);
    }
    window->y = window->bottom;
}

void acquire_std_handles(void) {
    if (runtime.handles_fetched) return;
    runtime.handles_fetched = true;
    runtime.input_handle = GetStdHandle(STD_INPUT_HANDLE);
    runtime.output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (runtime.input_handle != nullptr && GetConsoleMode(runtime.input_handle, &mode)) {
        SetConsoleMode(runtime.input_handle, mode | ENABLE_PROCESSED_INPUT);
    }
}

void wait_for_key(void) {
    for (;;) {
        poll_console_input();
        if (runtime.key_hit.flag.exchange(false)) return;
        Sleep(50);
    }
}

void poll_console_input(void) {
    if (!runtime.handler_registered) {
        runtime.handler_registered = true;
        atexit(unregister_handler);
        SetConsoleCtrlHandler(control_event_handler, TRUE);
    }
    acquire_std_handles();
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!PeekConsoleInputA(runtime.input_handle, &record, 1, &count) || count == 0) return;
        count = 0;
        ReadConsoleInputA(runtime.input_handle, &record, 1, &count);
        if (count == 0) return;
        if (record.EventType == KEY_EVENT) {
            if (record.Event.KeyEvent.bKeyDown) {
                key_down(record.Event.KeyEvent);
            } else {
                key_up(record.Event.KeyEvent);
            }
        }
    }
}

bool translate_key_event(uint8_t character, uint16_t scan, uint16_t virtual_key, uint32_t state) {
    if (character != 0) return true;
    if (state & ENHANCED_KEY) return is_enhanced_scan(scan);
    if (scan >= scan_rows) return false;
    if ((MapVirtualKeyA(virtual_key, MAPVK_VK_TO_CHAR) & 0xFFFF) != 0) return false;
    ScanColumn column = column_normal;
    if (state & alt_bits) {
        column = column_alt;
    } else if (state & ctrl_bits) {
        column = column_ctrl;
    } else if (state & SHIFT_PRESSED) {
        column = column_shift;
    }
    return scan_table[scan][column] == 'E';
}

BOOL WINAPI control_event_handler(DWORD event) {
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // These stand for Alt+F4: the wait ends as if a key was pressed.
        runtime.key_hit.flag.store(true);
        return TRUE;
    }
    return FALSE;
}

void runtime_end(int32_t status) { exit(status); }

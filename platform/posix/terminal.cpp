// The terminal back end: not yet; standard descriptors stay files.

#include "platform/posix/console.h"

HANDLE terminal_std_handle(int) { return nullptr; }
ConsoleInput* terminal_console_input() { return nullptr; }
ScreenBuffer* terminal_screen_buffer() { return nullptr; }
BOOL terminal_alloc_console() { return FALSE; }
void terminal_paint(ScreenBuffer*, SMALL_RECT) {}
void terminal_scroll_rows(ScreenBuffer*, int, int, int) {}
void terminal_show_cursor(ScreenBuffer*) {}
void terminal_write_text(ScreenBuffer*, const char*, size_t) {}
void terminal_update_size(ScreenBuffer*) {}
void terminal_apply_mode(ConsoleInput*) {}
void terminal_pump_input(ConsoleInput*, bool) {}
void terminal_flush_input(ConsoleInput*) {}
bool terminal_read_line(ConsoleInput*, std::string&) { return false; }

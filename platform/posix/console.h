#pragma once

// The console objects behind console handles, shared by the memory back end
// (console.cpp), the terminal back end (terminal.cpp) and the control events
// (console_control.cpp).

#include "platform/posix/handles.h"

#include <deque>
#include <string>
#include <vector>

struct Terminal;

struct ConsoleInput : HandleObject {
    DWORD mode;
    std::deque<INPUT_RECORD> queue;
    std::string line_rest;  // the part of a line that did not fit the last ReadConsoleA
    Terminal* terminal;     // null for a memory console
};

struct ScreenBuffer : HandleObject {
    DWORD mode;
    COORD size;
    SMALL_RECT window;
    COORD cursor;
    WORD attribute;
    bool wrap_pending;  // terminal: the last column was written, the wrap comes with the next character
    bool closable;      // made by CreateConsoleScreenBuffer: CloseHandle frees it
    unsigned long scrolled;  // rows the whole buffer has moved up so far
    std::vector<CHAR_INFO> cells;
    Terminal* terminal;  // null for a memory console
};

// The console object behind a handle; null (with ERROR_INVALID_HANDLE set)
// when the handle is not a console of that kind.
ConsoleInput* console_input_of(HANDLE handle);
ScreenBuffer* screen_buffer_of(HANDLE handle);

ConsoleInput* new_console_input(Terminal* terminal, DWORD mode);
ScreenBuffer* new_screen_buffer(Terminal* terminal, COORD size, WORD attribute);
// CreateFileA's console names: "CONIN$" and "CONOUT$"; null for other names.
HANDLE open_console_device(const char* name);
void resize_screen_buffer(ScreenBuffer* buffer, COORD size);
// CloseHandle of a screen buffer: frees one that CreateConsoleScreenBuffer
// made; the memory and terminal consoles' own live as long as the process.
void close_screen_buffer(ScreenBuffer* buffer);

// Writes text at the cursor as console output does (CR, LF, BS, TAB, BEL with
// processed output; wrapping at the end of a row). paint: mirror the changed
// cells to the terminal; off when the terminal has shown the text itself.
void put_console_text(ScreenBuffer* buffer, const char* text, size_t count, bool paint);

// --- terminal back end (terminal.cpp) ---------------------------------------
// A console handle for standard descriptor fd when it is a terminal, else null.
HANDLE terminal_std_handle(int fd);
// The terminal console's objects, or null when there is none yet.
ConsoleInput* terminal_console_input();
ScreenBuffer* terminal_screen_buffer();
BOOL terminal_alloc_console();

void terminal_paint(ScreenBuffer* buffer, SMALL_RECT rect);
void terminal_scroll_rows(ScreenBuffer* buffer, int top, int bottom, int count);
void terminal_show_cursor(ScreenBuffer* buffer);
void terminal_write_text(ScreenBuffer* buffer, const char* text, size_t count);
void terminal_update_size(ScreenBuffer* buffer);
void terminal_apply_mode(ConsoleInput* input);
// Reads what the terminal has sent into the input queue; wait: block until
// at least one record arrives.
void terminal_pump_input(ConsoleInput* input, bool wait);
void terminal_flush_input(ConsoleInput* input);
// A line, edited and (with echo input) echoed as a console does; false when
// the terminal cannot be read or has gone.
bool terminal_read_line(ConsoleInput* input, std::string& line);

// --- control events (console_control.cpp) -----------------------------------
// Catches the terminal signals and delivers them as control events; also
// the point where a default action puts the terminal back.
void control_events_start();
// The terminal went away: delivers the close event.
void control_event_vanished();
// Puts the terminal back as found for good (the process ends); safe to call
// more than once.
void terminal_restore();
// A stop: the terminal as found while stopped; on continue the console's
// mode again. continued: a continue signal came, so the shell may have
// written meanwhile and the cursor is asked for again.
void terminal_suspend();
void terminal_resume(bool continued);
// The same from a signal handler, when there is no control thread.
void terminal_suspend_from_signal();
void terminal_resume_from_signal();
// At process start: a terminal on standard input in the foreground is the
// console's from now on, so keys typed before a program reads them are not
// echoed (a console shows nothing until a program reads).
void terminal_take_at_start();

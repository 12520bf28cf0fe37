#pragma once

// The terminal back end (terminal.cpp and the terminal_*.cpp files below it,
// in the layers terminal_state.h lists): the process's terminal as the
// console's screen and keyboard. It presents what the screen model recorded,
// pumps key bytes into the input queue, edits a line, and owns the
// terminal's modes. It depends on the model only; the console calls
// (console.cpp) and the control events (console_control.cpp) call it, never
// the other way round.

#include "platform/posix/console_input.h"
#include "platform/posix/screen.h"

#include <string>

// --- the console on the terminal --------------------------------------------
// Whether the terminal console has been made (by terminal_std_handle or
// terminal_make_on).
bool terminal_made();
// A console handle for standard descriptor fd when it is a terminal, else
// null; makes the terminal console on first use.
HANDLE terminal_std_handle(int fd);
// Makes the terminal console on fd, a terminal the process opened itself.
void terminal_make_on(int fd);
// The terminal console's objects, or null when there is none yet.
ConsoleInput* terminal_console_input();
ScreenBuffer* terminal_screen_buffer();

// Shows on the terminal what the buffer's record says changed, in one write,
// and clears the record.
void terminal_present(ScreenBuffer* buffer);
// Takes the terminal's size as the buffer's when it changed.
void terminal_update_size(ScreenBuffer* buffer);
// Sets the terminal's modes for the input's console mode.
void terminal_apply_mode(ConsoleInput* input);
// Reads what the terminal has sent into the input queue; wait: block until
// at least one record arrives. True when the terminal went away during this
// call (it had not before): the console then delivers the close event.
bool terminal_pump_input(ConsoleInput* input, bool wait);
void terminal_flush_input(ConsoleInput* input);
// Drops every key typed so far on the terminal fd (or the console's, once
// made) and whatever the pump holds: a console made now starts with no
// input. Nothing is dropped from the background, where the keys are the
// shell's.
void terminal_drop_typed(int fd);
// A line, edited and (with echo input) echoed as a console does; false when
// the terminal cannot be read or has gone.
bool terminal_read_line(ConsoleInput* input, std::string& line);

// Takes the first whole cursor-position reply (ESC [ row ; col R, each
// number below 100000 as the key decoder keeps its parameters) out of
// bytes; false, bytes unchanged, when there is none.
bool take_cursor_reply(std::string& bytes, int* row, int* col);

// --- the terminal's modes -----------------------------------------------------
// Puts the terminal back as found for good (the process ends); safe to call
// more than once.
void terminal_restore();
// A stop: the terminal as found while stopped; on continue the console's
// mode again. continued: a continue signal came, so the shell may have
// written meanwhile and the cursor is asked for again.
void terminal_suspend();
void terminal_resume(bool continued);
// Without the lock and with async-signal-safe calls only, for the signal
// handlers that run without the control thread (a stop, the end) and for an
// abort (the failing thread may hold the lock): the terminal's mode put back
// as found (its colours stay as they are); after a stop, the console's mode
// again.
void terminal_put_back_found_mode();
void terminal_resume_from_signal();
// At process start: whether standard input is a terminal in the foreground
// whose mode could be noted; terminal_take_at_start then makes it the
// console's, so keys typed before a program reads them are not echoed (a
// console shows nothing until a program reads).
bool terminal_found_at_start();
void terminal_take_at_start();

#pragma once

// The windowed edition's console: opened only after the timed run, one line
// written, one line read, from a console or from a redirected input.

#include <stdint.h>

#include "editions/gui/memory.h"
#include "platform/platform.h"

namespace gui {

// What a redirected read delivered beyond the line last returned: a block in
// the program heap with its length, so that zero bytes are kept like any
// other; null when nothing is held back.
struct PendingInput {
    char* bytes;
    int32_t length;
};

// The console services' process-wide state, zero at process start.
struct ConsoleState {
    HANDLE input;                 // standard input, taken by open_console and never closed
    HANDLE output;                // standard output, likewise
    CRITICAL_SECTION input_lock;  // initialised by open_console; held by input_line while it
                                  // uses pending_input and reads a redirected input
    PendingInput pending_input;   // held back for the next input_line
};

extern ConsoleState console_state;

// The end-of-input text: a console line of Ctrl+Z alone, or the end of a
// redirected input, is returned as this one byte.
constexpr char end_of_input = 0x04;

// Creates the console (the process has none until now), takes its handles and
// registers console_ctrl_handler. Always 1.
int32_t open_console();

// The edition's end procedure: nothing to do.
void end_procedure();

// Runs end_procedure when the console window is closed; FALSE for every event,
// so that the system's default handler ends the process.
BOOL WINAPI console_ctrl_handler(DWORD event);

// To the console, or through WriteFile when the output is a file or a pipe.
void console_write(const void* bytes, int32_t count);

// The text (nothing for null) and CR LF, written at once from a block of the
// program heap; nothing when that block cannot be had.
void print_line(const char* text);

// The signed decimal text of value at ScratchText offset at; afterwards the
// position is at + its length and a zero byte follows it.
void format_int64(int64_t value, int32_t at);

// Waits for one line and leaves it, without its line end, at ScratchText
// offset at; the position is at + its length and a zero byte follows it.
void input_line(int32_t at);

}  // namespace gui

#pragma once

// A console input object: a queue of input records, filled by
// WriteConsoleInputA on a memory console or from the terminal's key bytes.

#include "platform/posix/handle_object.h"

#include <deque>
#include <string>

// A new console's input mode: Ctrl+C is a signal, and a line is read whole,
// edited and echoed.
constexpr DWORD default_input_mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

struct ConsoleInput : HandleObject {
    DWORD mode;                      // the input mode bits
    std::deque<INPUT_RECORD> queue;  // records not yet read
    std::string line_rest;           // the part of a line that did not fit the last ReadConsoleA
    bool on_terminal;                // filled from the terminal; false for a memory console
};

inline ConsoleInput* new_console_input(DWORD mode, bool on_terminal) {
    ConsoleInput* in = new ConsoleInput();
    in->kind = HandleKind::console_input;
    in->fd = -1;
    in->mode = mode;
    in->on_terminal = on_terminal;
    return in;
}

// A line read from the terminal, edited as a console does it: the typed
// text is echoed once, at the cursor, and Backspace, Esc and Ctrl+U take it
// back.

#include "platform/posix/line_edit.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/terminal_state.h"

#include <stdio.h>

using namespace terminal_internal;

namespace {

struct LineEcho {
    Terminal* terminal;
    ScreenBuffer* out;         // null when the line is not echoed
    std::vector<long> starts;  // where each character's echo begins
};

// Position of the cursor counted in cells from the start of the buffer's
// first row ever shown, so that it survives the buffer scrolling.
long echo_position(const ScreenBuffer* b) {
    long width = b->size.X;
    return (static_cast<long>(b->cursor.Y) + static_cast<long>(b->scrolled)) * width + b->cursor.X +
           (b->wrap_pending ? 1 : 0);
}

// Echo goes out as text at the terminal's cursor and the buffer follows it,
// so it lands right also where the cursor's row is not known; taking it
// back moves the cursor relative to where it is.
void echo_char(LineEcho& e, char ch) {
    if (e.out == nullptr) return;
    e.starts.push_back(echo_position(e.out));
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t') {
        char caret[2] = {'^', static_cast<char>(c + 0x40)};
        write_through(e.out, caret, 2);
    } else {
        write_through(e.out, &ch, 1);
    }
}

// Moves the terminal's cursor from the buffer's cursor to position to.
void move_echo_cursor(Terminal* t, ScreenBuffer* b, long to) {
    long width = b->size.X;
    long row = static_cast<long>(b->cursor.Y) + static_cast<long>(b->scrolled);
    long to_row = to / width, to_col = to % width;
    std::string out = "\r";
    char move[32];
    if (row > to_row) {
        snprintf(move, sizeof move, "\x1b[%ldA", row - to_row);
        out += move;
    }
    if (to_col > 0) {
        snprintf(move, sizeof move, "\x1b[%ldC", to_col);
        out += move;
    }
    write_all(t->out_fd, out.data(), out.size());
    b->cursor.X = static_cast<SHORT>(to_col);
    b->cursor.Y = static_cast<SHORT>(to_row - static_cast<long>(b->scrolled));
    b->wrap_pending = false;
}

void echo_erase_to(LineEcho& e, size_t keep) {
    if (e.out == nullptr || keep >= e.starts.size()) return;
    ScreenBuffer* b = e.out;
    long from = e.starts[keep];
    long first_shown = static_cast<long>(b->scrolled) * b->size.X;
    if (from < first_shown) from = first_shown;
    long span = echo_position(b) - from;
    e.starts.resize(keep);
    if (span <= 0) return;
    move_echo_cursor(e.terminal, b, from);
    std::string blanks(static_cast<size_t>(span), ' ');
    write_through(b, blanks.data(), blanks.size());
    move_echo_cursor(e.terminal, b, from);
}

}  // namespace

namespace terminal_internal {

bool read_line_echoed(Terminal* t, ScreenBuffer* echo_out, std::string& line) {
    LineEcho echo;
    echo.terminal = t;
    echo.out = echo_out;
    std::string typed;
    for (;;) {
        // Set again when the process came back to the foreground.
        change_modes(t, ModeChange::again);
        if (catch_up_after_stop(t) && echo.out) {
            // The shell wrote over the line: show it again at the cursor.
            echo.starts.clear();
            for (char ch : typed) echo_char(echo, ch);
        }
        std::vector<INPUT_RECORD> records;
        Got got = gather_keys(t, records, true);
        if (got == Got::gone) {
            t->gone = true;
            return false;
        }
        for (const INPUT_RECORD& record : records) {
            if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
            char ch = record.Event.KeyEvent.uChar.AsciiChar;
            switch (edit_line(typed, ch, line)) {
            case LineEdit::none: break;
            case LineEdit::typed: echo_char(echo, ch); break;
            case LineEdit::erased: echo_erase_to(echo, typed.size()); break;
            case LineEdit::cleared: echo_erase_to(echo, 0); break;
            case LineEdit::ended:
                if (echo.out) write_through(echo.out, "\r\n", 2);
                return true;
            case LineEdit::input_ended: return true;
            }
        }
        if (records.empty()) wait_for_keys(t, got);
    }
}

}  // namespace terminal_internal

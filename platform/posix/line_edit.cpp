// Line editing as a console does it: Backspace takes back a character, Esc
// and Ctrl+U the line, Enter ends it, Ctrl+D ends the input on an empty line.

#include "platform/posix/line_edit.h"

LineEdit edit_line(std::string& typed, char ch, std::string& line) {
    switch (ch) {
    case 0: return LineEdit::none;  // a key without a character: cursor and function keys
    case '\r': line = typed + "\r\n"; return LineEdit::ended;
    case '\b':
        if (typed.empty()) return LineEdit::none;
        typed.pop_back();
        return LineEdit::erased;
    case 0x1B:  // Esc clears the line
    case 0x15:  // and so does the terminal's line-kill key
        typed.clear();
        return LineEdit::cleared;
    case 0x04:
        // Ctrl+D on an empty line is the end of input, what Ctrl+Z and
        // Enter give; elsewhere in a line it does nothing.
        if (!typed.empty()) return LineEdit::none;
        line = "\x1a\r\n";
        return LineEdit::input_ended;
    default: typed += ch; return LineEdit::typed;
    }
}

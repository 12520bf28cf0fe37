#pragma once

// The editing of a line typed at the terminal, one character at a time,
// apart from its echo.

#include <string>

// What a character did to the line, for the echo to follow.
enum class LineEdit {
    none,         // nothing changed
    typed,        // the character was added at the end
    erased,       // the last character was taken back
    cleared,      // the whole line was taken back
    ended,        // Enter: the line is complete
    input_ended,  // Ctrl+D on an empty line: the input is at its end
};

// Applies the character ch of a key-down to the line typed so far. On
// ended, line is what the read delivers: the line and CR LF; on
// input_ended it is the end of input as a console gives it, Ctrl+Z and CR LF.
LineEdit edit_line(std::string& typed, char ch, std::string& line);

#pragma once

// The repeat tool's report as text, for a person at a terminal: every line
// within 80 columns, a comparison's verdict word first.

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/repeat/report/rows.h"

constexpr size_t text_columns = 80;

// The verdict words in colour only on a terminal, never when NO_COLOR is
// set to anything but the empty text, and never when TERM is dumb (a
// terminal that shows no escape sequences, as Emacs' shell).
bool colour_wanted(bool terminal, const char* no_color, const char* term);
// The same for out, from the system and the environment; never on Windows,
// whose older consoles show the colour codes as text.
bool colour_for(FILE* out);

// The lines of text as written, without colour.
std::vector<std::string> text_lines(const ReportRows& rows);

// Writes rows to out, the verdict words coloured when colour is true.
void print_text_report(FILE* out, const ReportRows& rows, bool colour);

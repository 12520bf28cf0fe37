#pragma once

// Text that comes from a saved file or another process, made safe to show:
// nothing in it can move the cursor, change a terminal's title or colours,
// add a line, or become markup.

#include <string>

// For a terminal (standard output and standard error): control characters
// (C0, DEL, C1, also C1 encoded as UTF-8) and bytes that are no UTF-8 shown
// as \xHH; printable UTF-8 kept.
std::string terminal_text(const std::string& text);

// For a Markdown table cell or heading: | \ [ ] ` and the HTML specials
// < > & escaped, a line break as <br>, other control characters as in
// terminal_text.
std::string markdown_text(const std::string& text);

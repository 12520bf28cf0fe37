#pragma once

// Text that comes from a saved file or another process, made safe to show:
// nothing in it can move the cursor, change a terminal's title or colours,
// add a line, or become markup.

#include <stddef.h>

#include <string>

// The length of the well-formed UTF-8 sequence at text[at] (at < size), with
// the character in *code; 0 for a byte that starts none (overlong forms,
// surrogates and values beyond Unicode included).
size_t utf8_sequence(const std::string& text, size_t at, unsigned long* code);

// For a terminal (standard output and standard error): control characters
// (C0, DEL, C1, also C1 encoded as UTF-8), the direction controls (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and bytes that are no
// UTF-8 shown as \xHH, each byte of a character; printable UTF-8 kept.
std::string terminal_text(const std::string& text);

// For a Markdown table cell or heading: | \ [ ] `, the emphasis marks * _ ~
// and the HTML specials < > & escaped, a line break as <br>, other control
// characters as in terminal_text.
std::string markdown_text(const std::string& text);

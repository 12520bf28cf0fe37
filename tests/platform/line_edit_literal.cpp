// Line editing, one rule a row, as a user of the windowed edition sees it:
// typed text stays, Backspace takes back one character, Esc and Ctrl+U take
// back the line, Enter ends it, Ctrl+D ends the input on an empty line and
// does nothing elsewhere, a key without a character does nothing, and every
// other character, control characters too, is kept.

#include "tests/platform/line_edit_literal.h"

#include <vector>

namespace {

enum class Rule { keep, ignore, erase_one, erase_all, end_line, end_input_if_empty };

struct Row {
    unsigned char ch;
    Rule rule;
};
const Row rules[] = {
    {0x00, Rule::ignore},              // cursor, function and other keys without a character
    {0x0D, Rule::end_line},            // Enter
    {0x08, Rule::erase_one},           // Backspace
    {0x1B, Rule::erase_all},           // Esc
    {0x15, Rule::erase_all},           // Ctrl+U
    {0x04, Rule::end_input_if_empty},  // Ctrl+D
};

Rule rule_of(unsigned char ch) {
    for (const Row& row : rules) {
        if (row.ch == ch) return row.rule;
    }
    return Rule::keep;
}

}  // namespace

LiteralLine literal_read_line(const std::string& chars) {
    std::vector<char> kept;
    for (size_t i = 0; i < chars.size(); ++i) {
        const char ch = chars[i];
        switch (rule_of(static_cast<unsigned char>(ch))) {
        case Rule::keep: kept.push_back(ch); break;
        case Rule::ignore: break;
        case Rule::erase_one:
            if (!kept.empty()) kept.pop_back();
            break;
        case Rule::erase_all: kept.clear(); break;
        case Rule::end_line: return {true, std::string(kept.begin(), kept.end()) + "\r\n", "", i + 1};
        case Rule::end_input_if_empty:
            // The end of input reads as a console gives it: Ctrl+Z, CR LF.
            if (kept.empty()) return {true, std::string("\x1a\r\n"), "", i + 1};
            break;
        }
    }
    return {false, "", std::string(kept.begin(), kept.end()), chars.size()};
}

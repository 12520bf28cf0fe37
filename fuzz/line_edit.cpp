// The terminal's line editing against its literal twin of the tests. The
// first byte chooses what the rest is: the characters of key-downs as they
// are, or terminal bytes put through the key decoder first. Both editors
// must end at the same character with the same line, or not end and hold
// the same text.

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/posix/keyboard.h"
#include "platform/posix/line_edit.h"
#include "tests/platform/line_edit_literal.h"

namespace {

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "%s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool through_decoder = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    std::string chars;
    if (through_decoder) {
        std::vector<INPUT_RECORD> records;
        decode_key_bytes(bytes.data(), bytes.size(), true, records);
        for (const INPUT_RECORD& r : records) {
            if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) chars += r.Event.KeyEvent.uChar.AsciiChar;
        }
    } else {
        chars.assign(bytes.begin(), bytes.end());
    }

    std::string typed, line;
    bool ended = false;
    size_t used = 0;
    while (used < chars.size() && !ended) {
        LineEdit e = edit_line(typed, chars[used], line);
        ++used;
        ended = e == LineEdit::ended || e == LineEdit::input_ended;
    }
    const LiteralLine literal = literal_read_line(chars);
    if (ended != literal.ended) fail("ends differently from the literal editor");
    if (used != literal.used) fail("ends at another character than the literal editor");
    if (ended && line != literal.line) fail("another line than the literal editor");
    if (!ended && typed != literal.typed) fail("other text typed so far than the literal editor");
    return 0;
}

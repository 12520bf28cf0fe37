// The terminal's line editing: characters in, the line out.

#include "platform/posix/keyboard.h"
#include "platform/posix/line_edit.h"
#include "tests/platform/line_edit_literal.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace {

// The common shape of an outcome from edit() and memory_console_read(), with the same fields as
// LiteralLine so all three can be compared one by one. line is filled when ended is true, typed
// when it is false, and the other one stays empty.
struct Result {
    bool ended;
    std::string line;
    std::string typed;
    // Characters taken, counting the one that ended the line: "a\rb" gives 2.
    size_t used;
};

// The line editor as the terminal's line read drives it; the memory
// console's line read follows the same rule.
Result edit(const std::string& chars) {
    // Both strings live outside the loop because edit_line sees a single character per call, so
    // the text typed so far has to carry over to the next.
    std::string typed, line;
    for (size_t i = 0; i < chars.size(); ++i) {
        LineEdit e = edit_line(typed, chars[i], line);
        // The two endings are folded into one flag; the end of input still shows in line, as
        // "\x1a\r\n".
        if (e == LineEdit::ended || e == LineEdit::input_ended) return {true, line, "", i + 1};
    }
    return {false, "", typed, chars.size()};
}

// The key-down characters of terminal bytes.
std::string key_chars(const std::string& bytes) {
    std::vector<INPUT_RECORD> records;
    decode_key_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true, records);
    std::string chars;
    for (const INPUT_RECORD& r : records) {
        // Key-ups are skipped, or a character could count twice. A key without a character adds a
        // 0 byte, which std::string keeps, so it still counts in used.
        if (r.Event.KeyEvent.bKeyDown) chars += r.Event.KeyEvent.uChar.AsciiChar;
    }
    return chars;
}

// The memory console's line read ("CONIN$" without a terminal) on the
// key-downs of chars: a queue that runs dry before Enter gives what was
// typed so far.
Result memory_console_read(const std::string& chars) {
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(in, INVALID_HANDLE_VALUE);
    // Events left in the queue would be read ahead of chars and upset the count of what was taken.
    FlushConsoleInputBuffer(in);
    SetConsoleMode(in, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    std::vector<INPUT_RECORD> records;
    for (char ch : chars) {
        INPUT_RECORD r = {};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = TRUE;
        r.Event.KeyEvent.wRepeatCount = 1;
        r.Event.KeyEvent.uChar.AsciiChar = ch;
        records.push_back(r);
    }
    DWORD written = 0;
    // An empty chars writes nothing, and the read below then meets an empty queue.
    if (!records.empty()) WriteConsoleInputA(in, records.data(), static_cast<DWORD>(records.size()), &written);
    char buffer[256] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadConsoleA(in, buffer, sizeof buffer, &got, nullptr));
    // Counted before the flush below empties the queue. One event was queued per character, so the
    // events left are the characters not taken: "a\rb" leaves 1, and used is 3 - 1 = 2.
    DWORD left = 0;
    GetNumberOfConsoleInputEvents(in, &left);
    FlushConsoleInputBuffer(in);
    CloseHandle(in);
    std::string text(buffer, got);
    size_t used = chars.size() - left;
    // ReadConsoleA doesn't say whether the line ended, so the CR LF tail decides. Typed text can't
    // imitate it, as a CR ends the line and is never kept.
    bool ended = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
    return ended ? Result{true, text, "", used} : Result{false, "", text, used};
}

// The literal twin is the reference for both readers. EXPECT rather than ASSERT lets one run show
// all the fields that differ.
void expect_same_as_literal(const std::string& chars) {
    Result fast = edit(chars);
    LiteralLine literal = literal_read_line(chars);
    EXPECT_EQ(fast.ended, literal.ended);
    EXPECT_EQ(fast.line, literal.line);
    EXPECT_EQ(fast.typed, literal.typed);
    EXPECT_EQ(fast.used, literal.used);
    Result memory = memory_console_read(chars);
    EXPECT_EQ(memory.ended, literal.ended);
    EXPECT_EQ(memory.line, literal.line);
    EXPECT_EQ(memory.typed, literal.typed);
    EXPECT_EQ(memory.used, literal.used);
}

// Terminal bytes as typed, through the key decoder, to the line read.
TEST(LineEdit, TypedBytesToLine) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ended;
        std::string line;   // once ended
        std::string typed;  // if not ended
    };
    // Octal escapes stop after three digits, so the d in "\177d" stays a letter where \x7fd would
    // swallow it. In that row DEL takes back c, BS takes back d, and "abe" remains.
    const Case cases[] = {
        {"Enter ends the line", "abc\r", true, "abc\r\n", ""},
        {"LF is Enter too", "abc\n", true, "abc\r\n", ""},
        {"Backspace, DEL and BS", "abc\177d\010e\r", true, "abe\r\n", ""},
        {"Backspace on an empty line", "\177\177a\r", true, "a\r\n", ""},
        {"Esc clears the line", "abc\033\033d\r", true, "d\r\n", ""},
        {"Ctrl+U clears the line", "abc\025d\r", true, "d\r\n", ""},
        {"Ctrl+D on an empty line ends the input", "\004abc", true, "\x1a\r\n", ""},
        {"Ctrl+D after Backspace emptied the line", "a\x7f\x04", true, "\x1a\r\n", ""},
        {"Ctrl+D inside a line does nothing", "ab\004c\r", true, "abc\r\n", ""},
        {"other control characters are kept", "a\032\003b\r", true, "a\032\003b\r\n", ""},
        {"keys without a character do nothing", "a\x1b[A\x1b[3~\x1bOPb\r", true, "ab\r\n", ""},
        {"Alt+letter is the letter", "\x1bx\r", true, "x\r\n", ""},
        {"nothing after the line is taken", "a\rb", true, "a\r\n", ""},
        {"no Enter yet", "ab\177c", false, "", "ac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = edit(key_chars(c.bytes));
        EXPECT_EQ(r.ended, c.ended);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.typed, c.typed);
        expect_same_as_literal(key_chars(c.bytes));
    }
}

// Seeded random key characters, mostly the editing ones, against the
// literal twin: the same line, the same characters taken.
TEST(LineEdit, PseudoRandomSweepAgainstLiteral) {
    // An array of characters, not a string: it holds a 0, and sizeof gives exactly its 14 entries.
    static const char keys[] = {'a',  'b',  'Z',  ' ',  '\r', '\b', 0x1B,
                                0x15, 0x04, 0x00, 0x1A, 0x03, '\t', static_cast<char>(0xE9)};
    // A fixed seed repeats the same rounds on each run, so a failing round can be found again by
    // its number.
    uint32_t seed = 777;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return seed >> 8;
    };
    // Stops after the first failing round.
    for (int round = 0; round < 20000 && !HasFailure(); ++round) {
        std::string chars;
        // The length, 0 to 15, is drawn once, so the empty input is covered too.
        for (size_t i = next() % 16; i > 0; --i) {
            uint32_t pick = next();
            // One draw both chooses the source and supplies the character. 50 is a multiple of 10
            // and gives the raw byte 50 >> 4 = 3; 37 is not, and gives keys[2], 'Z'.
            chars += (pick % 10 == 0) ? static_cast<char>(pick >> 4) : keys[(pick >> 4) % sizeof keys];
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        expect_same_as_literal(chars);
    }
}

}  // namespace

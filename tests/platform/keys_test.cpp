// The terminal key decoder: bytes in, key events out.

#include "platform/posix/keyboard.h"
#include "tests/platform/keys_literal.h"

#include "console_runtime/runtime_internal.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

// Byte strings go straight into decode_key_bytes, and the key records that come out are compared
// with rows written by hand. The table in cases() serves two tests: one checks its expected keys,
// the other cuts its byte strings short and uses them as input for comparing the decoder with
// literal_decode_key_bytes. That comparison also runs on pseudo-random strings, where no expected
// keys exist and agreement of the two decoders is the check. Another test passes decoded records
// on to translate_key_event, and the last one checks MapVirtualKeyA by itself.
struct Key {
    WORD vk;
    WORD scan;
    unsigned char ch;
    // Compared for equality with dwControlKeyState, so a row must give the whole state,
    // ENHANCED_KEY included, and not just the modifiers it is about.
    DWORD state;
};

// One row of the decoder table. keys holds one entry for each key press, though the decoder writes
// two records for it, down and then up.
struct Case {
    const char* name;
    // A std::string, since a key can be the zero byte; such a row must pass the length to the
    // constructor, or the text would end before it.
    std::string bytes;
    // True when no more bytes will come. It decides what an unfinished sequence means: a lone ESC
    // is the Esc key when true, and stays unused when false.
    bool at_end;
    std::vector<Key> keys;
    size_t left_over;  // bytes not used (a sequence waiting for its rest)
};

const DWORD shift = SHIFT_PRESSED;
const DWORD ctrl = LEFT_CTRL_PRESSED;
const DWORD alt = LEFT_ALT_PRESSED;
const DWORD ext = ENHANCED_KEY;

// The cursor and editing keys share scan codes with the numeric keypad: Up and keypad 8 both have
// 0x48. Besides the virtual key, ENHANCED_KEY tells them apart, so it is part of these constants.
const Key up = {VK_UP, 0x48, 0, ext};
const Key down = {VK_DOWN, 0x50, 0, ext};
const Key right = {VK_RIGHT, 0x4D, 0, ext};
const Key left = {VK_LEFT, 0x4B, 0, ext};
const Key home = {VK_HOME, 0x47, 0, ext};
const Key end = {VK_END, 0x4F, 0, ext};
const Key insert = {VK_INSERT, 0x52, 0, ext};
const Key del = {VK_DELETE, 0x53, 0, ext};
const Key page_up = {VK_PRIOR, 0x49, 0, ext};
const Key page_down = {VK_NEXT, 0x51, 0, ext};
const Key esc = {VK_ESCAPE, 0x01, 0x1B, 0};
// The main Enter key. Keypad Enter has the same virtual key, scan code and character, and is
// written as with(enter, ext).
const Key enter = {VK_RETURN, 0x1C, 0x0D, 0};
const Key keypad5 = {VK_CLEAR, 0x4C, 0, 0};

// F1 to F12 as a PC keyboard sends them.
// clang-format off
const Key function_keys[12] = {
    {VK_F1, 0x3B, 0, 0}, {VK_F2, 0x3C, 0, 0}, {VK_F3, 0x3D, 0, 0},  {VK_F4, 0x3E, 0, 0},
    {VK_F5, 0x3F, 0, 0}, {VK_F6, 0x40, 0, 0}, {VK_F7, 0x41, 0, 0},  {VK_F8, 0x42, 0, 0},
    {VK_F9, 0x43, 0, 0}, {VK_F10, 0x44, 0, 0}, {VK_F11, 0x57, 0, 0}, {VK_F12, 0x58, 0, 0},
};
// clang-format on

Key f(int n) { return function_keys[n - 1]; }

// The key comes by value, so the shared constants stay as they are. The state is added, not
// replaced: with(up, ctrl) still has ENHANCED_KEY from up.
Key with(Key key, DWORD state) {
    key.state |= state;
    return key;
}

// Built on the first call and then shared by reference, so both tests that walk the table see the
// same rows.
const std::vector<Case>& cases() {
    // When adding rows, mind that a \x escape takes in every hex digit after it: ESC followed by
    // 'a' or '1' needs the literal split in two. The modifier rows count from 1: in "1;8", 8 - 1 =
    // 7 is Shift 1, Alt 2 and Ctrl 4. The five-digit 10005 gives 10004, whose low four bits are
    // 0100, so Ctrl alone is expected.
    static const std::vector<Case> all = {
        {"lower-case letters", "az", true, {{'A', 0x1E, 'a', 0}, {'Z', 0x2C, 'z', 0}}, 0},
        {"upper-case letter is Shift", "Q", true, {{'Q', 0x10, 'Q', shift}}, 0},
        {"digits", "019", true, {{'0', 0x0B, '0', 0}, {'1', 0x02, '1', 0}, {'9', 0x0A, '9', 0}}, 0},
        {"shifted digit", "!", true, {{'1', 0x02, '!', shift}}, 0},
        {"punctuation", ";?", true, {{0xBA, 0x27, ';', 0}, {0xBF, 0x35, '?', shift}}, 0},
        {"space", " ", true, {{VK_SPACE, 0x39, ' ', 0}}, 0},
        {"Enter as CR", "\r", true, {enter}, 0},
        {"Enter as LF", "\n", true, {enter}, 0},
        {"Tab", "\t", true, {{VK_TAB, 0x0F, 9, 0}}, 0},
        {"Shift+Tab", "\x1b[Z", true, {{VK_TAB, 0x0F, 9, shift}}, 0},
        {"Backspace as DEL", "\x7f", true, {{VK_BACK, 0x0E, 8, 0}}, 0},
        {"Backspace as BS", "\x08", true, {{VK_BACK, 0x0E, 8, 0}}, 0},
        {"Ctrl+letter", "\x01\x03\x1a", true, {{'A', 0x1E, 1, ctrl}, {'C', 0x2E, 3, ctrl}, {'Z', 0x2C, 0x1A, ctrl}}, 0},
        {"Esc at the end of the bytes", "\x1b", true, {esc}, 0},
        {"Esc still waiting for more", "\x1b", false, {}, 1},
        {"Esc Esc", std::string("\x1b\x1b", 2), true, {esc, esc}, 0},
        {"Alt+letter", "\x1bx", true, {{'X', 0x2D, 'x', alt}}, 0},
        {"Alt+upper-case letter", "\x1bX", true, {{'X', 0x2D, 'X', alt | shift}}, 0},
        {"cursor keys, CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", true, {up, down, right, left}, 0},
        {"cursor keys, SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", true, {up, down, right, left}, 0},
        {"Home and End, CSI and SS3", "\x1b[H\x1b[F\x1bOH\x1bOF", true, {home, end, home, end}, 0},
        {"editing keys",
         "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
         true,
         {home, insert, del, end, page_up, page_down, home, end},
         0},
        {"F1-F4, SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", true, {f(1), f(2), f(3), f(4)}, 0},
        {"F1-F5, tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", true, {f(1), f(2), f(3), f(4), f(5)}, 0},
        {"F6-F12, tilde",
         "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         true,
         {f(6), f(7), f(8), f(9), f(10), f(11), f(12)},
         0},
        {"F1-F5, Linux console", "\x1b[[A\x1b[[E", true, {f(1), f(5)}, 0},
        {"Ctrl+Up", "\x1b[1;5A", true, {with(up, ctrl)}, 0},
        {"Shift+Right", "\x1b[1;2C", true, {with(right, shift)}, 0},
        {"Ctrl+Alt+Shift+End", "\x1b[1;8F", true, {with(end, ctrl | alt | shift)}, 0},
        {"Ctrl+Delete", "\x1b[3;5~", true, {with(del, ctrl)}, 0},
        {"Shift+F5", "\x1b[15;2~", true, {with(f(5), shift)}, 0},
        {"Alt+F1, modified CSI", "\x1b[1;3P", true, {with(f(1), alt)}, 0},
        {"keypad Enter", "\x1bOM", true, {with(enter, ext)}, 0},
        {"CSI waiting for its final byte", "a\x1b[1;5", false, {{'A', 0x1E, 'a', 0}}, 5},
        {"CSI cut off for good", "\x1b[", true, {{0xDB, 0x1A, '[', alt}}, 0},
        {"CSI with parameters cut off for good", "\x1b[2", true, {{0xDB, 0x1A, '[', alt}, {'2', 0x03, '2', 0}}, 0},
        {"SS3 cut off for good", "\x1bO", true, {{'O', 0x18, 'O', alt | shift}}, 0},
        {"unknown tilde number is dropped", "\x1b[99~x", true, {{'X', 0x2D, 'x', 0}}, 0},
        {"unknown final byte is dropped", "\x1b[5zq", true, {{'Q', 0x10, 'q', 0}}, 0},
        {"private CSI is dropped", "\x1b[?1;2cq", true, {{'Q', 0x10, 'q', 0}}, 0},
        {"sub-parameters: a sequence, no key", "\x1b[1:5Aq", true, {{'Q', 0x10, 'q', 0}}, 0},
        {"modifier of more than five digits: no key", "\x1b[1;100006Aq", true, {{'Q', 0x10, 'q', 0}}, 0},
        {"five-digit modifier, leading zeros not counted",
         "\x1b[1;10005A\x1b[1;0000005B",
         true,
         {with(up, ctrl), with(down, ctrl)},
         0},
        {"control byte inside CSI ends it", "\x1b[1\rq", true, {enter, {'Q', 0x10, 'q', 0}}, 0},
        {"ESC inside CSI starts a new sequence", "\x1b[1\x1b[A", true, {up}, 0},
        {"byte beyond ASCII", "\xe9", true, {{0, 0, 0xE9, 0}}, 0},
        {"Ctrl+S and Ctrl+Q are keys", "\x13\x11", true, {{'S', 0x1F, 0x13, ctrl}, {'Q', 0x10, 0x11, ctrl}}, 0},
        {"Ctrl+Space types a blank", std::string("\0", 1), true, {{VK_SPACE, 0x39, ' ', ctrl}}, 0},
        {"keypad 5, Num Lock off", "\x1b[E\x1bOE\x1b[G", true, {keypad5, keypad5, keypad5}, 0},
        {"Ctrl+keypad 5", "\x1b[1;5E", true, {with(keypad5, ctrl)}, 0},
        {"application keypad digits",
         "\x1bOp\x1bOq\x1bOu\x1bOy",
         true,
         {{VK_NUMPAD0, 0x52, '0', 0},
          {VK_NUMPAD0 + 1, 0x4F, '1', 0},
          {VK_NUMPAD0 + 5, 0x4C, '5', 0},
          {VK_NUMPAD0 + 9, 0x49, '9', 0}},
         0},
        {"application keypad operators",
         "\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo",
         true,
         {{VK_MULTIPLY, 0x37, '*', 0},
          {VK_ADD, 0x4E, '+', 0},
          {VK_SEPARATOR, 0x7E, ',', 0},
          {VK_SUBTRACT, 0x4A, '-', 0},
          {VK_DECIMAL, 0x53, '.', 0},
          {VK_DIVIDE, 0x35, '/', ext}},
         0},
        {"SS3 with a modifier", "\x1bO5P\x1bO2A", true, {with(f(1), ctrl), with(up, shift)}, 0},
        {"SS3 with a modifier waiting for its final byte", "\x1bO5", false, {}, 3},
        {"X10 mouse report is no key", "\x1b[M !!q", true, {{'Q', 0x10, 'q', 0}}, 0},
        {"X10 mouse report waiting for its bytes", "\x1b[M !", false, {}, 5},
        {"SGR mouse report is no key", "\x1b[<0;12;5Mq", true, {{'Q', 0x10, 'q', 0}}, 0},
    };
    return all;
}

TEST(KeyDecoder, BytesToKeyEvents) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<INPUT_RECORD> records;
        size_t used = decode_key_bytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.at_end,
                                       records);
        // For "a", ESC, "[1;5" with more to come, 1 of the 6 bytes is used and 5 are left. Should
        // used ever exceed the size, the unsigned difference wraps to a huge number and the check
        // still fails.
        EXPECT_EQ(c.bytes.size() - used, c.left_over);
        // Must be an ASSERT: the loops below index records by the expected count. A mismatch
        // leaves the test at once, so the rows after it are not run.
        ASSERT_EQ(records.size(), c.keys.size() * 2);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            for (int half = 0; half < 2; ++half) {
                // Key i has its down record at 2i and its up record at 2i + 1; the second key's
                // are records 2 and 3.
                const INPUT_RECORD& r = records[i * 2 + static_cast<size_t>(half)];
                const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
                SCOPED_TRACE(testing::Message() << "key " << i << (half ? " up" : " down"));
                EXPECT_EQ(r.EventType, KEY_EVENT);
                EXPECT_EQ(k.bKeyDown, half == 0 ? TRUE : FALSE);
                EXPECT_EQ(k.wRepeatCount, 1);
                EXPECT_EQ(k.wVirtualKeyCode, c.keys[i].vk);
                EXPECT_EQ(k.wVirtualScanCode, c.keys[i].scan);
                // Where char is signed, the byte 0xE9 would read as a negative number and not
                // equal the expected 0xE9 without this cast.
                EXPECT_EQ(static_cast<unsigned char>(k.uChar.AsciiChar), c.keys[i].ch);
                EXPECT_EQ(k.dwControlKeyState, c.keys[i].state);
            }
        }
    }
}

// A sequence split across reads decodes as if it came in one piece.
TEST(KeyDecoder, SequenceSplitAcrossReads) {
    const std::string bytes = "\x1b[15;5~";
    // The sequence is 7 bytes long, so the cuts run from 1 to 6: both parts always hold at least
    // one byte.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        std::vector<INPUT_RECORD> records;
        std::string pending = bytes.substr(0, cut);
        size_t used = decode_key_bytes(reinterpret_cast<const unsigned char*>(pending.data()), pending.size(), false,
                                       records);
        // An unfinished sequence must be left whole, with no record written. The second call
        // relies on this, as it passes the bytes again from the ESC on.
        EXPECT_EQ(used, 0u);
        EXPECT_TRUE(records.empty());
        pending += bytes.substr(cut);
        // Still not at the end of the input: the final '~' alone must complete the key, without
        // waiting for anything after it.
        used = decode_key_bytes(reinterpret_cast<const unsigned char*>(pending.data()), pending.size(), false, records);
        EXPECT_EQ(used, bytes.size());
        ASSERT_EQ(records.size(), 2u);
        // Number 15 names F5, which is VK_F1 + 4, and modifier 5 is 1 plus 4 for Ctrl.
        EXPECT_EQ(records[0].Event.KeyEvent.wVirtualKeyCode, VK_F1 + 4);
        EXPECT_EQ(records[0].Event.KeyEvent.dwControlKeyState, static_cast<DWORD>(LEFT_CTRL_PRESSED));
    }
}

// What ends the key wait: each key a terminal sends, decoded and put to the
// key rule, against what a console delivers for that key.
TEST(KeyDecoder, WhatEndsTheWait) {
    struct Wait {
        const char* name;
        std::string bytes;
        // Whether at least one key-down record of these bytes is accepted by translate_key_event.
        bool ends;
    };
    const Wait waits[] = {
        {"letter", "x", true},
        {"Enter, CR and LF", "\r", true},
        {"Ctrl+S (flow control off)", "\x13", true},
        {"Ctrl+Q", "\x11", true},
        {"Ctrl+Space", std::string("\0", 1), true},
        {"keypad 5, CSI E", "\x1b[E", true},
        {"keypad 5, SS3 E", "\x1bOE", true},
        {"keypad 5, Linux console CSI G", "\x1b[G", true},
        {"application keypad 7", "\x1bOw", true},
        {"application keypad Enter", "\x1bOM", true},
        {"application keypad /", "\x1bOo", true},
        {"F3", "\x1bOR", true},
        {"Ctrl+F3", "\x1b[1;5R", true},
        {"X10 mouse click", "\x1b[M #!", false},
        {"SGR mouse click", "\x1b[<0;3;4M", false},
        {"focus report", "\x1b[I", false},
    };
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.name);
        std::vector<INPUT_RECORD> records;
        // With at_end true nothing is held back for later, so the count of bytes used is not
        // needed here.
        decode_key_bytes(reinterpret_cast<const unsigned char*>(w.bytes.data()), w.bytes.size(), true, records);
        bool ends = false;
        for (const INPUT_RECORD& r : records) {
            const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
            // Key-up records are skipped, as the press is what counts. Mouse and focus reports
            // should decode to no records, which leaves ends false. The cast keeps the character
            // in 0 to 255 even where char is signed.
            if (k.bKeyDown && translate_key_event(static_cast<uint8_t>(k.uChar.AsciiChar), k.wVirtualScanCode,
                                                  k.wVirtualKeyCode, k.dwControlKeyState)) {
                ends = true;
            }
        }
        EXPECT_EQ(ends, w.ends);
    }
}

// MapVirtualKeyA's scan codes, as a US keyboard has them; 0 for a key
// that has none of its own.
TEST(MapVirtualKey, ScanCodesOfAUsLayout) {
    // Hides the file's other Case inside this test, just as the array below hides the cases()
    // function.
    struct Case {
        UINT vk;
        UINT scan;
    };
    // clang-format off
    const Case cases[] = {
        {'A', 0x1E},     {'M', 0x32},       {'Z', 0x2C},      {'0', 0x0B},      {'1', 0x02},
        {'9', 0x0A},     {0xBA, 0x27},      {0xBD, 0x0C},     {0xC0, 0x29},     {0xDC, 0x2B},
        {0xBF, 0x35},    {VK_SPACE, 0x39},  {VK_RETURN, 0x1C}, {VK_ESCAPE, 0x01}, {VK_TAB, 0x0F},
        {VK_BACK, 0x0E}, {VK_F1, 0x3B},     {VK_F10, 0x44},   {VK_F11, 0x57},   {VK_F12, 0x58},
        {VK_UP, 0x48},   {VK_DELETE, 0x53}, {VK_NUMPAD0 + 5, 0x4C}, {VK_SHIFT, 0},  {VK_CAPITAL, 0},
        {0x10041, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The row 0x10041 has 'A' (0x41) in its low bits but expects 0: a lookup that cut the code
        // to 16 bits would wrongly answer 0x1E. The message shows the key in decimal, so 'A'
        // appears as 65.
        EXPECT_EQ(MapVirtualKeyA(c.vk, MAPVK_VK_TO_VSC), c.scan) << "vk " << c.vk;
    }
}

// The decoder against its literal twin: the same records, field by field,
// and the same number of bytes used.
void expect_same_as_literal(const std::string& bytes, bool at_end) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // One vector for each decoder, because both append to what they are given.
    std::vector<INPUT_RECORD> fast, literal;
    size_t fast_used = decode_key_bytes(data, bytes.size(), at_end, fast);
    size_t literal_used = literal_decode_key_bytes(data, bytes.size(), at_end, literal);
    // The input in hex for the failure message, since control bytes such as ESC would not be
    // readable there. Each byte takes three characters and the terminating null, which fits the
    // buffer.
    std::string shown;
    for (unsigned char c : bytes) {
        char hex[8];
        snprintf(hex, sizeof hex, "%02X ", c);
        shown += hex;
    }
    SCOPED_TRACE(testing::Message() << "bytes " << shown << (at_end ? "(at end)" : "(more to come)"));
    EXPECT_EQ(fast_used, literal_used);
    // The loop below uses one index for both vectors, so their sizes must match first. This ASSERT
    // leaves the helper alone; the calling test goes on unless it looks for failures itself.
    ASSERT_EQ(fast.size(), literal.size());
    for (size_t i = 0; i < fast.size(); ++i) {
        const KEY_EVENT_RECORD& a = fast[i].Event.KeyEvent;
        const KEY_EVENT_RECORD& b = literal[i].Event.KeyEvent;
        SCOPED_TRACE(testing::Message() << "record " << i);
        EXPECT_EQ(fast[i].EventType, literal[i].EventType);
        EXPECT_EQ(a.bKeyDown, b.bKeyDown);
        EXPECT_EQ(a.wRepeatCount, b.wRepeatCount);
        EXPECT_EQ(a.wVirtualKeyCode, b.wVirtualKeyCode);
        EXPECT_EQ(a.wVirtualScanCode, b.wVirtualScanCode);
        EXPECT_EQ(a.uChar.AsciiChar, b.uChar.AsciiChar);
        EXPECT_EQ(a.dwControlKeyState, b.dwControlKeyState);
    }
}

// Every row of the table above, whole and cut short, with and without more
// bytes to come.
TEST(KeyDecoderLiteral, TableRows) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Runs from the empty string to the whole row, both included: the 3 bytes of Shift+Tab
        // give 4 prefixes and so 8 comparisons. A prefix may end inside a sequence, where at_end
        // changes the result.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            expect_same_as_literal(c.bytes.substr(0, cut), true);
            expect_same_as_literal(c.bytes.substr(0, cut), false);
        }
    }
}

// Random strings of the pieces key sequences are made of (sequence starts,
// runs of digits, separators, final bytes) and of any bytes, so that most
// of them are near-misses of real keys.
TEST(KeyDecoderLiteral, PseudoRandomSweep) {
    static const char* const pieces[] = {"\x1b", "\x1b[", "\x1bO", "\x1b[[", "\x1b[M", "\x1b[1;",
                                         ";",    ":",     "?",     " ",      "~"};
    static const char finals[] = "ABCDEFGHMPQRSZjklmnopqruy~azOM[\r\n\t\x7f\x08";
    // A fixed seed gives the same strings on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // Unsigned arithmetic wraps at 32 bits by definition, which this generator depends on.
        seed = seed * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after very few steps, so they are dropped; 24
        // bits remain.
        return seed >> 8;
    };
    // Stops at the first string the decoders disagree on; the helper's ASSERT cannot end this loop
    // by itself.
    for (int round = 0; round < 40000 && !HasFailure(); ++round) {
        std::string bytes;
        // From 0 to 5 pieces, so the empty string is tried too.
        size_t count = next() % 6;
        for (size_t i = 0; i < count; ++i) {
            uint32_t pick = next();
            switch (pick % 5) {
            case 0: bytes += pieces[(pick >> 3) % (sizeof pieces / sizeof pieces[0])]; break;
            // Bit 3 of pick chooses the kind of run: set, one or two digits; clear, 0 to 7. A pick
            // of 56 gives 1 + 3 % 2 = 2 digits, and 96 gives 6. The long runs reach past the
            // five-digit limit on modifiers.
            case 1:
                // mostly one or two digits, as modifiers and key numbers are
                for (uint32_t d = (pick & 8) ? 1 + (pick >> 4) % 2 : (pick >> 4) % 8; d > 0; --d) {
                    bytes += static_cast<char>('0' + next() % 10);
                }
                break;
            // The size less one leaves out the terminating null of the string; a zero byte can
            // still come from the default case.
            case 2: bytes += finals[(pick >> 3) % (sizeof finals - 1)]; break;
            // Also among the pieces above, but a case of its own makes CSI starts far more
            // frequent than the other beginnings.
            case 3: bytes += "\x1b["; break;
            // The cast keeps the low eight bits, so zero and bytes beyond ASCII occur as well.
            default: bytes += static_cast<char>(pick >> 3); break;  // any byte at all
            }
        }
        // Odd rounds say the input has ended, even rounds that more may come; a string is tried
        // one way, not both.
        expect_same_as_literal(bytes, (round & 1) != 0);
    }
}

}  // namespace

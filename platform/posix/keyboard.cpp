// Key decoding and the key table of a US keyboard layout, which
// MapVirtualKeyA reads as well.

#include "platform/posix/keyboard.h"

namespace {

// One physical key: its virtual key, its scan code, and the character it
// types plain and with Shift (0 for none). The decoder names every key it
// decodes from this table, and MapVirtualKeyA answers from it.
struct KeyRow {
    WORD vk;
    WORD scan;
    unsigned char plain;
    unsigned char shifted;
};

constexpr WORD vk_oem_1 = 0xBA;       // ; :
constexpr WORD vk_oem_plus = 0xBB;    // = +
constexpr WORD vk_oem_comma = 0xBC;   // , <
constexpr WORD vk_oem_minus = 0xBD;   // - _
constexpr WORD vk_oem_period = 0xBE;  // . >
constexpr WORD vk_oem_2 = 0xBF;       // / ?
constexpr WORD vk_oem_3 = 0xC0;       // ` ~
constexpr WORD vk_oem_4 = 0xDB;       // [ {
constexpr WORD vk_oem_5 = 0xDC;       // \ |
constexpr WORD vk_oem_6 = 0xDD;       // ] }
constexpr WORD vk_oem_7 = 0xDE;       // ' "

// The typing keys come first: a character is looked up in table order, so
// '*' is Shift+8 and not the keypad's.
// clang-format off
const KeyRow key_table[] = {
    // letters
    {'A', 0x1E, 'a', 'A'}, {'B', 0x30, 'b', 'B'}, {'C', 0x2E, 'c', 'C'}, {'D', 0x20, 'd', 'D'},
    {'E', 0x12, 'e', 'E'}, {'F', 0x21, 'f', 'F'}, {'G', 0x22, 'g', 'G'}, {'H', 0x23, 'h', 'H'},
    {'I', 0x17, 'i', 'I'}, {'J', 0x24, 'j', 'J'}, {'K', 0x25, 'k', 'K'}, {'L', 0x26, 'l', 'L'},
    {'M', 0x32, 'm', 'M'}, {'N', 0x31, 'n', 'N'}, {'O', 0x18, 'o', 'O'}, {'P', 0x19, 'p', 'P'},
    {'Q', 0x10, 'q', 'Q'}, {'R', 0x13, 'r', 'R'}, {'S', 0x1F, 's', 'S'}, {'T', 0x14, 't', 'T'},
    {'U', 0x16, 'u', 'U'}, {'V', 0x2F, 'v', 'V'}, {'W', 0x11, 'w', 'W'}, {'X', 0x2D, 'x', 'X'},
    {'Y', 0x15, 'y', 'Y'}, {'Z', 0x2C, 'z', 'Z'},
    // the digit row
    {'1', 0x02, '1', '!'}, {'2', 0x03, '2', '@'}, {'3', 0x04, '3', '#'}, {'4', 0x05, '4', '$'},
    {'5', 0x06, '5', '%'}, {'6', 0x07, '6', '^'}, {'7', 0x08, '7', '&'}, {'8', 0x09, '8', '*'},
    {'9', 0x0A, '9', '('}, {'0', 0x0B, '0', ')'},
    // punctuation
    {vk_oem_minus, 0x0C, '-', '_'}, {vk_oem_plus, 0x0D, '=', '+'}, {vk_oem_4, 0x1A, '[', '{'},
    {vk_oem_6, 0x1B, ']', '}'}, {vk_oem_1, 0x27, ';', ':'}, {vk_oem_7, 0x28, '\'', '"'},
    {vk_oem_3, 0x29, '`', '~'}, {vk_oem_5, 0x2B, '\\', '|'}, {vk_oem_comma, 0x33, ',', '<'},
    {vk_oem_period, 0x34, '.', '>'}, {vk_oem_2, 0x35, '/', '?'},
    {VK_SPACE, 0x39, ' ', ' '},
    // keys that type control characters
    {VK_RETURN, 0x1C, 0x0D, 0x0D}, {VK_ESCAPE, 0x01, 0x1B, 0x1B}, {VK_TAB, 0x0F, 0x09, 0x09},
    {VK_BACK, 0x0E, 0x08, 0x08},
    // function keys
    {VK_F1, 0x3B, 0, 0}, {VK_F2, 0x3C, 0, 0}, {VK_F3, 0x3D, 0, 0}, {VK_F4, 0x3E, 0, 0},
    {VK_F5, 0x3F, 0, 0}, {VK_F6, 0x40, 0, 0}, {VK_F7, 0x41, 0, 0}, {VK_F8, 0x42, 0, 0},
    {VK_F9, 0x43, 0, 0}, {VK_F10, 0x44, 0, 0}, {VK_F11, 0x57, 0, 0}, {VK_F12, 0x58, 0, 0},
    // the cursor and editing keys (enhanced: the keys beside the keypad)
    {VK_UP, 0x48, 0, 0}, {VK_DOWN, 0x50, 0, 0}, {VK_RIGHT, 0x4D, 0, 0}, {VK_LEFT, 0x4B, 0, 0},
    {VK_HOME, 0x47, 0, 0}, {VK_END, 0x4F, 0, 0}, {VK_INSERT, 0x52, 0, 0}, {VK_DELETE, 0x53, 0, 0},
    {VK_PRIOR, 0x49, 0, 0}, {VK_NEXT, 0x51, 0, 0},
    // the keypad: 5 with Num Lock off, and the keys as with Num Lock on
    {VK_CLEAR, 0x4C, 0, 0},
    {VK_NUMPAD0, 0x52, '0', '0'}, {VK_NUMPAD0 + 1, 0x4F, '1', '1'}, {VK_NUMPAD0 + 2, 0x50, '2', '2'},
    {VK_NUMPAD0 + 3, 0x51, '3', '3'}, {VK_NUMPAD0 + 4, 0x4B, '4', '4'}, {VK_NUMPAD0 + 5, 0x4C, '5', '5'},
    {VK_NUMPAD0 + 6, 0x4D, '6', '6'}, {VK_NUMPAD0 + 7, 0x47, '7', '7'}, {VK_NUMPAD0 + 8, 0x48, '8', '8'},
    {VK_NUMPAD9, 0x49, '9', '9'},
    {VK_MULTIPLY, 0x37, '*', '*'}, {VK_ADD, 0x4E, '+', '+'}, {VK_SEPARATOR, 0x7E, ',', ','},
    {VK_SUBTRACT, 0x4A, '-', '-'}, {VK_DECIMAL, 0x53, '.', '.'}, {VK_DIVIDE, 0x35, '/', '/'},
};
// clang-format on

const KeyRow* row_of_vk(WORD vk) {
    for (const KeyRow& row : key_table) {
        if (row.vk == vk) return &row;
    }
    return nullptr;
}

struct Key {
    WORD vk;
    WORD scan;
    unsigned char ch;
    DWORD state;
};

// The key of virtual key vk (a key of the table), typing ch, with state.
Key named_key(WORD vk, unsigned char ch, DWORD state) { return {vk, row_of_vk(vk)->scan, ch, state}; }
// The key as it types its plain character.
Key plain_key(WORD vk, DWORD state) { return named_key(vk, row_of_vk(vk)->plain, state); }

// The key that types byte c, for c a printable ASCII character or above.
Key printable_key(unsigned char c) {
    for (const KeyRow& row : key_table) {
        if (row.plain == c) return {row.vk, row.scan, c, 0};
        if (row.shifted == c) return {row.vk, row.scan, c, SHIFT_PRESSED};
    }
    // A byte of a character beyond ASCII: no key of the layout types it.
    return {0, 0, c, 0};
}

Key key_enter() { return plain_key(VK_RETURN, 0); }
Key key_escape() { return plain_key(VK_ESCAPE, 0); }
Key key_tab() { return plain_key(VK_TAB, 0); }
Key key_backspace() { return plain_key(VK_BACK, 0); }

// The key of a single byte other than ESC.
Key byte_key(unsigned char c) {
    switch (c) {
    case 0x0D:
    case 0x0A: return key_enter();
    case 0x09: return key_tab();
    case 0x08:
    case 0x7F: return key_backspace();
    case 0x00: return named_key(VK_SPACE, ' ', LEFT_CTRL_PRESSED);  // Ctrl+Space types a blank in a console
    case 0x1C: return named_key(vk_oem_5, c, LEFT_CTRL_PRESSED);
    case 0x1D: return named_key(vk_oem_6, c, LEFT_CTRL_PRESSED);
    case 0x1E: return named_key('6', c, LEFT_CTRL_PRESSED | SHIFT_PRESSED);
    case 0x1F: return named_key(vk_oem_minus, c, LEFT_CTRL_PRESSED | SHIFT_PRESSED);
    case 0x1B: return key_escape();
    default: break;
    }
    if (c < 0x20) return named_key(static_cast<WORD>('A' + c - 1), c, LEFT_CTRL_PRESSED);
    return printable_key(c);
}

Key enhanced(WORD vk) { return named_key(vk, 0, ENHANCED_KEY); }

Key function_key(int n) {  // n = 1 for F1
    return named_key(static_cast<WORD>(VK_F1 + n - 1), 0, 0);
}

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
DWORD modifier_state(int param) {
    if (param < 2) return 0;
    int bits = param - 1;
    DWORD state = 0;
    if (bits & 1) state |= SHIFT_PRESSED;
    if (bits & (2 | 8)) state |= LEFT_ALT_PRESSED;
    if (bits & 4) state |= LEFT_CTRL_PRESSED;
    return state;
}

// The key named by the final letter of a CSI or SS3 sequence; false if none.
bool letter_final_key(unsigned char final, Key* key) {
    switch (final) {
    case 'A': *key = enhanced(VK_UP); return true;
    case 'B': *key = enhanced(VK_DOWN); return true;
    case 'C': *key = enhanced(VK_RIGHT); return true;
    case 'D': *key = enhanced(VK_LEFT); return true;
    case 'H': *key = enhanced(VK_HOME); return true;
    case 'F': *key = enhanced(VK_END); return true;
    case 'E':  // keypad 5 with Num Lock off (CSI E, SS3 E; CSI G on the Linux console)
    case 'G': *key = plain_key(VK_CLEAR, 0); return true;
    case 'P': *key = function_key(1); return true;
    case 'Q': *key = function_key(2); return true;
    case 'R': *key = function_key(3); return true;
    case 'S': *key = function_key(4); return true;
    default: return false;
    }
}

// The keypad's keys in application-keypad mode, SS3 and a letter: the
// digits p to y, and j * k + l , m - n . o /. They type their characters
// as with Num Lock on.
bool keypad_key(unsigned char final, Key* key) {
    if (final >= 'p' && final <= 'y') {
        *key = plain_key(static_cast<WORD>(VK_NUMPAD0 + (final - 'p')), 0);
        return true;
    }
    switch (final) {
    case 'j': *key = plain_key(VK_MULTIPLY, 0); return true;
    case 'k': *key = plain_key(VK_ADD, 0); return true;
    case 'l': *key = plain_key(VK_SEPARATOR, 0); return true;
    case 'm': *key = plain_key(VK_SUBTRACT, 0); return true;
    case 'n': *key = plain_key(VK_DECIMAL, 0); return true;
    case 'o': *key = plain_key(VK_DIVIDE, ENHANCED_KEY); return true;
    default: return false;
    }
}

// The key of CSI number ~.
bool tilde_key(int number, Key* key) {
    switch (number) {
    case 1:
    case 7: *key = enhanced(VK_HOME); return true;
    case 2: *key = enhanced(VK_INSERT); return true;
    case 3: *key = enhanced(VK_DELETE); return true;
    case 4:
    case 8: *key = enhanced(VK_END); return true;
    case 5: *key = enhanced(VK_PRIOR); return true;
    case 6: *key = enhanced(VK_NEXT); return true;
    default: break;
    }
    // F1-F5 are 11-15, F6-F10 17-21, F11 and F12 23 and 24.
    static const int codes[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    for (int i = 0; i < 12; ++i) {
        if (codes[i] == number) {
            *key = function_key(i + 1);
            return true;
        }
    }
    return false;
}

void push_key(std::vector<INPUT_RECORD>& records, const Key& key) {
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = key.vk;
    record.Event.KeyEvent.wVirtualScanCode = key.scan;
    record.Event.KeyEvent.uChar.AsciiChar = static_cast<CHAR>(key.ch);
    record.Event.KeyEvent.dwControlKeyState = key.state;
    records.push_back(record);
    record.Event.KeyEvent.bKeyDown = FALSE;
    records.push_back(record);
}

enum class Parse { done, need_more, malformed };

// Parses the CSI sequence that starts at bytes[0] = ESC, bytes[1] = '['.
// On done, *length is the sequence's length and *key its key (known false
// for a well-formed sequence naming no key). On malformed, *length is where
// the offending byte is.
Parse parse_csi(const unsigned char* bytes, size_t count, size_t* length, Key* key, bool* known) {
    size_t i = 2;
    if (i < count && bytes[i] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
        if (i + 1 >= count) return Parse::need_more;
        unsigned char c = bytes[i + 1];
        *length = i + 2;
        *known = c >= 'A' && c <= 'E';
        if (*known) *key = function_key(c - 'A' + 1);
        return Parse::done;
    }
    if (i < count && bytes[i] == 'M') {
        // An X10 mouse report: three bytes of button and position follow.
        // It is no key, and its bytes are none either.
        if (i + 4 > count) return Parse::need_more;
        *length = i + 4;
        *known = false;
        return Parse::done;
    }
    int params[4] = {0, 0, 0, 0};
    bool too_long[4] = {false, false, false, false};  // more digits than are kept
    int param_count = 0;
    bool private_marker = false;
    for (; i < count; ++i) {
        unsigned char c = bytes[i];
        if (c >= '0' && c <= '9') {
            if (param_count == 0) param_count = 1;
            if (param_count <= 4) {
                if (params[param_count - 1] < 10000) {
                    params[param_count - 1] = params[param_count - 1] * 10 + (c - '0');
                } else {
                    too_long[param_count - 1] = true;
                }
            }
        } else if (c == ';') {
            param_count = (param_count == 0 ? 1 : param_count) + 1;
        } else if ((c >= 0x3A && c <= 0x3F) || (c >= 0x20 && c <= 0x2F)) {
            // Sub-parameters (':'), a private marker or intermediate bytes: no key we know.
            private_marker = true;
        } else if (c >= 0x40 && c <= 0x7E) {
            *length = i + 1;
            *known = false;
            // A modifier of more than five digits is none a keyboard sends;
            // its kept digits would name some other modifier.
            if (private_marker || param_count > 4 || too_long[1]) return Parse::done;
            int modifier = param_count >= 2 ? params[1] : 0;
            if (c == '~') {
                *known = param_count >= 1 && tilde_key(params[0], key);
            } else if (c == 'Z' && param_count == 0) {
                *key = key_tab();
                key->state = SHIFT_PRESSED;
                *known = true;
            } else if (param_count <= 2 && (param_count < 2 || params[0] == 1)) {
                *known = letter_final_key(c, key);
            }
            if (*known) key->state |= modifier_state(modifier);
            return Parse::done;
        } else {
            *length = i;
            return Parse::malformed;
        }
    }
    return Parse::need_more;
}

}  // namespace

size_t decode_key_bytes(const unsigned char* bytes, size_t count, bool at_end, std::vector<INPUT_RECORD>& records) {
    size_t i = 0;
    while (i < count) {
        unsigned char c = bytes[i];
        if (c != 0x1B) {
            push_key(records, byte_key(c));
            ++i;
            continue;
        }
        if (i + 1 >= count) {
            if (!at_end) return i;
            push_key(records, key_escape());
            ++i;
            continue;
        }
        unsigned char next = bytes[i + 1];
        if (next == '[') {
            size_t length = 0;
            Key key = {};
            bool known = false;
            Parse parse = parse_csi(bytes + i, count - i, &length, &key, &known);
            if (parse == Parse::done) {
                if (known) push_key(records, key);
                i += length;
                continue;
            }
            if (parse == Parse::malformed) {
                i += length;  // drop what came before the offending byte
                continue;
            }
            if (!at_end) return i;
            // Cut off for good: the ESC was Alt held with '['.
        } else if (next == 'O') {
            // SS3, a modifier parameter perhaps (ESC O 5 P), and a final byte.
            size_t at = i + 2;
            int modifier = 0;
            while (at < count && bytes[at] >= '0' && bytes[at] <= '9' && at < i + 4) {
                modifier = modifier * 10 + (bytes[at] - '0');
                ++at;
            }
            if (at < count) {
                Key key = {};
                unsigned char final = bytes[at];
                bool known = true;
                if (final == 'M') {
                    key = key_enter();
                    key.state = ENHANCED_KEY;
                } else if (!letter_final_key(final, &key) && !keypad_key(final, &key)) {
                    known = false;
                }
                if (known) {
                    key.state |= modifier_state(modifier);
                    push_key(records, key);
                }
                i = at + 1;
                continue;
            }
            if (!at_end) return i;
        } else if (next == 0x1B) {
            // ESC ESC: the first is the Esc key on its own.
            push_key(records, key_escape());
            ++i;
            continue;
        }
        Key key = byte_key(next);
        key.state |= LEFT_ALT_PRESSED;
        push_key(records, key);
        i += 2;
    }
    return i;
}

// From the key table: MAPVK_VK_TO_CHAR gives the character a key types
// without Shift, letters as capitals as Windows gives them;
// MAPVK_VK_TO_VSC its scan code. 0 for a key the table does not hold.
UINT MapVirtualKeyA(UINT code, UINT map_type) {
    const KeyRow* row = code <= 0xFFFF ? row_of_vk(static_cast<WORD>(code)) : nullptr;
    if (row == nullptr) return 0;
    if (map_type == MAPVK_VK_TO_CHAR) return code >= 'A' && code <= 'Z' ? code : row->plain;
    if (map_type == MAPVK_VK_TO_VSC) return row->scan;
    return 0;
}

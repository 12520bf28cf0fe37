// Key decoding and the virtual-key table of a US keyboard layout.

#include "platform/posix/keyboard.h"

namespace {

struct Key {
    WORD vk;
    WORD scan;
    unsigned char ch;
    DWORD state;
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

const WORD letter_scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The punctuation keys: unshifted and shifted character, virtual key, scan code.
struct PunctKey {
    char plain;
    char shifted;
    WORD vk;
    WORD scan;
};
const PunctKey punct_keys[] = {
    {'-', '_', vk_oem_minus, 0x0C}, {'=', '+', vk_oem_plus, 0x0D},
    {'[', '{', vk_oem_4, 0x1A},     {']', '}', vk_oem_6, 0x1B},
    {';', ':', vk_oem_1, 0x27},     {'\'', '"', vk_oem_7, 0x28},
    {'`', '~', vk_oem_3, 0x29},     {'\\', '|', vk_oem_5, 0x2B},
    {',', '<', vk_oem_comma, 0x33}, {'.', '>', vk_oem_period, 0x34},
    {'/', '?', vk_oem_2, 0x35},
};
const char shifted_digits[] = ")!@#$%^&*(";  // Shift with 0 to 9

WORD digit_scan(int digit) { return digit == 0 ? 0x0B : static_cast<WORD>(0x01 + digit); }

// The key that types byte c, for c a printable ASCII character or above.
Key printable_key(unsigned char c) {
    if (c >= 'a' && c <= 'z') return {static_cast<WORD>(c - 32), letter_scan[c - 'a'], c, 0};
    if (c >= 'A' && c <= 'Z') return {c, letter_scan[c - 'A'], c, SHIFT_PRESSED};
    if (c >= '0' && c <= '9') return {c, digit_scan(c - '0'), c, 0};
    if (c == ' ') return {VK_SPACE, 0x39, c, 0};
    for (int d = 0; d < 10; ++d) {
        if (shifted_digits[d] == c) return {static_cast<WORD>('0' + d), digit_scan(d), c, SHIFT_PRESSED};
    }
    for (const PunctKey& key : punct_keys) {
        if (key.plain == c) return {key.vk, key.scan, c, 0};
        if (key.shifted == c) return {key.vk, key.scan, c, SHIFT_PRESSED};
    }
    // A byte of a character beyond ASCII: no key of the layout types it.
    return {0, 0, c, 0};
}

const Key key_enter = {VK_RETURN, 0x1C, 0x0D, 0};
const Key key_escape = {VK_ESCAPE, 0x01, 0x1B, 0};
const Key key_tab = {VK_TAB, 0x0F, 0x09, 0};
const Key key_backspace = {VK_BACK, 0x0E, 0x08, 0};

// The key of a single byte other than ESC.
Key byte_key(unsigned char c) {
    switch (c) {
    case 0x0D:
    case 0x0A: return key_enter;
    case 0x09: return key_tab;
    case 0x08:
    case 0x7F: return key_backspace;
    case 0x00: return {VK_SPACE, 0x39, ' ', LEFT_CTRL_PRESSED};  // Ctrl+Space types a blank in a console
    case 0x1C: return {vk_oem_5, 0x2B, c, LEFT_CTRL_PRESSED};
    case 0x1D: return {vk_oem_6, 0x1B, c, LEFT_CTRL_PRESSED};
    case 0x1E: return {'6', 0x07, c, LEFT_CTRL_PRESSED | SHIFT_PRESSED};
    case 0x1F: return {vk_oem_minus, 0x0C, c, LEFT_CTRL_PRESSED | SHIFT_PRESSED};
    case 0x1B: return key_escape;
    default: break;
    }
    if (c < 0x20) {
        return {static_cast<WORD>('A' + c - 1), letter_scan[c - 1], c, LEFT_CTRL_PRESSED};
    }
    return printable_key(c);
}

Key enhanced(WORD vk, WORD scan) { return {vk, scan, 0, ENHANCED_KEY}; }

Key function_key(int n) {  // n = 1 for F1
    WORD scan = n <= 10 ? static_cast<WORD>(0x3A + n) : static_cast<WORD>(0x57 + n - 11);
    return {static_cast<WORD>(VK_F1 + n - 1), scan, 0, 0};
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
    case 'A': *key = enhanced(VK_UP, 0x48); return true;
    case 'B': *key = enhanced(VK_DOWN, 0x50); return true;
    case 'C': *key = enhanced(VK_RIGHT, 0x4D); return true;
    case 'D': *key = enhanced(VK_LEFT, 0x4B); return true;
    case 'H': *key = enhanced(VK_HOME, 0x47); return true;
    case 'F': *key = enhanced(VK_END, 0x4F); return true;
    case 'E':  // keypad 5 with Num Lock off (CSI E, SS3 E; CSI G on the Linux console)
    case 'G': *key = {VK_CLEAR, 0x4C, 0, 0}; return true;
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
    static const WORD digit_scans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (final >= 'p' && final <= 'y') {
        int digit = final - 'p';
        *key = {static_cast<WORD>(VK_NUMPAD0 + digit), digit_scans[digit], static_cast<unsigned char>('0' + digit), 0};
        return true;
    }
    switch (final) {
    case 'j': *key = {VK_MULTIPLY, 0x37, '*', 0}; return true;
    case 'k': *key = {VK_ADD, 0x4E, '+', 0}; return true;
    case 'l': *key = {VK_SEPARATOR, 0x7E, ',', 0}; return true;
    case 'm': *key = {VK_SUBTRACT, 0x4A, '-', 0}; return true;
    case 'n': *key = {VK_DECIMAL, 0x53, '.', 0}; return true;
    case 'o': *key = {VK_DIVIDE, 0x35, '/', ENHANCED_KEY}; return true;
    default: return false;
    }
}

// The key of CSI number ~.
bool tilde_key(int number, Key* key) {
    switch (number) {
    case 1:
    case 7: *key = enhanced(VK_HOME, 0x47); return true;
    case 2: *key = enhanced(VK_INSERT, 0x52); return true;
    case 3: *key = enhanced(VK_DELETE, 0x53); return true;
    case 4:
    case 8: *key = enhanced(VK_END, 0x4F); return true;
    case 5: *key = enhanced(VK_PRIOR, 0x49); return true;
    case 6: *key = enhanced(VK_NEXT, 0x51); return true;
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
        } else if (c >= 0x3A && c <= 0x3F) {
            private_marker = true;  // sub-parameters (':') or a private marker: no key we know
        } else if (c >= 0x20 && c <= 0x2F) {
            private_marker = true;  // intermediate bytes: no key we know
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
                *key = key_tab;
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

size_t decode_key_bytes(const unsigned char* bytes, size_t count, bool at_end,
                        std::vector<INPUT_RECORD>& records) {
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
            push_key(records, key_escape);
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
                    key = key_enter;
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
            push_key(records, key_escape);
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

UINT MapVirtualKeyA(UINT code, UINT map_type) {
    if (map_type == MAPVK_VK_TO_CHAR) {
        if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return code;
        if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9) return '0' + (code - VK_NUMPAD0);
        switch (code) {
        case VK_SPACE: return ' ';
        case VK_RETURN: return 0x0D;
        case VK_ESCAPE: return 0x1B;
        case VK_TAB: return 0x09;
        case VK_BACK: return 0x08;
        case VK_MULTIPLY: return '*';
        case VK_ADD: return '+';
        case VK_SUBTRACT: return '-';
        case VK_DECIMAL: return '.';
        case VK_DIVIDE: return '/';
        default: break;
        }
        for (const PunctKey& key : punct_keys) {
            if (key.vk == code) return static_cast<unsigned char>(key.plain);
        }
        return 0;
    }
    if (map_type == MAPVK_VK_TO_VSC) {
        if (code >= 'A' && code <= 'Z') return letter_scan[code - 'A'];
        if (code >= '0' && code <= '9') return digit_scan(code - '0');
        if (code >= VK_F1 && code <= VK_F10) return 0x3B + (code - VK_F1);
        switch (code) {
        case VK_SPACE: return 0x39;
        case VK_RETURN: return 0x1C;
        case VK_ESCAPE: return 0x01;
        case VK_TAB: return 0x0F;
        case VK_BACK: return 0x0E;
        case VK_F11: return 0x57;
        case VK_F12: return 0x58;
        default: break;
        }
        for (const PunctKey& key : punct_keys) {
            if (key.vk == code) return key.scan;
        }
        return 0;
    }
    return 0;
}

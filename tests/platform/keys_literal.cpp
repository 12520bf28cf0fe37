// The key decoder written the long way: every key a terminal can send is a
// row of a table, looked up by the bytes that name it. Nothing here is
// shared with the decoder it checks; it is meant to be read, not to be fast.

#include "tests/platform/keys_literal.h"

#include <string>

namespace {

struct LKey {
    WORD vk;
    WORD scan;
    unsigned char ch;
    DWORD state;
};

const DWORD shift = SHIFT_PRESSED;
const DWORD ctrl = LEFT_CTRL_PRESSED;
const DWORD alt = LEFT_ALT_PRESSED;
const DWORD ext = ENHANCED_KEY;

// The US keyboard, one physical key a row: the character it types, the one
// it types with Shift, its virtual key and its scan code.
struct Row {
    char plain;
    char shifted;
    WORD vk;
    WORD scan;
};
// clang-format off
const Row us_keys[] = {
    {'`', '~', 0xC0, 0x29}, {'1', '!', '1', 0x02}, {'2', '@', '2', 0x03}, {'3', '#', '3', 0x04},
    {'4', '$', '4', 0x05},  {'5', '%', '5', 0x06}, {'6', '^', '6', 0x07}, {'7', '&', '7', 0x08},
    {'8', '*', '8', 0x09},  {'9', '(', '9', 0x0A}, {'0', ')', '0', 0x0B}, {'-', '_', 0xBD, 0x0C},
    {'=', '+', 0xBB, 0x0D}, {'q', 'Q', 'Q', 0x10}, {'w', 'W', 'W', 0x11}, {'e', 'E', 'E', 0x12},
    {'r', 'R', 'R', 0x13},  {'t', 'T', 'T', 0x14}, {'y', 'Y', 'Y', 0x15}, {'u', 'U', 'U', 0x16},
    {'i', 'I', 'I', 0x17},  {'o', 'O', 'O', 0x18}, {'p', 'P', 'P', 0x19}, {'[', '{', 0xDB, 0x1A},
    {']', '}', 0xDD, 0x1B}, {'a', 'A', 'A', 0x1E}, {'s', 'S', 'S', 0x1F}, {'d', 'D', 'D', 0x20},
    {'f', 'F', 'F', 0x21},  {'g', 'G', 'G', 0x22}, {'h', 'H', 'H', 0x23}, {'j', 'J', 'J', 0x24},
    {'k', 'K', 'K', 0x25},  {'l', 'L', 'L', 0x26}, {';', ':', 0xBA, 0x27}, {'\'', '"', 0xDE, 0x28},
    {'\\', '|', 0xDC, 0x2B}, {'z', 'Z', 'Z', 0x2C}, {'x', 'X', 'X', 0x2D}, {'c', 'C', 'C', 0x2E},
    {'v', 'V', 'V', 0x2F},  {'b', 'B', 'B', 0x30}, {'n', 'N', 'N', 0x31}, {'m', 'M', 'M', 0x32},
    {',', '<', 0xBC, 0x33}, {'.', '>', 0xBE, 0x34}, {'/', '?', 0xBF, 0x35}, {' ', ' ', VK_SPACE, 0x39},
};
// clang-format on

// The key of one byte, ESC aside (it starts sequences).
LKey single_byte(unsigned char c) {
    // One row per byte, as the rule lists them: some rows give the same key.
    switch (c) {
    // NOLINTNEXTLINE(bugprone-branch-clone)
    case 0x0D: return {VK_RETURN, 0x1C, 0x0D, 0};  // Enter, CR
    case 0x0A: return {VK_RETURN, 0x1C, 0x0D, 0};  // Enter, LF
    case 0x09: return {VK_TAB, 0x0F, 0x09, 0};
    // NOLINTNEXTLINE(bugprone-branch-clone)
    case 0x08: return {VK_BACK, 0x0E, 0x08, 0};  // Backspace, BS
    case 0x7F: return {VK_BACK, 0x0E, 0x08, 0};  // Backspace, DEL
    case 0x1B: return {VK_ESCAPE, 0x01, 0x1B, 0};
    case 0x00: return {VK_SPACE, 0x39, ' ', ctrl};       // Ctrl+Space: a console types a blank
    case 0x1C: return {0xDC, 0x2B, 0x1C, ctrl};          // Ctrl+backslash
    case 0x1D: return {0xDD, 0x1B, 0x1D, ctrl};          // Ctrl+]
    case 0x1E: return {'6', 0x07, 0x1E, ctrl | shift};   // Ctrl+^ is Ctrl+Shift+6
    case 0x1F: return {0xBD, 0x0C, 0x1F, ctrl | shift};  // Ctrl+_ is Ctrl+Shift+minus
    default: break;
    }
    if (c >= 0x01 && c <= 0x1A) {  // Ctrl with a letter: the letter's key
        const char letter = static_cast<char>('a' + c - 1);
        for (const Row& row : us_keys) {
            if (row.plain == letter) return {row.vk, row.scan, c, ctrl};
        }
    }
    for (const Row& row : us_keys) {
        if (row.plain == static_cast<char>(c)) return {row.vk, row.scan, c, 0};
        if (row.shifted == static_cast<char>(c)) return {row.vk, row.scan, c, shift};
    }
    return {0, 0, c, 0};  // a byte of a character beyond ASCII: no key types it
}

LKey function_key(int n) {  // F1 to F12
    const WORD scans[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
    return {static_cast<WORD>(VK_F1 + n - 1), scans[n - 1], 0, 0};
}

// CSI and SS3 sequences named by their final letter alone.
struct Named {
    unsigned char final;
    LKey key;
};
const Named letter_keys[] = {
    {'A', {VK_UP, 0x48, 0, ext}},   {'B', {VK_DOWN, 0x50, 0, ext}}, {'C', {VK_RIGHT, 0x4D, 0, ext}},
    {'D', {VK_LEFT, 0x4B, 0, ext}}, {'H', {VK_HOME, 0x47, 0, ext}}, {'F', {VK_END, 0x4F, 0, ext}},
    {'E', {VK_CLEAR, 0x4C, 0, 0}},  {'G', {VK_CLEAR, 0x4C, 0, 0}},  // keypad 5, Num Lock off
    {'P', function_key(1)},         {'Q', function_key(2)},         {'R', function_key(3)},
    {'S', function_key(4)},
};
// SS3 only: keypad Enter and the application keypad.
const Named keypad_keys[] = {
    {'M', {VK_RETURN, 0x1C, 0x0D, ext}},   {'p', {VK_NUMPAD0 + 0, 0x52, '0', 0}}, {'q', {VK_NUMPAD0 + 1, 0x4F, '1', 0}},
    {'r', {VK_NUMPAD0 + 2, 0x50, '2', 0}}, {'s', {VK_NUMPAD0 + 3, 0x51, '3', 0}}, {'t', {VK_NUMPAD0 + 4, 0x4B, '4', 0}},
    {'u', {VK_NUMPAD0 + 5, 0x4C, '5', 0}}, {'v', {VK_NUMPAD0 + 6, 0x4D, '6', 0}}, {'w', {VK_NUMPAD0 + 7, 0x47, '7', 0}},
    {'x', {VK_NUMPAD0 + 8, 0x48, '8', 0}}, {'y', {VK_NUMPAD0 + 9, 0x49, '9', 0}}, {'j', {VK_MULTIPLY, 0x37, '*', 0}},
    {'k', {VK_ADD, 0x4E, '+', 0}},         {'l', {VK_SEPARATOR, 0x7E, ',', 0}},   {'m', {VK_SUBTRACT, 0x4A, '-', 0}},
    {'n', {VK_DECIMAL, 0x53, '.', 0}},     {'o', {VK_DIVIDE, 0x35, '/', ext}},
};
// CSI number ~.
struct Numbered {
    const char* number;
    LKey key;
};
const Numbered tilde_keys[] = {
    {"1", {VK_HOME, 0x47, 0, ext}}, {"2", {VK_INSERT, 0x52, 0, ext}}, {"3", {VK_DELETE, 0x53, 0, ext}},
    {"4", {VK_END, 0x4F, 0, ext}},  {"5", {VK_PRIOR, 0x49, 0, ext}},  {"6", {VK_NEXT, 0x51, 0, ext}},
    {"7", {VK_HOME, 0x47, 0, ext}}, {"8", {VK_END, 0x4F, 0, ext}},    {"11", function_key(1)},
    {"12", function_key(2)},        {"13", function_key(3)},          {"14", function_key(4)},
    {"15", function_key(5)},        {"17", function_key(6)},          {"18", function_key(7)},
    {"19", function_key(8)},        {"20", function_key(9)},          {"21", function_key(10)},
    {"23", function_key(11)},       {"24", function_key(12)},
};

bool find_named(const Named* table, size_t size, unsigned char final, LKey* key) {
    for (size_t i = 0; i < size; ++i) {
        if (table[i].final == final) {
            *key = table[i].key;
            return true;
        }
    }
    return false;
}

// A decimal number as written, without its leading zeros ("" for zero).
std::string digits_of(const std::string& field) {
    size_t first = field.find_first_not_of('0');
    return first == std::string::npos ? std::string() : field.substr(first);
}

// A modifier of more than five digits is no modifier a keyboard sends.
bool too_long(const std::string& field) { return digits_of(field).size() > 5; }

// xterm's modifier number: 1 + the sum of Shift 1, Alt 2, Ctrl 4, Meta 8
// (Meta is taken as Alt); 0 and 1 are no modifier.
DWORD modifier_state(const std::string& field) {
    std::string digits = digits_of(field);
    if (digits.empty() || digits == "1") return 0;
    int bits = std::stoi(digits) - 1;
    DWORD state = 0;
    if (bits & 1) state |= shift;
    if ((bits & 2) || (bits & 8)) state |= alt;
    if (bits & 4) state |= ctrl;
    return state;
}

// The key a complete CSI sequence names: body is what lies between CSI
// and the final byte. False for a sequence that names no key.
bool csi_key(const std::string& body, unsigned char final, LKey* key) {
    for (unsigned char c : body) {
        if (!((c >= '0' && c <= '9') || c == ';')) return false;  // private or intermediate bytes
    }
    std::vector<std::string> fields;
    if (!body.empty()) {
        std::string field;
        for (char c : body) {
            if (c == ';') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        fields.push_back(field);
    }
    if (fields.size() > 4) return false;
    const std::string modifier = fields.size() >= 2 ? fields[1] : std::string();
    if (too_long(modifier)) return false;
    if (final == '~') {
        if (fields.empty()) return false;
        for (const Numbered& row : tilde_keys) {
            if (digits_of(fields[0]) == row.number) {
                *key = row.key;
                key->state |= modifier_state(modifier);
                return true;
            }
        }
        return false;
    }
    if (final == 'Z') {  // Shift+Tab, only bare
        if (!fields.empty()) return false;
        *key = {VK_TAB, 0x0F, 0x09, shift};
        return true;
    }
    // A letter key: bare, with one number (taken as nothing), or 1;modifier.
    if (fields.size() > 2) return false;
    if (fields.size() == 2 && digits_of(fields[0]) != "1") return false;
    if (!find_named(letter_keys, sizeof letter_keys / sizeof letter_keys[0], final, key)) return false;
    key->state |= modifier_state(modifier);
    return true;
}

void emit(std::vector<INPUT_RECORD>& records, const LKey& key) {
    for (int down = 1; down >= 0; --down) {
        INPUT_RECORD r = {};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
        r.Event.KeyEvent.wRepeatCount = 1;
        r.Event.KeyEvent.wVirtualKeyCode = key.vk;
        r.Event.KeyEvent.wVirtualScanCode = key.scan;
        r.Event.KeyEvent.uChar.AsciiChar = static_cast<CHAR>(key.ch);
        r.Event.KeyEvent.dwControlKeyState = key.state;
        records.push_back(r);
    }
}

LKey with_alt(unsigned char c) {
    LKey key = single_byte(c);
    key.state |= alt;
    return key;
}

}  // namespace

size_t literal_decode_key_bytes(const unsigned char* bytes, size_t count, bool at_end,
                                std::vector<INPUT_RECORD>& records) {
    const std::string in(reinterpret_cast<const char*>(bytes), count);
    size_t i = 0;
    while (i < in.size()) {
        const std::string rest = in.substr(i);
        const unsigned char first = static_cast<unsigned char>(rest[0]);

        // Any byte but ESC is a key of its own.
        if (first != 0x1B) {
            emit(records, single_byte(first));
            i += 1;
            continue;
        }
        // ESC last: more may come, or it is the Esc key.
        if (rest.size() == 1) {
            if (!at_end) return i;
            emit(records, single_byte(0x1B));
            i += 1;
            continue;
        }
        const unsigned char second = static_cast<unsigned char>(rest[1]);
        // ESC ESC: the first is the Esc key, the second starts anew.
        if (second == 0x1B) {
            emit(records, single_byte(0x1B));
            i += 1;
            continue;
        }
        // ESC with another byte that starts no sequence: Alt and that byte's key.
        if (second != '[' && second != 'O') {
            emit(records, with_alt(second));
            i += 2;
            continue;
        }
        // A sequence. How long it is, or that it is cut off.
        size_t length = 0;  // the whole sequence, 0 while it is cut off
        size_t drop = 0;    // a broken sequence: bytes dropped before the offending byte
        bool named = false;
        LKey key = {};
        if (second == 'O') {
            // SS3, at most two digits of modifier, then any byte names the key.
            size_t at = 2;
            while (at < rest.size() && at < 4 && rest[at] >= '0' && rest[at] <= '9') ++at;
            if (at < rest.size()) {
                length = at + 1;
                const unsigned char final = static_cast<unsigned char>(rest[at]);
                named = find_named(letter_keys, sizeof letter_keys / sizeof letter_keys[0], final, &key) ||
                        find_named(keypad_keys, sizeof keypad_keys / sizeof keypad_keys[0], final, &key);
                if (named) key.state |= modifier_state(rest.substr(2, at - 2));
            }
        } else if (rest.size() > 2 && rest[2] == '[') {
            // The Linux console's F1 to F5: ESC [ [ and one more byte.
            if (rest.size() >= 4) {
                length = 4;
                const unsigned char c = static_cast<unsigned char>(rest[3]);
                named = c >= 'A' && c <= 'E';
                if (named) key = function_key(c - 'A' + 1);
            }
        } else if (rest.size() > 2 && rest[2] == 'M') {
            // An X10 mouse report: ESC [ M and three bytes; no key.
            if (rest.size() >= 6) length = 6;
        } else {
            // CSI: parameter and intermediate bytes (0x20 to 0x3F), then a
            // final byte (0x40 to 0x7E). Any other byte breaks it off.
            for (size_t at = 2; at < rest.size(); ++at) {
                const unsigned char c = static_cast<unsigned char>(rest[at]);
                if (c >= 0x40 && c <= 0x7E) {
                    length = at + 1;
                    named = csi_key(rest.substr(2, at - 2), c, &key);
                    break;
                }
                if (!(c >= 0x20 && c <= 0x3F)) {
                    drop = at;
                    break;
                }
            }
        }
        if (drop != 0) {
            i += drop;
            continue;
        }
        if (length != 0) {
            if (named) emit(records, key);
            i += length;
            continue;
        }
        // Cut off: wait for the rest, or, if none is coming, the ESC was Alt
        // held with the byte after it.
        if (!at_end) return i;
        emit(records, with_alt(second));
        i += 2;
    }
    return i;
}

// Keys, two ways in, chosen by the first byte:
// - terminal bytes through decode_key_bytes, whole and cut at arbitrary
//   points as reads deliver them: the same records either way, every byte
//   used once the input has ended, each key a key-down and its key-up; and
//   on every call the same records and the same bytes used as the literal
//   decoder of the tests;
// - arbitrary input records through WriteConsoleInputA into a memory
//   console, drained by poll_console_input: the queue must be empty
//   afterwards and key_hit must be what the key rule gives, which is worked
//   out here again from the rule's own table.

#include <fuzzer/FuzzedDataProvider.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "console_runtime/runtime_internal.h"
#include "console_runtime/runtime_test_support.h"
#include "platform/posix/keyboard.h"
#include "tests/platform/keys_literal.h"

namespace {

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "%s\n", what);
    abort();
}

bool same_records(const std::vector<INPUT_RECORD>& a, const std::vector<INPUT_RECORD>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const KEY_EVENT_RECORD& x = a[i].Event.KeyEvent;
        const KEY_EVENT_RECORD& y = b[i].Event.KeyEvent;
        if (a[i].EventType != b[i].EventType || x.bKeyDown != y.bKeyDown || x.wRepeatCount != y.wRepeatCount ||
            x.wVirtualKeyCode != y.wVirtualKeyCode || x.wVirtualScanCode != y.wVirtualScanCode ||
            x.uChar.AsciiChar != y.uChar.AsciiChar || x.dwControlKeyState != y.dwControlKeyState) {
            return false;
        }
    }
    return true;
}

// One call of the decoder, checked against the literal decoder on the same
// bytes: records appended to out, bytes used returned.
size_t decode_checked(const std::vector<uint8_t>& bytes, bool at_end, std::vector<INPUT_RECORD>& out) {
    std::vector<INPUT_RECORD> fast, literal;
    size_t used = decode_key_bytes(bytes.data(), bytes.size(), at_end, fast);
    size_t literal_used = literal_decode_key_bytes(bytes.data(), bytes.size(), at_end, literal);
    if (used != literal_used) fail("bytes used differ from the literal decoder");
    if (!same_records(fast, literal)) fail("records differ from the literal decoder");
    out.insert(out.end(), fast.begin(), fast.end());
    return used;
}

void decode_bytes(FuzzedDataProvider& in) {
    std::vector<uint8_t> cuts = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16));
    std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();

    std::vector<INPUT_RECORD> whole;
    size_t used = decode_checked(bytes, true, whole);
    if (used != bytes.size()) fail("bytes left over at the end of the input");
    if (whole.size() % 2 != 0) fail("a key without its key-up");
    for (size_t i = 0; i < whole.size(); i += 2) {
        if (whole[i].EventType != KEY_EVENT || !whole[i].Event.KeyEvent.bKeyDown ||
            whole[i + 1].Event.KeyEvent.bKeyDown) {
            fail("not a key-down followed by its key-up");
        }
        INPUT_RECORD up = whole[i + 1];
        up.Event.KeyEvent.bKeyDown = TRUE;
        std::vector<INPUT_RECORD> down(1, whole[i]), released(1, up);
        if (!same_records(down, released)) fail("a key-up of another key");
    }

    // As reads deliver them: what a call leaves unused is kept and goes in
    // front of the next read's bytes.
    std::vector<INPUT_RECORD> pieces;
    std::vector<uint8_t> kept;
    size_t at = 0;
    for (size_t c = 0; c <= cuts.size(); ++c) {
        size_t end = c < cuts.size() ? at + cuts[c] % 24 : bytes.size();
        if (end > bytes.size()) end = bytes.size();
        kept.insert(kept.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                    bytes.begin() + static_cast<ptrdiff_t>(end));
        at = end;
        const bool last = c == cuts.size();
        size_t n = decode_checked(kept, last, pieces);
        if (n > kept.size()) fail("used more bytes than it was given");
        kept.erase(kept.begin(), kept.begin() + static_cast<ptrdiff_t>(n));
    }
    if (!kept.empty()) fail("bytes left over after the last read");
    if (!same_records(whole, pieces)) fail("cut bytes decode to other keys");
}

// The key rule's scan-code table as the rule states it: which scan codes
// are E (an extended key) in each column. Rows not listed are never E.
bool extended_in_column(uint16_t scan, int column) {
    auto in = [scan](std::initializer_list<int> list) {
        for (int s : list) {
            if (s == scan) return true;
        }
        return false;
    };
    const bool esc_group = scan == 1 || scan == 7 || scan == 8 || scan == 12 || scan == 14 ||
                           (scan >= 16 && scan <= 28) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50);
    const bool digit_group = in({2, 4, 5, 6, 9, 10, 11, 13, 39, 40, 41, 51, 52, 53});
    const bool function_group = (scan >= 59 && scan <= 68) || scan == 87 || scan == 88;
    const bool keypad_group = in({71, 72, 73, 75, 77, 79, 80, 81, 82, 83});
    switch (column) {
    case 0: return function_group || keypad_group || scan == 76;
    case 1: return scan == 15 || function_group;
    case 2: return scan == 3 || scan == 15 || function_group || keypad_group || scan == 76;
    default: return esc_group || digit_group || scan == 3 || scan == 15 || function_group || scan == 76;
    }
}

bool rule_yields(uint8_t ch, uint16_t scan, uint16_t vk, uint32_t state) {
    if (ch != 0) return true;
    if (state & 0x100) {
        for (uint16_t s : {0x1C, 0x35, 0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53}) {
            if (s == scan) return true;
        }
        return false;
    }
    if (scan > 88) return false;
    if ((MapVirtualKeyA(vk, 2) & 0xFFFF) != 0) return false;
    int column = (state & 0x3) ? 3 : (state & 0xC) ? 2 : (state & 0x10) ? 1 : 0;
    return extended_in_column(scan, column);
}

INPUT_RECORD pick_record(FuzzedDataProvider& in) {
    INPUT_RECORD r;
    memset(&r, 0, sizeof r);
    static const WORD types[] = {KEY_EVENT,  KEY_EVENT,   KEY_EVENT, MOUSE_EVENT, WINDOW_BUFFER_SIZE_EVENT,
                                 MENU_EVENT, FOCUS_EVENT, 0x7777};
    r.EventType = types[in.ConsumeIntegralInRange<size_t>(0, 7)];
    KEY_EVENT_RECORD& k = r.Event.KeyEvent;
    k.bKeyDown = in.ConsumeBool() ? TRUE : in.ConsumeIntegral<uint8_t>();
    k.wRepeatCount = in.ConsumeBool() ? 1 : in.ConsumeIntegral<WORD>();
    // Mostly the keys that matter: keypad digits, small scan codes, Alt.
    k.wVirtualKeyCode = in.ConsumeBool() ? static_cast<WORD>(VK_NUMPAD0 + in.ConsumeIntegralInRange<int>(0, 9))
                                         : in.ConsumeIntegral<WORD>();
    k.wVirtualScanCode = in.ConsumeBool() ? in.ConsumeIntegralInRange<WORD>(0, 90) : in.ConsumeIntegral<WORD>();
    k.uChar.AsciiChar = in.ConsumeBool() ? 0 : in.ConsumeIntegral<char>();
    k.dwControlKeyState = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() & 0x11F : in.ConsumeIntegral<uint32_t>();
    return r;
}

bool alt_alone(uint32_t state) { return (state & 0x3) != 0 && (state & 0x1C) == 0; }

void poll_records(FuzzedDataProvider& in) {
    static HANDLE input = nullptr;
    if (input == nullptr) {
        input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        SetStdHandle(STD_INPUT_HANDLE, input);
        SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    }
    runtime_reset_for_tests();
    FlushConsoleInputBuffer(input);

    // Several polls, records queued before each; alt_code lives across them.
    uint32_t alt_code = 0;
    while (in.remaining_bytes() > 0) {
        std::vector<INPUT_RECORD> records;
        size_t count = in.ConsumeIntegralInRange<size_t>(0, 16);
        for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) records.push_back(pick_record(in));
        bool want_hit = false;
        for (const INPUT_RECORD& r : records) {
            if (r.EventType != KEY_EVENT) continue;
            const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
            const uint32_t state = k.dwControlKeyState;
            if (!k.bKeyDown) {
                if (!alt_alone(state) && alt_code != 0) {
                    want_hit = true;
                    alt_code = 0;
                }
                continue;
            }
            if (k.wRepeatCount == 0) continue;
            const bool yields = rule_yields(static_cast<uint8_t>(k.uChar.AsciiChar), k.wVirtualScanCode,
                                            k.wVirtualKeyCode, state);
            if (yields != translate_key_event(static_cast<uint8_t>(k.uChar.AsciiChar), k.wVirtualScanCode,
                                              k.wVirtualKeyCode, state)) {
                fail("translate_key_event differs from the key rule");
            }
            if (k.wVirtualKeyCode >= 0x60 && k.wVirtualKeyCode <= 0x69 && alt_alone(state)) {
                alt_code = alt_code * 10 + (k.wVirtualKeyCode - 0x60u);
                if (yields) want_hit = true;
            } else if (yields) {
                alt_code = 0;
                want_hit = true;
            } else if (!alt_alone(state) && alt_code != 0) {
                want_hit = true;
                alt_code = 0;
            }
        }
        DWORD written = 0;
        if (!records.empty()) WriteConsoleInputA(input, records.data(), static_cast<DWORD>(records.size()), &written);
        poll_console_input();
        DWORD left = 1;
        if (!GetNumberOfConsoleInputEvents(input, &left) || left != 0) fail("the poll left events behind");
        if (runtime_take_key_hit_for_tests() != want_hit) fail("key_hit differs from the key rule");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        decode_bytes(in);
    } else {
        poll_records(in);
    }
    return 0;
}

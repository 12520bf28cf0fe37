// The windowed edition's console services, used only after the timed
// drawing: opening the console, writing a line, number text, reading a line.
//
// Contract: texts are built in ScratchText with the reserve-and-release
// protocol (a zero byte after each, the position at its end); output goes to
// the console, or through WriteFile when the handle is a file or pipe; a
// line comes from the console's own line editing, or, for a redirected input,
// is cut from raw bytes here with what follows it held back in pending_input
// for the next call. Blocks come from the program heap; when one cannot be
// had the text is dropped or shortened, never written past its reservation.
// The run sequence's thread makes every call here; console_ctrl_handler runs
// on a thread the system starts and touches no state. input_lock is held
// while input_line uses pending_input and reads a redirected input.

#include "editions/gui/console.h"

#include <string.h>

namespace gui {

ConsoleState console_state;

namespace {

constexpr int32_t line_reservation = 4096;
constexpr int32_t least_room = 512;  // below this a redirected read first enlarges the line

// Copies a finished text into the reservation made at at, clamped to what
// was granted, and gives back the rest of the reservation.
void put_text(char* p, int32_t at, const char* text, int32_t length) {
    const int32_t granted = memory_state.scratch_text.position - at;
    if (length > granted) length = granted;
    memcpy(p, text, static_cast<size_t>(length));
    scratch_release(granted - length);
    p[length] = 0;
}

// Digits of magnitude, most significant first, behind text[length].
int32_t put_digits32(char* text, int32_t length, uint32_t magnitude) {
    char digits[16];
    int32_t count = 0;
    while (magnitude != 0) {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    while (count > 0) text[length++] = digits[--count];
    return length;
}

int32_t put_digits64(char* text, int32_t length, uint64_t magnitude) {
    char digits[32];
    int32_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) text[length++] = digits[--count];
    return length;
}

// Holds back count bytes that followed the line just cut, in front of the
// older held bytes from rest_offset on that did not fit this call's
// reservation (only when ScratchText could not grow).
void hold_back(const char* bytes, int32_t count, int32_t rest_offset) {
    PendingInput& pending = console_state.pending_input;
    const int32_t rest = pending.bytes ? pending.length - rest_offset : 0;
    char* block = nullptr;
    if (count > 0 && memory_state.program_heap != nullptr) {
        block = static_cast<char*>(
            HeapAlloc(memory_state.program_heap, 0, static_cast<SIZE_T>(count) + static_cast<SIZE_T>(rest) + 1));
    }
    if (block == nullptr) {
        // Nothing new to hold, or no block for it: the older bytes stay.
        if (rest > 0) {
            memmove(pending.bytes, pending.bytes + rest_offset, static_cast<size_t>(rest));
            pending.length = rest;
        }
        return;
    }
    memcpy(block, bytes, static_cast<size_t>(count));
    if (rest > 0) memcpy(block + count, pending.bytes + rest_offset, static_cast<size_t>(rest));
    block[count + rest] = 0;
    if (pending.bytes) HeapFree(memory_state.program_heap, 0, pending.bytes);
    pending.bytes = block;
    pending.length = count + rest;
}

// A standard input that is not a console: raw bytes cut into lines here, the
// bytes beyond the line held back for the next call. Returns the line's
// length; *p and *reserved follow the reservation when it grows.
int32_t read_redirected(int32_t at, char** p, int32_t* reserved) {
    PendingInput& pending = console_state.pending_input;
    EnterCriticalSection(&console_state.input_lock);
    char* line = *p;
    int32_t length = 0;
    int32_t rest_offset = 0;
    bool older_bytes_wait = false;
    if (pending.bytes != nullptr) {
        length = pending.length < *reserved ? pending.length : *reserved;
        memcpy(line, pending.bytes, static_cast<size_t>(length));
        if (length < pending.length) {
            rest_offset = length;
            older_bytes_wait = true;
        } else {
            HeapFree(memory_state.program_heap, 0, pending.bytes);
            pending.bytes = nullptr;
            pending.length = 0;
        }
    }
    int32_t room = *reserved - length;
    int32_t i = 0;
    for (;;) {
        while (i < length && line[i] != '\r' && line[i] != '\n') ++i;
        if (i < length) {
            const int32_t next = line[i] == '\r' && i + 1 < length && line[i + 1] == '\n' ? i + 2 : i + 1;
            hold_back(line + next, length - next, rest_offset);
            length = i;
            break;
        }
        // A block that cannot grow is full: the older bytes must come first.
        if (older_bytes_wait) {
            hold_back(nullptr, 0, rest_offset);
            break;
        }
        if (room < least_room) {
            line = scratch_reserve(length + line_reservation, at);
            *reserved = memory_state.scratch_text.position - at;
            room = *reserved - length;
            if (room <= 0) break;  // it could not grow: the line is what fits
        }
        DWORD count = 0;
        if (ReadFile(console_state.input, line + length, static_cast<DWORD>(room), &count, nullptr)) {
            if (count > 0) {
                length += static_cast<int32_t>(count);
                room -= static_cast<int32_t>(count);
                continue;
            }
        } else if (GetLastError() != ERROR_BROKEN_PIPE) {
            break;  // any other error ends the line with what it has
        }
        if (length == 0) {
            line[0] = end_of_input;
            length = 1;
        }
        break;
    }
    LeaveCriticalSection(&console_state.input_lock);
    *p = line;
    return length;
}

}  // namespace

int32_t open_console() {
    AllocConsole();
    console_state.input = GetStdHandle(STD_INPUT_HANDLE);
    console_state.output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetConsoleCtrlHandler(console_ctrl_handler, TRUE);
    InitializeCriticalSection(&console_state.input_lock);
    return 1;
}

void end_procedure() {}

BOOL WINAPI console_ctrl_handler(DWORD event) {
    if (event == CTRL_CLOSE_EVENT) end_procedure();
    return FALSE;
}

void console_write(const void* bytes, int32_t count) {
    DWORD written = 0;
    if (!WriteConsoleA(console_state.output, bytes, static_cast<DWORD>(count), &written, nullptr)) {
        WriteFile(console_state.output, bytes, static_cast<DWORD>(count), &written, nullptr);
    }
}

void print_line(const char* text) {
    const int32_t n = (text ? static_cast<int32_t>(strlen(text)) : 0) + 2;
    if (memory_state.program_heap == nullptr) return;
    char* block = static_cast<char*>(HeapAlloc(memory_state.program_heap, 0, static_cast<SIZE_T>(n) + 1));
    if (block == nullptr) return;
    if (text) memcpy(block, text, static_cast<size_t>(n - 2));
    block[n - 2] = '\r';
    block[n - 1] = '\n';
    block[n] = 0;
    console_write(block, n);
    HeapFree(memory_state.program_heap, 0, block);
}

void format_int64(int64_t value, int32_t at) {
    char text[24];
    int32_t length = 0;
    // The 32-bit path when value + 2^31 fits in 32 unsigned bits.
    if (static_cast<uint64_t>(value) + 0x80000000u <= 0xFFFFFFFFu) {
        char* p = scratch_reserve(32, at);
        if (p == nullptr) return;
        const int32_t small = static_cast<int32_t>(value);
        if (small == 0) {
            text[length++] = '0';
        } else if (small == INT32_MIN) {
            // Its magnitude has no positive int32.
            // NOLINTNEXTLINE(bugprone-not-null-terminated-result): counted digits, not a string
            memcpy(text, "-2147483648", 11);
            length = 11;
        } else {
            if (small < 0) text[length++] = '-';
            length = put_digits32(text, length, static_cast<uint32_t>(small < 0 ? -small : small));
        }
        put_text(p, at, text, length);
        return;
    }
    char* p = scratch_reserve(64, at);
    if (p == nullptr) return;
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        text[length++] = '-';
        magnitude = 0 - magnitude;  // -2^63 gives 2^63
    }
    length = put_digits64(text, length, magnitude);
    put_text(p, at, text, length);
}

void input_line(int32_t at) {
    char* p = scratch_reserve(line_reservation, at);
    if (p == nullptr) return;
    int32_t reserved = memory_state.scratch_text.position - at;
    int32_t length = 0;
    SetConsoleMode(console_state.input, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    DWORD count = 0;
    if (ReadConsoleA(console_state.input, p, static_cast<DWORD>(reserved), &count, nullptr) == TRUE) {
        // The console edits the line; only its CR LF and a lone Ctrl+Z change.
        length = static_cast<int32_t>(count);
        if (length >= 2 && p[length - 2] == '\r') length -= 2;
        if (length == 1 && p[0] == 0x1A) p[0] = end_of_input;
    } else {
        length = read_redirected(at, &p, &reserved);
    }
    scratch_release(reserved - length);
    p[length] = 0;
}

}  // namespace gui

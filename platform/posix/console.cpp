// The Win32 console calls on POSIX. Each finds the console object behind its
// handle by kind (an input queue or a screen buffer), acts on the model,
// and, when the object is the terminal's, asks the terminal to present what
// changed once at the end. A memory console (CreateConsoleScreenBuffer,
// "CONIN$"/"CONOUT$" without a terminal) is the model alone.

#include "platform/posix/console.h"
#include "platform/posix/control_events.h"
#include "platform/posix/kernel.h"
#include "platform/posix/line_edit.h"
#include "platform/posix/std_handles.h"
#include "platform/posix/terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr DWORD input_mode_bits = 0x03FF;  // up to the extended flags
constexpr DWORD output_mode_bits = 0x001F;
constexpr SHORT default_width = 80;
constexpr SHORT default_height = 25;

// The memory console: "CONIN$" and "CONOUT$" where there is no terminal.
struct MemoryConsole {
    ConsoleInput* input;   // made on first use
    ScreenBuffer* output;  // made on first use; never freed
};
MemoryConsole memory = {nullptr, nullptr};

ConsoleInput* the_memory_input() {
    if (memory.input == nullptr) memory.input = new_console_input(default_input_mode, false);
    return memory.input;
}

ScreenBuffer* the_memory_output() {
    if (memory.output == nullptr) {
        memory.output = new_screen_buffer({default_width, default_height}, default_attribute, false);
    }
    return memory.output;
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The one place a call hands its changes on: a buffer on the terminal is
// presented there, a memory buffer records nothing.
void present(ScreenBuffer* b) {
    if (b->on_terminal) terminal_present(b);
}

// Reads what the terminal has for the input; a terminal that went away
// meanwhile closes the console, as on Windows.
void pump(ConsoleInput* in, bool wait) {
    if (terminal_pump_input(in, wait)) control_event_vanished();
}

// Hands out what is left of the last line, at most to_read bytes.
void hand_out(ConsoleInput* in, char* buffer, DWORD to_read, DWORD* read) {
    size_t n = in->line_rest.size() < to_read ? in->line_rest.size() : to_read;
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): ReadConsoleA hands out bytes, no terminator
    memcpy(buffer, in->line_rest.data(), n);
    in->line_rest.erase(0, n);
    if (read) *read = static_cast<DWORD>(n);
}

// Where a memory console's input echoes: the standard output when that is a
// memory screen buffer, else the memory console's own buffer.
ScreenBuffer* echo_target() {
    HandleObject* object = handle_object(std_handle_peek(std_slot(STD_OUTPUT_HANDLE)));
    if (object && object->kind == HandleKind::console_output) {
        ScreenBuffer* b = static_cast<ScreenBuffer*>(object);
        if (!b->on_terminal) return b;
    }
    return the_memory_output();
}

// Echo of a memory console's line input, placed in the cells.
void put_memory_echo(ScreenBuffer* out, const char* text, size_t count) {
    screen_put_text(out, text, count, TextPlacement::cells);
    present(out);
}

// A line from the queued key-downs, up to and with Enter. Without Enter in
// the queue the line is what there is: nothing else could add to the queue.
// The line typed into a memory console, edited by the terminal's rule
// (line_edit.cpp); a memory console cannot wait, so a queue that runs dry
// before Enter gives what was typed so far.
void memory_read_line(ConsoleInput* in, std::string& line) {
    bool echo = (in->mode & ENABLE_ECHO_INPUT) != 0;
    ScreenBuffer* out = echo ? echo_target() : nullptr;
    std::string typed;
    while (!in->queue.empty()) {
        INPUT_RECORD record = in->queue.front();
        in->queue.pop_front();
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        char ch = record.Event.KeyEvent.uChar.AsciiChar;
        int repeat = record.Event.KeyEvent.wRepeatCount ? record.Event.KeyEvent.wRepeatCount : 1;
        for (int r = 0; r < repeat; ++r) {
            size_t shown = typed.size();
            switch (edit_line(typed, ch, line)) {
            case LineEdit::none: break;
            case LineEdit::typed:
                if (out) put_memory_echo(out, &ch, 1);
                break;
            case LineEdit::erased:
            case LineEdit::cleared:
                for (; out && shown > typed.size(); --shown) put_memory_echo(out, "\b \b", 3);
                break;
            case LineEdit::ended:
                if (out) put_memory_echo(out, "\r\n", 2);
                return;
            case LineEdit::input_ended: return;
            }
        }
    }
    line = typed;
}

}  // namespace

// --- objects ----------------------------------------------------------------

ConsoleInput* console_input_of(HANDLE handle) {
    HandleObject* object = handle_object(handle);
    if (object == nullptr || object->kind != HandleKind::console_input) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<ConsoleInput*>(object);
}

ScreenBuffer* screen_buffer_of(HANDLE handle) {
    HandleObject* object = handle_object(handle);
    if (object == nullptr || object->kind != HandleKind::console_output) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<ScreenBuffer*>(object);
}

// --- creating and choosing consoles ------------------------------------------

HANDLE CreateConsoleScreenBuffer(DWORD, DWORD, const void*, DWORD flags, LPVOID) {
    if (flags != CONSOLE_TEXTMODE_BUFFER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A new buffer is not the one on show, so it never reaches the terminal.
    ScreenBuffer* active = terminal_screen_buffer();
    COORD size = active ? active->size : COORD{default_width, default_height};
    ScreenBuffer* b = new_screen_buffer(size, default_attribute, false);
    b->closable = true;
    return static_cast<HandleObject*>(b);
}

void close_screen_buffer(ScreenBuffer* b) {
    if (b->closable && b != memory.output) delete b;
}

HANDLE open_console_device(const char* name) {
    if (strcmp(name, "CONIN$") == 0) {
        ConsoleInput* in = terminal_console_input();
        return static_cast<HandleObject*>(in ? in : the_memory_input());
    }
    if (strcmp(name, "CONOUT$") == 0) {
        ScreenBuffer* out = terminal_screen_buffer();
        return static_cast<HandleObject*>(out ? out : the_memory_output());
    }
    return nullptr;
}

HANDLE console_std_handle(int fd) {
    if (!isatty(fd)) return nullptr;
    if (!terminal_made()) control_events_start();
    return terminal_std_handle(fd);
}

BOOL AllocConsole(void) {
    if (terminal_made() || isatty(0) || isatty(1) || isatty(2)) {
        // Started from a terminal, which stands for the console this call
        // makes: it starts with no input, so keys typed before now (while
        // the figure was drawn) are dropped. A terminal that is not the
        // standard input keeps its keys: they are the shell's.
        if (isatty(0)) terminal_drop_typed(0);
        SetLastError(ERROR_ACCESS_DENIED);  // the process has a console already
        return FALSE;
    }
    // A redirected standard handle stays as it is: a run with its output in a
    // file writes that file, and one with input from a pipe reads the pipe.
    // Only missing handles get the terminal; when none is missing the
    // terminal is left untouched.
    bool missing[3];
    for (int i = 0; i < 3; ++i) missing[i] = std_handle_peek(i) == nullptr;
    if (!missing[0] && !missing[1] && !missing[2]) return TRUE;
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    control_events_start();
    terminal_make_on(fd);
    terminal_drop_typed(fd);  // a new console's input starts empty
    HANDLE in = static_cast<HandleObject*>(terminal_console_input());
    HANDLE out = static_cast<HandleObject*>(terminal_screen_buffer());
    if (missing[0]) std_handle_set(0, in);
    if (missing[1]) std_handle_set(1, out);
    if (missing[2]) std_handle_set(2, out);
    return TRUE;
}

// --- modes and geometry -------------------------------------------------------

BOOL GetConsoleMode(HANDLE console, DWORD* mode) {
    HandleObject* object = handle_object(console);
    if (object && object->kind == HandleKind::console_input) {
        *mode = static_cast<ConsoleInput*>(object)->mode;
        return TRUE;
    }
    if (object && object->kind == HandleKind::console_output) {
        *mode = static_cast<ScreenBuffer*>(object)->mode;
        return TRUE;
    }
    return fail(ERROR_INVALID_HANDLE);
}

BOOL SetConsoleMode(HANDLE console, DWORD mode) {
    HandleObject* object = handle_object(console);
    if (object && object->kind == HandleKind::console_input) {
        // Echo without line input is refused, as Windows does.
        if ((mode & ~input_mode_bits) || ((mode & ENABLE_ECHO_INPUT) && !(mode & ENABLE_LINE_INPUT))) {
            return fail(ERROR_INVALID_PARAMETER);
        }
        ConsoleInput* in = static_cast<ConsoleInput*>(object);
        in->mode = mode;
        if (in->on_terminal) terminal_apply_mode(in);
        return TRUE;
    }
    if (object && object->kind == HandleKind::console_output) {
        if (mode & ~output_mode_bits) return fail(ERROR_INVALID_PARAMETER);
        static_cast<ScreenBuffer*>(object)->mode = mode;
        return TRUE;
    }
    return fail(ERROR_INVALID_HANDLE);
}

BOOL GetConsoleScreenBufferInfo(HANDLE output, CONSOLE_SCREEN_BUFFER_INFO* info) {
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    if (b->on_terminal) terminal_update_size(b);
    info->dwSize = b->size;
    info->dwCursorPosition = b->cursor;
    info->wAttributes = b->attribute;
    info->srWindow = b->window;
    info->dwMaximumWindowSize = b->size;
    return TRUE;
}

BOOL SetConsoleScreenBufferSize(HANDLE output, COORD size) {
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    // Never smaller than the window; a terminal's buffer is the terminal.
    if (size.X <= b->window.Right - b->window.Left || size.Y <= b->window.Bottom - b->window.Top ||
        (b->on_terminal && (size.X != b->size.X || size.Y != b->size.Y))) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    screen_resize(b, size);
    return TRUE;
}

BOOL SetConsoleWindowInfo(HANDLE output, BOOL absolute, const SMALL_RECT* window) {
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    SMALL_RECT r = *window;
    if (!absolute) {
        r.Left = static_cast<SHORT>(b->window.Left + window->Left);
        r.Top = static_cast<SHORT>(b->window.Top + window->Top);
        r.Right = static_cast<SHORT>(b->window.Right + window->Right);
        r.Bottom = static_cast<SHORT>(b->window.Bottom + window->Bottom);
    }
    if (r.Left < 0 || r.Top < 0 || r.Right >= b->size.X || r.Bottom >= b->size.Y || r.Left > r.Right ||
        r.Top > r.Bottom) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (b->on_terminal && (r.Right - r.Left != b->window.Right - b->window.Left ||
                           r.Bottom - r.Top != b->window.Bottom - b->window.Top)) {
        return fail(ERROR_INVALID_PARAMETER);  // a terminal shows a window of its own size
    }
    screen_set_window(b, r);
    present(b);
    return TRUE;
}

BOOL SetConsoleTextAttribute(HANDLE output, WORD attributes) {
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    b->attribute = attributes;
    return TRUE;
}

BOOL SetConsoleCursorPosition(HANDLE output, COORD position) {
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    if (!screen_inside(b, position.X, position.Y)) return fail(ERROR_INVALID_PARAMETER);
    screen_set_cursor(b, position);
    present(b);
    return TRUE;
}

// --- cells --------------------------------------------------------------------

BOOL WriteConsoleOutputA(HANDLE output, const CHAR_INFO* cells, COORD cells_size, COORD cells_origin,
                         SMALL_RECT* region) {
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    screen_write_cells(b, cells, cells_size, cells_origin, region);
    present(b);
    return TRUE;
}

BOOL ReadConsoleOutputA(HANDLE output, CHAR_INFO* cells, COORD cells_size, COORD cells_origin, SMALL_RECT* region) {
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    screen_read_cells(b, cells, cells_size, cells_origin, region);
    return TRUE;
}

BOOL ScrollConsoleScreenBufferA(HANDLE output, const SMALL_RECT* scroll, const SMALL_RECT* clip, COORD destination,
                                const CHAR_INFO* fill) {
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    if (!screen_move_cells(b, *scroll, clip, destination, *fill)) return fail(ERROR_INVALID_PARAMETER);
    present(b);
    return TRUE;
}

// Fills run from start along the row and on into the next rows, stopping at
// the end of the buffer.
static BOOL fill_run(HANDLE output, DWORD length, COORD start, DWORD* written, const CHAR* character,
                     const WORD* attribute) {
    if (written) *written = 0;
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    if (start.X < 0 || start.Y < 0) return fail(ERROR_INVALID_PARAMETER);
    if (!screen_inside(b, start.X, start.Y)) return TRUE;  // past the end: nothing to fill
    size_t count = screen_fill(b, start, length, character, attribute);
    if (written) *written = static_cast<DWORD>(count);
    present(b);
    return TRUE;
}

BOOL FillConsoleOutputAttribute(HANDLE output, WORD attribute, DWORD length, COORD start, DWORD* written) {
    return fill_run(output, length, start, written, nullptr, &attribute);
}

BOOL FillConsoleOutputCharacterA(HANDLE output, CHAR character, DWORD length, COORD start, DWORD* written) {
    return fill_run(output, length, start, written, &character, nullptr);
}

// --- input records ------------------------------------------------------------

BOOL PeekConsoleInputA(HANDLE input, INPUT_RECORD* records, DWORD length, DWORD* read) {
    if (read) *read = 0;
    ConsoleInput* in = console_input_of(input);
    if (in == nullptr) return FALSE;
    if (in->on_terminal) pump(in, false);
    DWORD n = 0;
    for (; n < length && n < in->queue.size(); ++n) records[n] = in->queue[n];
    if (read) *read = n;
    return TRUE;
}

BOOL ReadConsoleInputA(HANDLE input, INPUT_RECORD* records, DWORD length, DWORD* read) {
    if (read) *read = 0;
    ConsoleInput* in = console_input_of(input);
    if (in == nullptr) return FALSE;
    // A terminal is waited on, as Windows waits for a record; a memory
    // console has nobody to wait for and returns what it holds.
    if (in->on_terminal) pump(in, in->queue.empty() && length > 0);
    DWORD n = 0;
    for (; n < length && !in->queue.empty(); ++n) {
        records[n] = in->queue.front();
        in->queue.pop_front();
    }
    if (read) *read = n;
    return TRUE;
}

BOOL WriteConsoleInputA(HANDLE input, const INPUT_RECORD* records, DWORD length, DWORD* written) {
    if (written) *written = 0;
    ConsoleInput* in = console_input_of(input);
    if (in == nullptr) return FALSE;
    in->queue.insert(in->queue.end(), records, records + length);
    if (written) *written = length;
    return TRUE;
}

BOOL GetNumberOfConsoleInputEvents(HANDLE input, DWORD* count) {
    ConsoleInput* in = console_input_of(input);
    if (in == nullptr) return FALSE;
    if (in->on_terminal) pump(in, false);
    *count = static_cast<DWORD>(in->queue.size());
    return TRUE;
}

BOOL FlushConsoleInputBuffer(HANDLE input) {
    ConsoleInput* in = console_input_of(input);
    if (in == nullptr) return FALSE;
    if (in->on_terminal) terminal_flush_input(in);
    in->queue.clear();
    return TRUE;
}

// --- line input and output ------------------------------------------------------

BOOL ReadConsoleA(HANDLE input, LPVOID buffer, DWORD to_read, DWORD* read, void*) {
    if (read) *read = 0;
    ConsoleInput* in = console_input_of(input);
    if (in == nullptr) return FALSE;
    char* out = static_cast<char*>(buffer);
    if (!in->line_rest.empty()) {
        hand_out(in, out, to_read, read);
        return TRUE;
    }
    if (in->mode & ENABLE_LINE_INPUT) {
        std::string line;
        if (in->on_terminal) {
            if (!terminal_read_line(in, line)) return fail(ERROR_READ_FAULT);
        } else {
            memory_read_line(in, line);
        }
        in->line_rest = line;
        hand_out(in, out, to_read, read);
        return TRUE;
    }
    // Character input: the characters of the key-downs there are, at least
    // one on a terminal.
    DWORD n = 0;
    while (n < to_read) {
        if (in->on_terminal) pump(in, n == 0 && in->queue.empty());
        if (in->queue.empty()) break;
        INPUT_RECORD record = in->queue.front();
        in->queue.pop_front();
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.uChar.AsciiChar != 0) {
            out[n++] = record.Event.KeyEvent.uChar.AsciiChar;
        }
    }
    if (read) *read = n;
    return TRUE;
}

BOOL WriteConsoleA(HANDLE output, const void* buffer, DWORD to_write, DWORD* written, LPVOID) {
    if (written) *written = 0;
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    const char* text = static_cast<const char*>(buffer);
    // The terminal places text itself, so that it wraps and scrolls there
    // as the terminal does; a memory buffer places it in its cells.
    screen_put_text(b, text, to_write, b->on_terminal ? TextPlacement::by_terminal : TextPlacement::cells);
    present(b);
    if (written) *written = to_write;
    return TRUE;
}

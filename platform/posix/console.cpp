// Console services on POSIX: the memory console, and the calls that both back
// ends share. A screen buffer is an array of character+attribute cells with a
// window onto it; an input object is a queue of input records. The terminal
// back end (terminal.cpp) keeps the same records and mirrors them.

#include "platform/posix/console.h"

#include <string.h>

namespace {

constexpr DWORD input_mode_bits = 0x03FF;  // up to the extended flags
constexpr DWORD output_mode_bits = 0x001F;
constexpr DWORD default_input_mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
constexpr DWORD default_output_mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr SHORT default_width = 80;
constexpr SHORT default_height = 25;
constexpr WORD default_attribute = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

ConsoleInput* memory_input = nullptr;
ScreenBuffer* memory_output = nullptr;

ConsoleInput* the_memory_input() {
    if (memory_input == nullptr) memory_input = new_console_input(nullptr, default_input_mode);
    return memory_input;
}

ScreenBuffer* the_memory_output() {
    if (memory_output == nullptr) {
        memory_output = new_screen_buffer(nullptr, {default_width, default_height}, default_attribute);
    }
    return memory_output;
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

CHAR_INFO& cell(ScreenBuffer* b, int x, int y) {
    return b->cells[static_cast<size_t>(y) * static_cast<size_t>(b->size.X) + static_cast<size_t>(x)];
}

CHAR_INFO blank_cell(WORD attribute) {
    CHAR_INFO blank;
    blank.Char.UnicodeChar = 0;
    blank.Char.AsciiChar = ' ';
    blank.Attributes = attribute;
    return blank;
}

bool inside(const ScreenBuffer* b, int x, int y) {
    return x >= 0 && y >= 0 && x < b->size.X && y < b->size.Y;
}

// Intersection of two rectangles; false when empty.
bool intersect(SMALL_RECT a, SMALL_RECT b, SMALL_RECT* out) {
    out->Left = a.Left > b.Left ? a.Left : b.Left;
    out->Top = a.Top > b.Top ? a.Top : b.Top;
    out->Right = a.Right < b.Right ? a.Right : b.Right;
    out->Bottom = a.Bottom < b.Bottom ? a.Bottom : b.Bottom;
    return out->Left <= out->Right && out->Top <= out->Bottom;
}

SMALL_RECT whole_buffer(const ScreenBuffer* b) {
    return {0, 0, static_cast<SHORT>(b->size.X - 1), static_cast<SHORT>(b->size.Y - 1)};
}

void paint(ScreenBuffer* b, SMALL_RECT rect) {
    if (b->terminal) terminal_paint(b, rect);
}

// Windows keeps the cursor in view: a cursor outside the window moves the
// window just far enough.
void keep_cursor_visible(ScreenBuffer* b) {
    SHORT width = b->window.Right - b->window.Left;
    SHORT height = b->window.Bottom - b->window.Top;
    SMALL_RECT w = b->window;
    if (b->cursor.X < w.Left) w.Left = b->cursor.X;
    if (b->cursor.X > w.Right) w.Left = b->cursor.X - width;
    if (b->cursor.Y < w.Top) w.Top = b->cursor.Y;
    if (b->cursor.Y > w.Bottom) w.Top = b->cursor.Y - height;
    w.Right = w.Left + width;
    w.Bottom = w.Top + height;
    if (w.Left != b->window.Left || w.Top != b->window.Top) {
        b->window = w;
        paint(b, w);
    }
}

// Moves the whole buffer up by one row for a line feed on its last row.
void scroll_buffer_one_row(ScreenBuffer* b, bool mirror) {
    size_t width = static_cast<size_t>(b->size.X);
    ++b->scrolled;
    memmove(&b->cells[0], &b->cells[width], (b->cells.size() - width) * sizeof(CHAR_INFO));
    for (size_t x = 0; x < width; ++x) b->cells[b->cells.size() - width + x] = blank_cell(b->attribute);
    if (mirror && b->terminal) {
        terminal_scroll_rows(b, 0, b->size.Y - 1, 1);
        paint(b, {0, static_cast<SHORT>(b->size.Y - 1), static_cast<SHORT>(b->size.X - 1),
                  static_cast<SHORT>(b->size.Y - 1)});
    }
}

void line_feed(ScreenBuffer* b, bool mirror) {
    b->cursor.X = 0;
    b->wrap_pending = false;
    if (b->cursor.Y + 1 < b->size.Y) {
        ++b->cursor.Y;
    } else {
        scroll_buffer_one_row(b, mirror);
    }
}

void put_cell(ScreenBuffer* b, char ch, bool mirror) {
    // A terminal wraps when the next character comes, Windows at once.
    if (b->wrap_pending) line_feed(b, mirror);
    cell(b, b->cursor.X, b->cursor.Y) = blank_cell(b->attribute);
    cell(b, b->cursor.X, b->cursor.Y).Char.AsciiChar = ch;
    if (mirror) paint(b, {b->cursor.X, b->cursor.Y, b->cursor.X, b->cursor.Y});
    if (b->cursor.X + 1 < b->size.X) {
        ++b->cursor.X;
    } else if (b->mode & ENABLE_WRAP_AT_EOL_OUTPUT) {
        if (b->terminal) {
            b->wrap_pending = true;
        } else {
            line_feed(b, mirror);
        }
    }
}

// Hands out what is left of the last line, at most to_read bytes.
void hand_out(ConsoleInput* in, char* buffer, DWORD to_read, DWORD* read) {
    size_t n = in->line_rest.size() < to_read ? in->line_rest.size() : to_read;
    memcpy(buffer, in->line_rest.data(), n);
    in->line_rest.erase(0, n);
    if (read) *read = static_cast<DWORD>(n);
}

// Where a memory console's input echoes: the standard output when that is a
// memory screen buffer, else the memory console's own buffer.
ScreenBuffer* echo_target() {
    HandleObject* object = handle_object(peek_std_handle(STD_OUTPUT_HANDLE));
    if (object && object->kind == HandleKind::console_output) {
        ScreenBuffer* b = static_cast<ScreenBuffer*>(object);
        if (b->terminal == nullptr) return b;
    }
    return the_memory_output();
}

// A line from the queued key-downs, up to and with Enter. Without Enter in
// the queue the line is what there is: nothing else could add to the queue.
void memory_read_line(ConsoleInput* in, std::string& line) {
    bool echo = (in->mode & ENABLE_ECHO_INPUT) != 0;
    ScreenBuffer* out = echo ? echo_target() : nullptr;
    while (!in->queue.empty()) {
        INPUT_RECORD record = in->queue.front();
        in->queue.pop_front();
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        char ch = record.Event.KeyEvent.uChar.AsciiChar;
        if (ch == 0) continue;
        int repeat = record.Event.KeyEvent.wRepeatCount ? record.Event.KeyEvent.wRepeatCount : 1;
        for (int r = 0; r < repeat; ++r) {
            if (ch == '\r') {
                line += "\r\n";
                if (out) put_console_text(out, "\r\n", 2, true);
                return;
            }
            if (ch == '\b') {
                if (!line.empty()) {
                    line.pop_back();
                    if (out) put_console_text(out, "\b \b", 3, true);
                }
                continue;
            }
            line += ch;
            if (out) put_console_text(out, &ch, 1, true);
        }
    }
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

ConsoleInput* new_console_input(Terminal* terminal, DWORD mode) {
    ConsoleInput* in = new ConsoleInput();
    in->kind = HandleKind::console_input;
    in->fd = -1;
    in->mode = mode;
    in->terminal = terminal;
    return in;
}

ScreenBuffer* new_screen_buffer(Terminal* terminal, COORD size, WORD attribute) {
    ScreenBuffer* b = new ScreenBuffer();
    b->kind = HandleKind::console_output;
    b->fd = -1;
    b->mode = default_output_mode;
    b->size = size;
    b->window = whole_buffer(b);
    b->cursor = {0, 0};
    b->attribute = attribute;
    b->wrap_pending = false;
    b->closable = false;
    b->scrolled = 0;
    b->cells.assign(static_cast<size_t>(size.X) * static_cast<size_t>(size.Y), blank_cell(attribute));
    b->terminal = terminal;
    return b;
}

void resize_screen_buffer(ScreenBuffer* b, COORD size) {
    std::vector<CHAR_INFO> cells(static_cast<size_t>(size.X) * static_cast<size_t>(size.Y),
                                 blank_cell(b->attribute));
    for (int y = 0; y < size.Y && y < b->size.Y; ++y) {
        for (int x = 0; x < size.X && x < b->size.X; ++x) {
            cells[static_cast<size_t>(y) * static_cast<size_t>(size.X) + static_cast<size_t>(x)] = cell(b, x, y);
        }
    }
    b->cells.swap(cells);
    b->size = size;
    // The window keeps its size and moves back inside the buffer.
    SHORT width = b->window.Right - b->window.Left;
    SHORT height = b->window.Bottom - b->window.Top;
    if (b->window.Right >= size.X) b->window.Left = size.X - 1 - width;
    if (b->window.Bottom >= size.Y) b->window.Top = size.Y - 1 - height;
    if (b->window.Left < 0) b->window.Left = 0;
    if (b->window.Top < 0) b->window.Top = 0;
    b->window.Right = b->window.Left + width;
    b->window.Bottom = b->window.Top + height;
    if (b->window.Right >= size.X) b->window.Right = size.X - 1;
    if (b->window.Bottom >= size.Y) b->window.Bottom = size.Y - 1;
    if (b->cursor.X >= size.X) b->cursor.X = size.X - 1;
    if (b->cursor.Y >= size.Y) b->cursor.Y = size.Y - 1;
    b->wrap_pending = false;
}

void put_console_text(ScreenBuffer* b, const char* text, size_t count, bool mirror) {
    bool processed = (b->mode & ENABLE_PROCESSED_OUTPUT) != 0;
    for (size_t i = 0; i < count; ++i) {
        char ch = text[i];
        if (!processed) {
            put_cell(b, ch, mirror);
            continue;
        }
        switch (ch) {
        case '\r':
            b->cursor.X = 0;
            b->wrap_pending = false;
            break;
        case '\n': line_feed(b, mirror); break;
        case '\b':
            if (b->wrap_pending) {
                b->wrap_pending = false;
            } else if (b->cursor.X > 0) {
                --b->cursor.X;
            }
            break;
        case '\a': break;
        case '\t':
            do {
                put_cell(b, ' ', mirror);
            } while (b->cursor.X % 8 != 0 && !b->wrap_pending);
            break;
        default: put_cell(b, ch, mirror); break;
        }
    }
    keep_cursor_visible(b);
    if (mirror && b->terminal) terminal_show_cursor(b);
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
    ScreenBuffer* b = new_screen_buffer(nullptr, size, default_attribute);
    b->closable = true;
    return static_cast<HandleObject*>(b);
}

void close_screen_buffer(ScreenBuffer* b) {
    if (b->closable && b != memory_output) delete b;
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

BOOL AllocConsole(void) { return terminal_alloc_console(); }

BOOL FreeConsole(void) { return TRUE; }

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
        if (in->terminal) terminal_apply_mode(in);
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
    if (b->terminal) terminal_update_size(b);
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
        (b->terminal && (size.X != b->size.X || size.Y != b->size.Y))) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    resize_screen_buffer(b, size);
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
    if (b->terminal && (r.Right - r.Left != b->window.Right - b->window.Left ||
                        r.Bottom - r.Top != b->window.Bottom - b->window.Top)) {
        return fail(ERROR_INVALID_PARAMETER);  // a terminal shows a window of its own size
    }
    bool moved = r.Left != b->window.Left || r.Top != b->window.Top;
    b->window = r;
    if (moved) paint(b, r);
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
    if (!inside(b, position.X, position.Y)) return fail(ERROR_INVALID_PARAMETER);
    b->cursor = position;
    b->wrap_pending = false;
    keep_cursor_visible(b);
    if (b->terminal) terminal_show_cursor(b);
    return TRUE;
}

// --- cells --------------------------------------------------------------------

// The part of region that lies in the buffer and in the caller's cell array;
// *dx, *dy are how far its corner moved from the region's.
static bool cell_transfer_rect(const ScreenBuffer* b, COORD cells_size, COORD origin, SMALL_RECT region,
                               SMALL_RECT* out, int* dx, int* dy) {
    if (origin.X < 0 || origin.Y < 0 || origin.X >= cells_size.X || origin.Y >= cells_size.Y) return false;
    SMALL_RECT limit = region;
    int width = cells_size.X - origin.X;
    int height = cells_size.Y - origin.Y;
    if (limit.Right - limit.Left + 1 > width) limit.Right = static_cast<SHORT>(limit.Left + width - 1);
    if (limit.Bottom - limit.Top + 1 > height) limit.Bottom = static_cast<SHORT>(limit.Top + height - 1);
    if (!intersect(limit, whole_buffer(b), out)) return false;
    *dx = out->Left - region.Left;
    *dy = out->Top - region.Top;
    return true;
}

BOOL WriteConsoleOutputA(HANDLE output, const CHAR_INFO* cells, COORD cells_size, COORD cells_origin,
                         SMALL_RECT* region) {
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    SMALL_RECT r;
    int dx, dy;
    if (!cell_transfer_rect(b, cells_size, cells_origin, *region, &r, &dx, &dy)) {
        region->Right = static_cast<SHORT>(region->Left - 1);
        region->Bottom = static_cast<SHORT>(region->Top - 1);
        return TRUE;
    }
    for (int y = r.Top; y <= r.Bottom; ++y) {
        for (int x = r.Left; x <= r.Right; ++x) {
            int cx = cells_origin.X + dx + (x - r.Left);
            int cy = cells_origin.Y + dy + (y - r.Top);
            const CHAR_INFO& from = cells[cy * cells_size.X + cx];
            CHAR_INFO& to = cell(b, x, y);
            to.Char.UnicodeChar = 0;
            to.Char.AsciiChar = from.Char.AsciiChar;
            to.Attributes = from.Attributes;
        }
    }
    *region = r;
    paint(b, r);
    if (b->terminal) terminal_show_cursor(b);
    return TRUE;
}

BOOL ReadConsoleOutputA(HANDLE output, CHAR_INFO* cells, COORD cells_size, COORD cells_origin,
                        SMALL_RECT* region) {
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    SMALL_RECT r;
    int dx, dy;
    if (!cell_transfer_rect(b, cells_size, cells_origin, *region, &r, &dx, &dy)) {
        region->Right = static_cast<SHORT>(region->Left - 1);
        region->Bottom = static_cast<SHORT>(region->Top - 1);
        return TRUE;
    }
    for (int y = r.Top; y <= r.Bottom; ++y) {
        for (int x = r.Left; x <= r.Right; ++x) {
            int cx = cells_origin.X + dx + (x - r.Left);
            int cy = cells_origin.Y + dy + (y - r.Top);
            CHAR_INFO& to = cells[cy * cells_size.X + cx];
            to.Char.UnicodeChar = 0;
            to.Char.AsciiChar = cell(b, x, y).Char.AsciiChar;
            to.Attributes = cell(b, x, y).Attributes;
        }
    }
    *region = r;
    return TRUE;
}

BOOL ScrollConsoleScreenBufferA(HANDLE output, const SMALL_RECT* scroll, const SMALL_RECT* clip,
                                COORD destination, const CHAR_INFO* fill) {
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    SMALL_RECT source;
    if (!intersect(*scroll, whole_buffer(b), &source)) return fail(ERROR_INVALID_PARAMETER);
    // A source cut by the buffer's edge moves its destination along with it.
    int dest_x = destination.X + (source.Left - scroll->Left);
    int dest_y = destination.Y + (source.Top - scroll->Top);
    SMALL_RECT limit = whole_buffer(b);
    if (clip && !intersect(*clip, whole_buffer(b), &limit)) return TRUE;
    int width = source.Right - source.Left + 1;
    int height = source.Bottom - source.Top + 1;
    std::vector<CHAR_INFO> saved(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) saved[y * width + x] = cell(b, source.Left + x, source.Top + y);
    }
    auto in_limit = [&](int x, int y) {
        return x >= limit.Left && x <= limit.Right && y >= limit.Top && y <= limit.Bottom;
    };
    // Fill the source first; the moved cells then land on top of it.
    CHAR_INFO filler = blank_cell(fill->Attributes);
    filler.Char.AsciiChar = fill->Char.AsciiChar;
    for (int y = source.Top; y <= source.Bottom; ++y) {
        for (int x = source.Left; x <= source.Right; ++x) {
            if (in_limit(x, y)) cell(b, x, y) = filler;
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int tx = dest_x + x, ty = dest_y + y;
            if (inside(b, tx, ty) && in_limit(tx, ty)) cell(b, tx, ty) = saved[y * width + x];
        }
    }
    if (b->terminal) {
        int count = source.Top - dest_y;
        bool whole_rows = source.Left == 0 && source.Right == b->size.X - 1 && dest_x == 0 &&
                          limit.Left == 0 && limit.Right == b->size.X - 1 && limit.Top <= dest_y &&
                          limit.Bottom >= source.Bottom && dest_y >= 0;
        if (whole_rows && count > 0) {
            // Rows moving up: let the terminal scroll them, so what it showed
            // before this program (which the buffer never held) moves too.
            terminal_scroll_rows(b, dest_y, source.Bottom, count);
            int first_uncovered = dest_y + height;
            if (first_uncovered < source.Top) first_uncovered = source.Top;
            if (first_uncovered <= source.Bottom) {
                paint(b, {0, static_cast<SHORT>(first_uncovered), static_cast<SHORT>(b->size.X - 1),
                          source.Bottom});
            }
        } else {
            SMALL_RECT moved = {static_cast<SHORT>(dest_x), static_cast<SHORT>(dest_y),
                                static_cast<SHORT>(dest_x + width - 1), static_cast<SHORT>(dest_y + height - 1)};
            SMALL_RECT shown;
            if (intersect(moved, limit, &shown)) paint(b, shown);
            if (intersect(source, limit, &shown)) paint(b, shown);
        }
        terminal_show_cursor(b);
    }
    return TRUE;
}

// Fills run from start along the row and on into the next rows, stopping at
// the end of the buffer.
template <typename Set>
static BOOL fill_run(HANDLE output, DWORD length, COORD start, DWORD* written, Set set) {
    if (written) *written = 0;
    ScreenBuffer* b = screen_buffer_of(output);
    if (b == nullptr) return FALSE;
    if (start.X < 0 || start.Y < 0) return fail(ERROR_INVALID_PARAMETER);
    if (!inside(b, start.X, start.Y)) return TRUE;  // past the end: nothing to fill
    size_t first = static_cast<size_t>(start.Y) * static_cast<size_t>(b->size.X) + static_cast<size_t>(start.X);
    size_t count = b->cells.size() - first < length ? b->cells.size() - first : length;
    for (size_t i = 0; i < count; ++i) set(b->cells[first + i]);
    if (written) *written = static_cast<DWORD>(count);
    if (b->terminal && count > 0) {
        SHORT last_row = static_cast<SHORT>((first + count - 1) / static_cast<size_t>(b->size.X));
        paint(b, {0, start.Y, static_cast<SHORT>(b->size.X - 1), last_row});
        terminal_show_cursor(b);
    }
    return TRUE;
}

BOOL FillConsoleOutputAttribute(HANDLE output, WORD attribute, DWORD length, COORD start, DWORD* written) {
    return fill_run(output, length, start, written, [attribute](CHAR_INFO& c) { c.Attributes = attribute; });
}

BOOL FillConsoleOutputCharacterA(HANDLE output, CHAR character, DWORD length, COORD start, DWORD* written) {
    return fill_run(output, length, start, written, [character](CHAR_INFO& c) {
        c.Char.UnicodeChar = 0;
        c.Char.AsciiChar = character;
    });
}

// --- input records ------------------------------------------------------------

BOOL PeekConsoleInputA(HANDLE input, INPUT_RECORD* records, DWORD length, DWORD* read) {
    if (read) *read = 0;
    ConsoleInput* in = console_input_of(input);
    if (in == nullptr) return FALSE;
    if (in->terminal) terminal_pump_input(in, false);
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
    if (in->terminal) terminal_pump_input(in, in->queue.empty() && length > 0);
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
    if (in->terminal) terminal_pump_input(in, false);
    *count = static_cast<DWORD>(in->queue.size());
    return TRUE;
}

BOOL FlushConsoleInputBuffer(HANDLE input) {
    ConsoleInput* in = console_input_of(input);
    if (in == nullptr) return FALSE;
    if (in->terminal) terminal_flush_input(in);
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
        if (in->terminal) {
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
        if (in->terminal) terminal_pump_input(in, n == 0 && in->queue.empty());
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
    if (b->terminal) {
        terminal_write_text(b, text, to_write);
    } else {
        put_console_text(b, text, to_write, true);
    }
    if (written) *written = to_write;
    return TRUE;
}

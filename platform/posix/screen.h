#pragma once

// The screen buffer as a plain model: cells, cursor, window, text placement,
// scrolling and resizing, and a record of what changed for a buffer that a
// terminal shows. Nothing here writes to a terminal or knows one: the
// terminal reads the record and presents it (terminal.cpp), the console
// calls (console.cpp) ask it to once per call.

#include "platform/posix/handle_object.h"

#include <string>
#include <vector>

constexpr DWORD default_output_mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
// A new buffer's colours: light grey on black, which a terminal shows in its
// own colours.
constexpr WORD default_attribute = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// Text that the terminal places itself, at its own cursor, so that it wraps
// and scrolls there as the terminal does.
struct PlacedText {
    WORD attribute;     // the colours it is written with
    std::string bytes;  // the text as the program wrote it
};

// Rows top to bottom of the buffer moved up by count; the rows this uncovers
// are recorded as changed cells.
struct RowScroll {
    int top, bottom, count;
};

// What changed since the terminal last presented the buffer. A terminal
// presents it in this order: texts, scrolls, cells, cursor placements. A call
// records texts only when nothing else is recorded (text is the terminal's
// own; a call that places text does nothing else).
struct ScreenChanges {
    std::vector<PlacedText> texts;   // in the order written
    std::vector<RowScroll> scrolls;  // in the order they happened
    std::vector<SMALL_RECT> cells;   // changed cells, where they are after every scroll above
    int cursor_placements = 0;       // times the cursor is to be put where the buffer has it
};

struct ScreenBuffer : HandleObject {
    DWORD mode;              // the output mode bits (processed output, wrap at the end of a row)
    COORD size;              // columns and rows
    SMALL_RECT window;       // the part on show, inside the buffer
    COORD cursor;            // where text goes next, inside the buffer
    WORD attribute;          // colours of text written from now on
    bool wrap_pending;       // a late-wrapping buffer wrote its last column: the wrap comes with the next character
    bool closable;           // made by CreateConsoleScreenBuffer: CloseHandle frees it
    bool on_terminal;        // a terminal shows it: it wraps late, as a terminal does, and records its changes
    unsigned long scrolled;  // rows the whole buffer has moved up so far
    std::vector<CHAR_INFO> cells;  // size.X * size.Y cells, row by row
    ScreenChanges changes;         // kept only for a buffer on a terminal
};

// How text reaches the cells: placed here (each cell and scroll recorded),
// or by the terminal itself (the text recorded, the cells following it).
enum class TextPlacement { cells, by_terminal };

ScreenBuffer* new_screen_buffer(COORD size, WORD attribute, bool on_terminal);

inline CHAR_INFO& screen_cell(ScreenBuffer* b, int x, int y) {
    return b->cells[static_cast<size_t>(y) * static_cast<size_t>(b->size.X) + static_cast<size_t>(x)];
}
inline bool screen_inside(const ScreenBuffer* b, int x, int y) {
    return x >= 0 && y >= 0 && x < b->size.X && y < b->size.Y;
}
inline SMALL_RECT whole_screen(const ScreenBuffer* b) {
    return {0, 0, static_cast<SHORT>(b->size.X - 1), static_cast<SHORT>(b->size.Y - 1)};
}
// Intersection of two rectangles; false when empty.
bool intersect_rects(SMALL_RECT a, SMALL_RECT b, SMALL_RECT* out);

// A new size; the cells that fit stay, the window keeps its size inside the
// buffer, the cursor moves inside.
void screen_resize(ScreenBuffer* b, COORD size);
// A new window inside the buffer (checked by the caller).
void screen_set_window(ScreenBuffer* b, SMALL_RECT window);
// The cursor to position (inside the buffer, checked by the caller); the
// window follows it.
void screen_set_cursor(ScreenBuffer* b, COORD position);
// Writes text at the cursor as console output does (CR, LF, BS, TAB, BEL
// with processed output; wrapping at the end of a row).
void screen_put_text(ScreenBuffer* b, const char* text, size_t count, TextPlacement placement);

// Cell transfers between the buffer and a caller's array of cells_size
// cells: region is the buffer's rectangle, cut to what lies in both, and
// set to what was transferred (Right < Left when nothing).
void screen_write_cells(ScreenBuffer* b, const CHAR_INFO* cells, COORD cells_size, COORD origin, SMALL_RECT* region);
void screen_read_cells(ScreenBuffer* b, CHAR_INFO* cells, COORD cells_size, COORD origin, SMALL_RECT* region);
// Moves the cells of scroll to destination, clipped to clip when given, and
// fills what the move leaves with fill. False when scroll lies outside the
// buffer.
bool screen_move_cells(ScreenBuffer* b, SMALL_RECT scroll, const SMALL_RECT* clip, COORD destination, CHAR_INFO fill);
// Sets the character (when character is given) or the attribute (when
// attribute is) of length cells from start (inside the buffer) along the
// rows, up to the end of the buffer; returns how many.
size_t screen_fill(ScreenBuffer* b, COORD start, size_t length, const CHAR* character, const WORD* attribute);

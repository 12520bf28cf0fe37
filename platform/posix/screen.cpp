// The screen buffer model: every change to cells, cursor and window, and,
// for a buffer on a terminal, the record of what the terminal must show
// again. Depends on nothing but the Win32 types.

#include "platform/posix/screen.h"

#include <string.h>

namespace {

CHAR_INFO blank_cell(WORD attribute) {
    CHAR_INFO blank;
    blank.Char.UnicodeChar = 0;
    blank.Char.AsciiChar = ' ';
    blank.Attributes = attribute;
    return blank;
}

// --- the record of changes (kept only for a buffer on a terminal) ------------

void record_cells(ScreenBuffer* b, SMALL_RECT rect) {
    if (b->on_terminal) b->changes.cells.push_back(rect);
}

void record_cursor(ScreenBuffer* b) {
    if (b->on_terminal) ++b->changes.cursor_placements;
}

// Rows top to bottom move up by count. Cells recorded before move with them
// (those that leave the rows at the top are gone), so that each rectangle
// says where its cells are now.
void record_scroll(ScreenBuffer* b, int top, int bottom, int count) {
    if (!b->on_terminal) return;
    b->changes.scrolls.push_back({top, bottom, count});
    std::vector<SMALL_RECT> moved;
    for (const SMALL_RECT& r : b->changes.cells) {
        if (r.Bottom < top || r.Top > bottom) {
            moved.push_back(r);
            continue;
        }
        if (r.Top < top) moved.push_back({r.Left, r.Top, r.Right, static_cast<SHORT>(top - 1)});
        if (r.Bottom > bottom) moved.push_back({r.Left, static_cast<SHORT>(bottom + 1), r.Right, r.Bottom});
        int first = (r.Top > top ? r.Top : top) - count;
        int last = (r.Bottom < bottom ? r.Bottom : bottom) - count;
        if (first < top) first = top;
        if (first <= last) moved.push_back({r.Left, static_cast<SHORT>(first), r.Right, static_cast<SHORT>(last)});
    }
    b->changes.cells.swap(moved);
}

// --- text placement ------------------------------------------------------------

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
        record_cells(b, w);
    }
}

// Moves the whole buffer up by one row for a line feed on its last row.
void scroll_buffer_one_row(ScreenBuffer* b, bool record) {
    size_t width = static_cast<size_t>(b->size.X);
    ++b->scrolled;
    memmove(b->cells.data(), b->cells.data() + width, (b->cells.size() - width) * sizeof(CHAR_INFO));
    for (size_t x = 0; x < width; ++x) b->cells[b->cells.size() - width + x] = blank_cell(b->attribute);
    if (record) {
        record_scroll(b, 0, b->size.Y - 1, 1);
        SHORT last = static_cast<SHORT>(b->size.Y - 1);
        record_cells(b, {0, last, static_cast<SHORT>(b->size.X - 1), last});
    }
}

void line_feed(ScreenBuffer* b, bool record) {
    b->cursor.X = 0;
    b->wrap_pending = false;
    if (b->cursor.Y + 1 < b->size.Y) {
        ++b->cursor.Y;
    } else {
        scroll_buffer_one_row(b, record);
    }
}

void put_cell(ScreenBuffer* b, char ch, bool record) {
    // A terminal wraps when the next character comes, Windows at once.
    if (b->wrap_pending) line_feed(b, record);
    screen_cell(b, b->cursor.X, b->cursor.Y) = blank_cell(b->attribute);
    screen_cell(b, b->cursor.X, b->cursor.Y).Char.AsciiChar = ch;
    if (record) record_cells(b, {b->cursor.X, b->cursor.Y, b->cursor.X, b->cursor.Y});
    if (b->cursor.X + 1 < b->size.X) {
        ++b->cursor.X;
    } else if (b->mode & ENABLE_WRAP_AT_EOL_OUTPUT) {
        if (b->on_terminal) {
            b->wrap_pending = true;
        } else {
            line_feed(b, record);
        }
    }
}

// The part of region that lies in the buffer and in the caller's cell array;
// *dx, *dy are how far its corner moved from the region's.
bool cell_transfer_rect(const ScreenBuffer* b, COORD cells_size, COORD origin, SMALL_RECT region, SMALL_RECT* out,
                        int* dx, int* dy) {
    if (origin.X < 0 || origin.Y < 0 || origin.X >= cells_size.X || origin.Y >= cells_size.Y) return false;
    SMALL_RECT limit = region;
    int width = cells_size.X - origin.X;
    int height = cells_size.Y - origin.Y;
    if (limit.Right - limit.Left + 1 > width) limit.Right = static_cast<SHORT>(limit.Left + width - 1);
    if (limit.Bottom - limit.Top + 1 > height) limit.Bottom = static_cast<SHORT>(limit.Top + height - 1);
    if (!intersect_rects(limit, whole_screen(b), out)) return false;
    *dx = out->Left - region.Left;
    *dy = out->Top - region.Top;
    return true;
}

// Copies character and attribute between the buffer and the caller's cells
// (into the buffer when into_buffer) over the part of region that lies in
// both; region becomes that part, empty (Right < Left) when there is none,
// and the result says whether there was one.
bool transfer_cells(ScreenBuffer* b, CHAR_INFO* cells, COORD cells_size, COORD origin, SMALL_RECT* region,
                    bool into_buffer) {
    SMALL_RECT r;
    int dx, dy;
    if (!cell_transfer_rect(b, cells_size, origin, *region, &r, &dx, &dy)) {
        region->Right = static_cast<SHORT>(region->Left - 1);
        region->Bottom = static_cast<SHORT>(region->Top - 1);
        return false;
    }
    for (int y = r.Top; y <= r.Bottom; ++y) {
        for (int x = r.Left; x <= r.Right; ++x) {
            int cx = origin.X + dx + (x - r.Left);
            int cy = origin.Y + dy + (y - r.Top);
            CHAR_INFO& theirs = cells[cy * cells_size.X + cx];
            CHAR_INFO& ours = screen_cell(b, x, y);
            const CHAR_INFO& from = into_buffer ? theirs : ours;
            CHAR_INFO& to = into_buffer ? ours : theirs;
            CHAR ch = from.Char.AsciiChar;
            WORD attributes = from.Attributes;
            to.Char.UnicodeChar = 0;
            to.Char.AsciiChar = ch;
            to.Attributes = attributes;
        }
    }
    *region = r;
    return true;
}

}  // namespace

bool intersect_rects(SMALL_RECT a, SMALL_RECT b, SMALL_RECT* out) {
    out->Left = a.Left > b.Left ? a.Left : b.Left;
    out->Top = a.Top > b.Top ? a.Top : b.Top;
    out->Right = a.Right < b.Right ? a.Right : b.Right;
    out->Bottom = a.Bottom < b.Bottom ? a.Bottom : b.Bottom;
    return out->Left <= out->Right && out->Top <= out->Bottom;
}

ScreenBuffer* new_screen_buffer(COORD size, WORD attribute, bool on_terminal) {
    ScreenBuffer* b = new ScreenBuffer();
    b->kind = HandleKind::console_output;
    b->fd = -1;
    b->mode = default_output_mode;
    b->size = size;
    b->window = whole_screen(b);
    b->cursor = {0, 0};
    b->attribute = attribute;
    b->wrap_pending = false;
    b->closable = false;
    b->on_terminal = on_terminal;
    b->scrolled = 0;
    b->cells.assign(static_cast<size_t>(size.X) * static_cast<size_t>(size.Y), blank_cell(attribute));
    return b;
}

void screen_resize(ScreenBuffer* b, COORD size) {
    std::vector<CHAR_INFO> cells(static_cast<size_t>(size.X) * static_cast<size_t>(size.Y), blank_cell(b->attribute));
    for (int y = 0; y < size.Y && y < b->size.Y; ++y) {
        for (int x = 0; x < size.X && x < b->size.X; ++x) {
            cells[static_cast<size_t>(y) * static_cast<size_t>(size.X) + static_cast<size_t>(x)] = screen_cell(b, x, y);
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

void screen_set_window(ScreenBuffer* b, SMALL_RECT window) {
    bool moved = window.Left != b->window.Left || window.Top != b->window.Top;
    b->window = window;
    if (moved) record_cells(b, window);
}

void screen_set_cursor(ScreenBuffer* b, COORD position) {
    b->cursor = position;
    b->wrap_pending = false;
    keep_cursor_visible(b);
    record_cursor(b);
}

void screen_put_text(ScreenBuffer* b, const char* text, size_t count, TextPlacement placement) {
    bool record = placement == TextPlacement::cells;
    if (!record && b->on_terminal) b->changes.texts.push_back({b->attribute, std::string(text, count)});
    bool processed = (b->mode & ENABLE_PROCESSED_OUTPUT) != 0;
    for (size_t i = 0; i < count; ++i) {
        char ch = text[i];
        if (!processed) {
            put_cell(b, ch, record);
            continue;
        }
        switch (ch) {
        case '\r':
            b->cursor.X = 0;
            b->wrap_pending = false;
            break;
        case '\n': line_feed(b, record); break;
        case '\b':
            if (b->wrap_pending) {
                b->wrap_pending = false;
            } else if (b->cursor.X > 0) {
                --b->cursor.X;
            }
            break;
        case '\a': break;
        case '\t': do { put_cell(b, ' ', record);
            } while (b->cursor.X % 8 != 0 && !b->wrap_pending);
            break;
        default: put_cell(b, ch, record); break;
        }
    }
    keep_cursor_visible(b);
    if (record) record_cursor(b);
}

void screen_write_cells(ScreenBuffer* b, const CHAR_INFO* cells, COORD cells_size, COORD origin, SMALL_RECT* region) {
    // The caller's cells are only read on the way into the buffer.
    if (transfer_cells(b, const_cast<CHAR_INFO*>(cells), cells_size, origin, region, true)) {
        record_cells(b, *region);
        record_cursor(b);
    }
}

void screen_read_cells(ScreenBuffer* b, CHAR_INFO* cells, COORD cells_size, COORD origin, SMALL_RECT* region) {
    transfer_cells(b, cells, cells_size, origin, region, false);
}

bool screen_move_cells(ScreenBuffer* b, SMALL_RECT scroll, const SMALL_RECT* clip, COORD destination, CHAR_INFO fill) {
    SMALL_RECT source;
    if (!intersect_rects(scroll, whole_screen(b), &source)) return false;
    // A source cut by the buffer's edge moves its destination along with it.
    int dest_x = destination.X + (source.Left - scroll.Left);
    int dest_y = destination.Y + (source.Top - scroll.Top);
    SMALL_RECT limit = whole_screen(b);
    if (clip && !intersect_rects(*clip, whole_screen(b), &limit)) return true;
    int width = source.Right - source.Left + 1;
    int height = source.Bottom - source.Top + 1;
    std::vector<CHAR_INFO> saved(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) saved[y * width + x] = screen_cell(b, source.Left + x, source.Top + y);
    }
    auto in_limit = [&](int x, int y) {
        return x >= limit.Left && x <= limit.Right && y >= limit.Top && y <= limit.Bottom;
    };
    // Fill the source first; the moved cells then land on top of it.
    CHAR_INFO filler = blank_cell(fill.Attributes);
    filler.Char.AsciiChar = fill.Char.AsciiChar;
    for (int y = source.Top; y <= source.Bottom; ++y) {
        for (int x = source.Left; x <= source.Right; ++x) {
            if (in_limit(x, y)) screen_cell(b, x, y) = filler;
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int tx = dest_x + x, ty = dest_y + y;
            if (screen_inside(b, tx, ty) && in_limit(tx, ty)) screen_cell(b, tx, ty) = saved[y * width + x];
        }
    }
    int count = source.Top - dest_y;
    bool whole_rows = source.Left == 0 && source.Right == b->size.X - 1 && dest_x == 0 && limit.Left == 0 &&
                      limit.Right == b->size.X - 1 && limit.Top <= dest_y && limit.Bottom >= source.Bottom &&
                      dest_y >= 0;
    if (whole_rows && count > 0) {
        // Whole rows moving up are a scroll: a terminal moves them itself, so
        // that what it showed before this program (which the buffer never
        // held) moves too.
        record_scroll(b, dest_y, source.Bottom, count);
        int first_uncovered = dest_y + height;
        if (first_uncovered < source.Top) first_uncovered = source.Top;
        if (first_uncovered <= source.Bottom) {
            record_cells(b, {0, static_cast<SHORT>(first_uncovered), static_cast<SHORT>(b->size.X - 1), source.Bottom});
        }
    } else {
        SMALL_RECT moved = {static_cast<SHORT>(dest_x), static_cast<SHORT>(dest_y),
                            static_cast<SHORT>(dest_x + width - 1), static_cast<SHORT>(dest_y + height - 1)};
        SMALL_RECT shown;
        if (intersect_rects(moved, limit, &shown)) record_cells(b, shown);
        if (intersect_rects(source, limit, &shown)) record_cells(b, shown);
    }
    record_cursor(b);
    return true;
}

size_t screen_fill(ScreenBuffer* b, COORD start, size_t length, const CHAR* character, const WORD* attribute) {
    size_t first = static_cast<size_t>(start.Y) * static_cast<size_t>(b->size.X) + static_cast<size_t>(start.X);
    size_t count = b->cells.size() - first < length ? b->cells.size() - first : length;
    for (size_t i = 0; i < count; ++i) {
        CHAR_INFO& c = b->cells[first + i];
        if (character) {
            c.Char.UnicodeChar = 0;
            c.Char.AsciiChar = *character;
        }
        if (attribute) c.Attributes = *attribute;
    }
    if (count > 0) {
        SHORT last_row = static_cast<SHORT>((first + count - 1) / static_cast<size_t>(b->size.X));
        record_cells(b, {0, start.Y, static_cast<SHORT>(b->size.X - 1), last_row});
        record_cursor(b);
    }
    return count;
}

// Presenting: what the screen model recorded as changed goes to the
// terminal as escape sequences and text, in one write. The terminal's own
// colours are saved before the first of ours where the cursor's place is
// known, for the modes to put back.

#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/terminal_state.h"

#include <stdio.h>

using namespace terminal_internal;

namespace {

void append_colours(Terminal* t, std::string& out, WORD attribute) {
    if (t->shown_known && t->shown_attribute == attribute) return;
    t->shown_known = true;
    t->shown_attribute = attribute;
    if (!t->sgr_saved && t->cursor_known) {
        // The colours the terminal draws with now are the user's: save them
        // (ESC 7) to put them back when the console lets the terminal go.
        t->sgr_saved = true;
        out += "\0337";
    }
    if ((attribute & 0xFF) == default_attribute) {
        out += "\x1b[0m";  // the terminal's own colours
        return;
    }
    // Windows colour bits are blue 1, green 2, red 4; ANSI's red 1, green 2, blue 4.
    auto ansi = [](int c) { return ((c & 1) ? 4 : 0) | (c & 2) | ((c & 4) ? 1 : 0); };
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x0F;
    char sgr[32];
    int fg_code = fg == 7 ? 39 : ((fg & 8) ? 90 : 30) + ansi(fg);
    int bg_code = bg == 0 ? 49 : ((bg & 8) ? 100 : 40) + ansi(bg);
    snprintf(sgr, sizeof sgr, "\x1b[0;%d;%dm", fg_code, bg_code);
    out += sgr;
}

// Cells of rect, as far as the window shows them, then the cursor.
void append_cells(Terminal* t, const ScreenBuffer* b, SMALL_RECT rect, std::string& out) {
    SMALL_RECT r;
    if (!intersect_rects(rect, b->window, &r)) return;
    for (int y = r.Top; y <= r.Bottom; ++y) {
        char move[32];
        snprintf(move, sizeof move, "\x1b[%d;%dH", y - b->window.Top + 1, r.Left - b->window.Left + 1);
        out += move;
        for (int x = r.Left; x <= r.Right; ++x) {
            const CHAR_INFO& c =
                b->cells[static_cast<size_t>(y) * static_cast<size_t>(b->size.X) + static_cast<size_t>(x)];
            append_colours(t, out, c.Attributes);
            unsigned char ch = static_cast<unsigned char>(c.Char.AsciiChar);
            out += static_cast<char>(ch < 0x20 || ch == 0x7F ? ' ' : ch);
        }
    }
    append_cursor(b, out);
}

// Rows top to bottom scrolled up by count inside a scroll region, the new
// rows in the terminal's own colours, then the cursor.
void append_scroll(Terminal* t, const ScreenBuffer* b, const RowScroll& s, std::string& out) {
    append_colours(t, out, default_attribute);
    char scroll[64];
    snprintf(scroll, sizeof scroll, "\x1b[%d;%dr\x1b[%dS\x1b[r", s.top - b->window.Top + 1,
             s.bottom - b->window.Top + 1, s.count);
    out += scroll;
    append_cursor(b, out);
}

}  // namespace

void terminal_present(ScreenBuffer* b) {
    Terminal* t = &terminal;
    ScreenChanges& changes = b->changes;
    std::string out;
    for (const PlacedText& text : changes.texts) {
        append_colours(t, out, text.attribute);
        out += text.bytes;
    }
    for (const RowScroll& s : changes.scrolls) append_scroll(t, b, s, out);
    for (const SMALL_RECT& rect : changes.cells) append_cells(t, b, rect, out);
    for (int i = 0; i < changes.cursor_placements; ++i) append_cursor(b, out);
    b->changes = ScreenChanges();
    if (!out.empty()) write_all(t->out_fd, out.data(), out.size());
}

namespace terminal_internal {

void write_through(ScreenBuffer* b, const char* text, size_t count) {
    screen_put_text(b, text, count, TextPlacement::by_terminal);
    terminal_present(b);
}

}  // namespace terminal_internal

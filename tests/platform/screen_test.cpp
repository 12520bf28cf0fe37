// The screen model alone, without a terminal: what a buffer on a terminal
// records for the terminal to present, and text placement as a terminal
// places it.

#include "platform/posix/screen.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<ScreenBuffer> buffer(SHORT width, SHORT height, bool on_terminal) {
    return std::unique_ptr<ScreenBuffer>(new_screen_buffer({width, height}, 0x07, on_terminal));
}

std::string row_text(ScreenBuffer* b, int y) {
    std::string text;
    for (int x = 0; x < b->size.X; ++x) text += screen_cell(b, x, y).Char.AsciiChar;
    return text;
}

struct Rect {
    int left, top, right, bottom;
};

void expect_cells(const ScreenBuffer* b, const std::vector<Rect>& want) {
    ASSERT_EQ(b->changes.cells.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const SMALL_RECT& r = b->changes.cells[i];
        SCOPED_TRACE(testing::Message() << "rectangle " << i);
        EXPECT_EQ(r.Left, want[i].left);
        EXPECT_EQ(r.Top, want[i].top);
        EXPECT_EQ(r.Right, want[i].right);
        EXPECT_EQ(r.Bottom, want[i].bottom);
    }
}

void write_row(ScreenBuffer* b, SHORT y, const char* text) {
    std::vector<CHAR_INFO> cells(static_cast<size_t>(b->size.X));
    for (size_t x = 0; x < cells.size(); ++x) {
        cells[x].Char.UnicodeChar = 0;
        cells[x].Char.AsciiChar = text[x];
        cells[x].Attributes = 0x07;
    }
    SMALL_RECT region = {0, y, static_cast<SHORT>(b->size.X - 1), y};
    screen_write_cells(b, cells.data(), COORD{b->size.X, 1}, COORD{0, 0}, &region);
}

CHAR_INFO blank() {
    CHAR_INFO c;
    c.Char.UnicodeChar = 0;
    c.Char.AsciiChar = ' ';
    c.Attributes = 0x07;
    return c;
}

// Cells changed before a scroll are presented after it: their rectangles
// must say where the cells are once the rows have moved, or the terminal
// would draw them one row too low (and rows that left the region not at all).
TEST(ScreenChanges, RectanglesMoveWithAScrollAfterThem) {
    struct Case {
        const char* name;
        int changed_row;
        std::vector<Rect> cells;  // after the scroll of rows 1 to 3 up by one
    };
    const Case cases[] = {
        {"row inside the region moves up", 3, {{0, 2, 3, 2}, {0, 3, 3, 3}}},
        {"row at the region's top leaves it", 1, {{0, 3, 3, 3}}},
        {"row above the region stays", 0, {{0, 0, 3, 0}, {0, 3, 3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = buffer(4, 4, true);
        write_row(b.get(), static_cast<SHORT>(c.changed_row), "abcd");
        b->changes = ScreenChanges();
        write_row(b.get(), static_cast<SHORT>(c.changed_row), "wxyz");
        ASSERT_TRUE(screen_move_cells(b.get(), SMALL_RECT{0, 2, 3, 3}, nullptr, COORD{0, 1}, blank()));
        ASSERT_EQ(b->changes.scrolls.size(), 1u);
        EXPECT_EQ(b->changes.scrolls[0].top, 1);
        EXPECT_EQ(b->changes.scrolls[0].bottom, 3);
        EXPECT_EQ(b->changes.scrolls[0].count, 1);
        expect_cells(b.get(), c.cells);
        EXPECT_EQ(b->changes.cursor_placements, 2);
    }
}

// A line feed on the last row moves the whole buffer: recorded as a scroll
// of every row and the new last row, with the cells moved.
TEST(ScreenChanges, LineFeedOnTheLastRowIsAScroll) {
    auto b = buffer(3, 2, true);
    screen_put_text(b.get(), "ab\r\ncd\r\ne", 9, TextPlacement::cells);
    EXPECT_EQ(row_text(b.get(), 0), "cd ");
    EXPECT_EQ(row_text(b.get(), 1), "e  ");
    EXPECT_EQ(b->scrolled, 1u);
    ASSERT_EQ(b->changes.scrolls.size(), 1u);
    EXPECT_EQ(b->changes.scrolls[0].top, 0);
    EXPECT_EQ(b->changes.scrolls[0].bottom, 1);
    // a and b left with the top row; c and d moved up with theirs; the new
    // last row; then e on it.
    expect_cells(b.get(), {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 2, 1}, {0, 1, 0, 1}});
    EXPECT_TRUE(b->changes.texts.empty());
}

// Text the terminal places itself is recorded as text only, and the cells
// follow it with the terminal's late wrap: the last column leaves the
// cursor there until the next character comes.
TEST(ScreenChanges, TextPlacedByTheTerminalWrapsLate) {
    auto b = buffer(3, 2, true);
    b->attribute = 0x1E;
    screen_put_text(b.get(), "abc", 3, TextPlacement::by_terminal);
    EXPECT_EQ(b->cursor.X, 2);
    EXPECT_EQ(b->cursor.Y, 0);
    EXPECT_TRUE(b->wrap_pending);
    screen_put_text(b.get(), "d", 1, TextPlacement::by_terminal);
    EXPECT_EQ(row_text(b.get(), 1), "d  ");
    EXPECT_EQ(b->cursor.X, 1);
    EXPECT_EQ(b->cursor.Y, 1);
    ASSERT_EQ(b->changes.texts.size(), 2u);
    EXPECT_EQ(b->changes.texts[0].bytes, "abc");
    EXPECT_EQ(b->changes.texts[0].attribute, 0x1E);
    EXPECT_TRUE(b->changes.cells.empty());
    EXPECT_TRUE(b->changes.scrolls.empty());
    EXPECT_EQ(b->changes.cursor_placements, 0);
}

// What follows a full row while the wrap is pending, on a terminal: a
// carriage return and a backspace cancel the wrap (the next character lands
// on the same row), a line feed takes the one line down the wrap would have.
TEST(ScreenChanges, ControlsAfterAFullRowCancelOrTakeThePendingWrap) {
    struct Case {
        const char* text;
        const char* row0;
        const char* row1;
        SHORT x, y;
    };
    const Case cases[] = {
        {"abc\rd", "dbc", "   ", 1, 0},
        {"abc\bd", "abd", "   ", 2, 0},
        {"abc\nd", "abc", "d  ", 1, 1},
        {"abc\r\nd", "abc", "d  ", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        for (TextPlacement placement : {TextPlacement::cells, TextPlacement::by_terminal}) {
            auto b = buffer(3, 3, true);
            screen_put_text(b.get(), c.text, strlen(c.text), placement);
            EXPECT_EQ(row_text(b.get(), 0), c.row0);
            EXPECT_EQ(row_text(b.get(), 1), c.row1);
            EXPECT_EQ(b->cursor.X, c.x);
            EXPECT_EQ(b->cursor.Y, c.y);
        }
    }
}

// A memory buffer wraps at once, as Windows does, and keeps no record.
TEST(ScreenChanges, MemoryBufferWrapsAtOnceAndRecordsNothing) {
    auto b = buffer(3, 2, false);
    screen_put_text(b.get(), "abcd", 4, TextPlacement::cells);
    EXPECT_EQ(row_text(b.get(), 0), "abc");
    EXPECT_EQ(row_text(b.get(), 1), "d  ");
    EXPECT_FALSE(b->wrap_pending);
    screen_set_cursor(b.get(), COORD{0, 0});
    write_row(b.get(), 0, "xyz");
    EXPECT_TRUE(b->changes.texts.empty());
    EXPECT_TRUE(b->changes.scrolls.empty());
    EXPECT_TRUE(b->changes.cells.empty());
    EXPECT_EQ(b->changes.cursor_placements, 0);
}

}  // namespace

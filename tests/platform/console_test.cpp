// Console services as a Windows program uses them: a screen buffer made with
// CreateConsoleScreenBuffer, input through CONIN$, cells read back.

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// Two different attributes let the tests tell a cell written by a fill from one that was left
// alone or merely moved: make and put_rows use plain, the scroll and fill tests use fill_attr.
const WORD plain = 0x07;
const WORD fill_attr = 0x1E;

// Each test calls make before it touches the buffer, since there is no SetUp. The assertions
// inside make and put_rows return from that helper alone, so the test body goes on after a failure
// there.
class ConsoleBuffer : public ::testing::Test {
protected:
    // INVALID_HANDLE_VALUE means that no buffer is open. Tests that loop over cases close the
    // handle themselves and put this value back, so that TearDown does not close it a second time.
    HANDLE out = INVALID_HANDLE_VALUE;

    // A buffer of width x height with a window of the same width and
    // window_height rows at the top; cell (x, y) holds rows[y][x].
    void make(SHORT width, SHORT height, SHORT window_height) {
        // Read access is needed as well as write access, because the tests read the cells back.
        // The buffer is not made the active one, so the tests work on it without showing it.
        out = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        // The window must fit the buffer at every step: shrink it first.
        SMALL_RECT tiny = {0, 0, 0, 0};
        // A window of one cell fits any buffer size, so the resize that follows cannot be refused
        // for cutting into the window the new buffer started with.
        ASSERT_TRUE(SetConsoleWindowInfo(out, TRUE, &tiny));
        ASSERT_TRUE(SetConsoleScreenBufferSize(out, COORD{width, height}));
        // The edges of a SMALL_RECT are inclusive, hence the - 1: make(20, 10, 5) gives the window
        // {0, 0, 19, 4}, which is 20 columns by 5 rows.
        SMALL_RECT window = {0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(window_height - 1)};
        ASSERT_TRUE(SetConsoleWindowInfo(out, TRUE, &window));
        ASSERT_TRUE(SetConsoleTextAttribute(out, plain));
        ASSERT_TRUE(SetConsoleCursorPosition(out, COORD{0, 0}));
    }

    // This also runs when an assertion has ended a test early, so a buffer left open in the middle
    // of a loop of cases is closed here.
    void TearDown() override {
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    }

    // Writes one row per call, each as a block one cell high starting at column 0. Each string
    // needs at least one character, because the right edge of its region is its length less one.
    void put_rows(const std::vector<std::string>& rows) {
        for (size_t y = 0; y < rows.size(); ++y) {
            std::vector<CHAR_INFO> cells(rows[y].size());
            for (size_t x = 0; x < cells.size(); ++x) {
                // Char is a union of a wide and a narrow character. Clearing the wide member first
                // leaves no stray upper byte beside the narrow one set next.
                cells[x].Char.UnicodeChar = 0;
                cells[x].Char.AsciiChar = rows[y][x];
                cells[x].Attributes = plain;
            }
            // The call writes the region it really used back into this rectangle, so a new one is
            // built for each row.
            SMALL_RECT region = {0, static_cast<SHORT>(y), static_cast<SHORT>(cells.size() - 1), static_cast<SHORT>(y)};
            ASSERT_TRUE(WriteConsoleOutputA(out, cells.data(), COORD{static_cast<SHORT>(cells.size()), 1}, COORD{0, 0},
                                            &region));
        }
    }

    // Reads the first width cells of row y, characters and attributes together. It checks with
    // EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
    std::vector<CHAR_INFO> row_cells(SHORT y, SHORT width) {
        std::vector<CHAR_INFO> cells(static_cast<size_t>(width));
        SMALL_RECT region = {0, y, static_cast<SHORT>(width - 1), y};
        EXPECT_TRUE(ReadConsoleOutputA(out, cells.data(), COORD{width, 1}, COORD{0, 0}, &region));
        return cells;
    }

    std::string row_text(SHORT y, SHORT width) {
        std::string text;
        for (const CHAR_INFO& c : row_cells(y, width)) text += c.Char.AsciiChar;
        return text;
    }

    // Asks the console anew at each call, so a test can compare the state before and after an
    // operation; a copy kept from earlier would not show the change.
    CONSOLE_SCREEN_BUFFER_INFO info() {
        CONSOLE_SCREEN_BUFFER_INFO i = {};
        EXPECT_TRUE(GetConsoleScreenBufferInfo(out, &i));
        return i;
    }
};

TEST_F(ConsoleBuffer, ReportsTheGeometryItWasGiven) {
    make(20, 10, 5);
    CONSOLE_SCREEN_BUFFER_INFO i = info();
    EXPECT_EQ(i.dwSize.X, 20);
    EXPECT_EQ(i.dwSize.Y, 10);
    EXPECT_EQ(i.srWindow.Left, 0);
    EXPECT_EQ(i.srWindow.Top, 0);
    // Right and Bottom are the last column and row inside the window, so a 20 by 5 window at the
    // origin ends at 19 and 4.
    EXPECT_EQ(i.srWindow.Right, 19);
    EXPECT_EQ(i.srWindow.Bottom, 4);
    EXPECT_EQ(i.wAttributes, plain);
    // A buffer smaller than its window is refused and nothing changes.
    EXPECT_FALSE(SetConsoleScreenBufferSize(out, COORD{20, 4}));
    EXPECT_EQ(info().dwSize.Y, 10);
}

TEST_F(ConsoleBuffer, WritesAreClippedToTheBufferAndReportTheRegion) {
    make(6, 4, 4);
    put_rows({"abcdef", "ghijkl", "mnopqr", "stuvwx"});
    CHAR_INFO cells[6];
    // The source block is read row by row: with a size of 3 x 2 its rows are "123" and "456".
    // Placed at (4, 3), '1' and '2' land in columns 4 and 5, '3' would need column 6, and "456"
    // would need row 4, so both are dropped.
    for (int i = 0; i < 6; ++i) {
        cells[i].Char.UnicodeChar = 0;
        cells[i].Char.AsciiChar = static_cast<CHAR>('1' + i);
        cells[i].Attributes = 0x4F;
    }
    // 3 x 2 cells at (4, 3): only two columns of one row lie in the buffer.
    SMALL_RECT region = {4, 3, 6, 4};
    ASSERT_TRUE(WriteConsoleOutputA(out, cells, COORD{3, 2}, COORD{0, 0}, &region));
    // The rectangle passed in as {4, 3, 6, 4} comes back cut down to the cells really written, {4,
    // 3, 5, 3}.
    EXPECT_EQ(region.Left, 4);
    EXPECT_EQ(region.Top, 3);
    EXPECT_EQ(region.Right, 5);
    EXPECT_EQ(region.Bottom, 3);
    EXPECT_EQ(row_text(3, 6), "stuv12");
    // The two cells on either side of the block's left edge show that attributes are clipped along
    // with the characters: column 4 takes the new one and column 3 keeps its own.
    EXPECT_EQ(row_cells(3, 6)[4].Attributes, 0x4F);
    EXPECT_EQ(row_cells(3, 6)[3].Attributes, plain);
    // The cursor does not move.
    EXPECT_EQ(info().dwCursorPosition.X, 0);
    EXPECT_EQ(info().dwCursorPosition.Y, 0);
}

// One scroll and the picture it must leave. Rectangles are left, top, right, bottom with inclusive
// edges, and destination is the new place of the scroll rectangle's top left cell. In rows a '.'
// stands for a cell that was filled.
struct ScrollCase {
    const char* name;
    SMALL_RECT scroll;
    bool has_clip;
    // Read when has_clip is true; otherwise the call gets a null pointer and the clip stays empty.
    SMALL_RECT clip;
    COORD destination;
    const char* rows[4];
};

// Cells the block leaves are filled unless the moved block covers them or the clip excludes them.
// Moving "abcde" right by one overlaps its source, so just column 0 is filled: ".abcde". With the
// clip on rows 0 and 1, moving rows 1 to 3 up changes those two rows, and rows 2 and 3 keep
// "mnopqr" and "stuvwx". With row 2 moved to row 3, old row 3 would land on row 4 and is lost.
const ScrollCase scroll_cases[] = {
    {"rows up, no clip", {0, 1, 5, 3}, false, {}, {0, 0}, {"ghijkl", "mnopqr", "stuvwx", "......"}},
    {"rows up, clipped to the top two",
     {0, 1, 5, 3},
     true,
     {0, 0, 5, 1},
     {0, 0},
     {"ghijkl", "mnopqr", "mnopqr", "stuvwx"}},
    {"block moved apart", {0, 0, 1, 1}, false, {}, {3, 2}, {"..cdef", "..ijkl", "mnoabr", "stughx"}},
    {"overlapping move right", {0, 0, 4, 0}, false, {}, {1, 0}, {".abcde", "ghijkl", "mnopqr", "stuvwx"}},
    {"clip keeps the source unfilled",
     {0, 0, 5, 0},
     true,
     {0, 1, 5, 3},
     {0, 1},
     {"abcdef", "abcdef", "mnopqr", "stuvwx"}},
    {"destination past the bottom", {0, 2, 5, 3}, false, {}, {0, 3}, {"abcdef", "ghijkl", "......", "mnopqr"}},
};

TEST_F(ConsoleBuffer, ScrollMovesFillsAndClips) {
    for (const ScrollCase& c : scroll_cases) {
        SCOPED_TRACE(c.name);
        // A new buffer for each case keeps the result of one scroll from becoming the input of the
        // next.
        make(6, 4, 4);
        put_rows({"abcdef", "ghijkl", "mnopqr", "stuvwx"});
        CHAR_INFO fill;
        fill.Char.UnicodeChar = 0;
        fill.Char.AsciiChar = '.';
        fill.Attributes = fill_attr;
        ASSERT_TRUE(ScrollConsoleScreenBufferA(out, &c.scroll, c.has_clip ? &c.clip : nullptr, c.destination, &fill));
        for (SHORT y = 0; y < 4; ++y) {
            EXPECT_EQ(row_text(y, 6), c.rows[y]) << "row " << y;
            std::vector<CHAR_INFO> cells = row_cells(y, 6);
            for (int x = 0; x < 6; ++x) {
                // The starting rows hold no '.', so a dot in the expected picture can come from
                // the fill alone and must carry its attribute. Moved cells bring plain with them.
                EXPECT_EQ(cells[x].Attributes, c.rows[y][x] == '.' ? fill_attr : plain) << x << "," << y;
            }
        }
        CloseHandle(out);
        out = INVALID_HANDLE_VALUE;
    }
}

TEST_F(ConsoleBuffer, FillRunsWrapIntoTheNextRowAndStopAtTheEnd) {
    // length is what the call is asked to fill and written is what it must report; they differ
    // when the run meets the end of the buffer.
    struct Case {
        SHORT x, y;
        DWORD length;
        DWORD written;
        const char* rows[4];
    };
    // A run goes on from the end of a row to the start of the next. From (4, 0), 8 cells are 2 in
    // row 0 and 6 in row 1. From (4, 3), 10 are asked for but 2 remain, so written is 2. A length
    // of zero succeeds and changes nothing.
    const Case cases[] = {
        {4, 0, 8, 8, {"abcd##", "######", "mnopqr", "stuvwx"}},
        {2, 1, 1, 1, {"abcdef", "gh#jkl", "mnopqr", "stuvwx"}},
        {4, 3, 10, 2, {"abcdef", "ghijkl", "mnopqr", "stuv##"}},
        {0, 2, 0, 0, {"abcdef", "ghijkl", "mnopqr", "stuvwx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.x << "," << c.y << " length " << c.length);
        make(6, 4, 4);
        put_rows({"abcdef", "ghijkl", "mnopqr", "stuvwx"});
        // 99 is no case's expected count, so the check on the character fill fails if the call
        // leaves this variable alone, even in the case that expects 0.
        DWORD written = 99;
        ASSERT_TRUE(FillConsoleOutputCharacterA(out, '#', c.length, COORD{c.x, c.y}, &written));
        EXPECT_EQ(written, c.written);
        // Characters and attributes are filled by separate calls. The same start and length must
        // reach the same cells in both, which the loop below checks against one picture.
        ASSERT_TRUE(FillConsoleOutputAttribute(out, fill_attr, c.length, COORD{c.x, c.y}, &written));
        EXPECT_EQ(written, c.written);
        for (SHORT y = 0; y < 4; ++y) {
            EXPECT_EQ(row_text(y, 6), c.rows[y]);
            std::vector<CHAR_INFO> cells = row_cells(y, 6);
            for (int x = 0; x < 6; ++x) {
                EXPECT_EQ(cells[x].Attributes, c.rows[y][x] == '#' ? fill_attr : plain) << x << "," << y;
            }
        }
        CloseHandle(out);
        out = INVALID_HANDLE_VALUE;
    }
}

// Row 4 is the first row past a buffer of four. The fill succeeds and reports 0 cells, unlike
// SetConsoleCursorPosition, which refuses a position outside the buffer.
TEST_F(ConsoleBuffer, FillStartingBelowTheBufferWritesNothing) {
    make(6, 4, 4);
    put_rows({"abcdef", "ghijkl", "mnopqr", "stuvwx"});
    DWORD written = 99;
    EXPECT_TRUE(FillConsoleOutputCharacterA(out, '#', 3, COORD{0, 4}, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(row_text(3, 6), "stuvwx");
}

TEST_F(ConsoleBuffer, WindowMovesInsideTheBufferOnly) {
    struct Case {
        const char* name;
        BOOL absolute;
        SMALL_RECT rect;
        bool accepted;
        SMALL_RECT after;
    };
    const SMALL_RECT start = {0, 0, 19, 4};
    // The buffer is 20 x 10, so the last valid edges are 19 and 9. A relative rectangle is added
    // edge by edge to the current window: {0, 0, -10, -2} on {0, 0, 19, 4} gives {0, 0, 9, 2}.
    // Refused cases expect start, so they also check that the window stayed where it was.
    const Case cases[] = {
        {"absolute to the bottom", TRUE, {0, 5, 19, 9}, true, {0, 5, 19, 9}},
        {"absolute one row too far", TRUE, {0, 6, 19, 10}, false, start},
        {"absolute wider than the buffer", TRUE, {0, 0, 20, 4}, false, start},
        {"absolute upside down", TRUE, {0, 4, 19, 0}, false, start},
        {"relative one row down", FALSE, {0, 1, 0, 1}, true, {0, 1, 19, 5}},
        {"relative above the top", FALSE, {0, -1, 0, -1}, false, start},
        {"relative smaller", FALSE, {0, 0, -10, -2}, true, {0, 0, 9, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(20, 10, 5);
        // Clears any older error, so that the code checked after a refusal must come from this
        // call.
        SetLastError(0);
        // BOOL is an integer type in which any nonzero value means success; comparing with FALSE
        // turns it into a bool that can be matched with accepted.
        EXPECT_EQ(SetConsoleWindowInfo(out, c.absolute, &c.rect) != FALSE, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        SMALL_RECT w = info().srWindow;
        EXPECT_EQ(w.Left, c.after.Left);
        EXPECT_EQ(w.Top, c.after.Top);
        EXPECT_EQ(w.Right, c.after.Right);
        EXPECT_EQ(w.Bottom, c.after.Bottom);
        CloseHandle(out);
        out = INVALID_HANDLE_VALUE;
    }
}

TEST_F(ConsoleBuffer, CursorStaysInTheBuffer) {
    make(20, 10, 5);
    EXPECT_FALSE(SetConsoleCursorPosition(out, COORD{20, 0}));
    EXPECT_FALSE(SetConsoleCursorPosition(out, COORD{0, 10}));
    // Row 9 lies below the window that make set on rows 0 to 4: the limit on the cursor is the
    // buffer, not the window.
    ASSERT_TRUE(SetConsoleCursorPosition(out, COORD{19, 9}));
    EXPECT_EQ(info().dwCursorPosition.X, 19);
    EXPECT_EQ(info().dwCursorPosition.Y, 9);
}

TEST_F(ConsoleBuffer, WriteConsoleWritesAtTheCursorAndWraps) {
    make(6, 4, 4);
    put_rows({"......", "......", "......", "......"});
    DWORD written = 0;
    // The 11 characters count the carriage return and line feed. "ab" stays on row 0, "cdefgh"
    // fills the six columns of row 1 and "i" wraps to row 2, leaving the cursor at (1, 2). This
    // relies on the output mode a new buffer starts with, as the test sets none.
    ASSERT_TRUE(WriteConsoleA(out, "ab\r\ncdefghi", 11, &written, nullptr));
    EXPECT_EQ(written, 11u);
    EXPECT_EQ(row_text(0, 6), "ab....");
    EXPECT_EQ(row_text(1, 6), "cdefgh");
    EXPECT_EQ(row_text(2, 6), "i.....");
    EXPECT_EQ(info().dwCursorPosition.X, 1);
    EXPECT_EQ(info().dwCursorPosition.Y, 2);
    // WriteFile on a console output is the same output.
    ASSERT_TRUE(WriteFile(out, "j\r\n", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(row_text(2, 6), "ij....");
    EXPECT_EQ(info().dwCursorPosition.Y, 3);
    // A line feed on the last row moves the whole buffer up.
    ASSERT_TRUE(WriteConsoleA(out, "k\r\n", 3, &written, nullptr));
    // "k" is written on row 3 and its line feed shifts all rows up by one: the old row 1 is now
    // row 0, "k" is on row 2, and the row that appears at the bottom holds spaces, not the dots
    // put there at the start.
    EXPECT_EQ(row_text(0, 6), "cdefgh");
    EXPECT_EQ(row_text(2, 6), "k.....");
    EXPECT_EQ(row_text(3, 6), "      ");
    EXPECT_EQ(info().dwCursorPosition.Y, 3);
}

INPUT_RECORD key(char ch, WORD vk, BOOL down = TRUE) {
    // Zeroing the record leaves the control key state empty, so no Shift or Ctrl is reported, not
    // even for the Ctrl+Z character.
    INPUT_RECORD r = {};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    r.Event.KeyEvent.uChar.AsciiChar = ch;
    return r;
}

// Key-down and key-up for each character; '\r' is Enter, '\b' Backspace.
std::vector<INPUT_RECORD> typed(const std::string& text) {
    std::vector<INPUT_RECORD> records;
    for (char ch : text) {
        // For letters, digits and the space the virtual-key code equals the upper-case ASCII code,
        // so text should keep to these and the three characters handled by name. The cast to
        // unsigned char is needed because toupper is undefined for other negative values.
        WORD vk = ch == '\r'   ? VK_RETURN
                  : ch == '\b' ? VK_BACK
                  : ch == 0x1A ? 'Z'
                               : static_cast<WORD>(toupper(static_cast<unsigned char>(ch)));
        records.push_back(key(ch, vk, TRUE));
        records.push_back(key(ch, vk, FALSE));
    }
    return records;
}

// The input queue belongs to the console and not to the handle, so records outlive a test that
// leaves them unread. Flushing before and after each test keeps one test's keys out of the next.
class ConsoleInputQueue : public ::testing::Test {
protected:
    HANDLE in = INVALID_HANDLE_VALUE;
    void SetUp() override {
        in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(in, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(FlushConsoleInputBuffer(in));
    }
    void TearDown() override {
        if (in != INVALID_HANDLE_VALUE) {
            FlushConsoleInputBuffer(in);
            CloseHandle(in);
        }
    }
    // Puts records into the queue as if they had come from the keyboard. Tests feed before they
    // read, because a read on an empty queue waits.
    void feed(const std::vector<INPUT_RECORD>& records) {
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputA(in, records.data(), static_cast<DWORD>(records.size()), &written));
        ASSERT_EQ(written, records.size());
    }
    std::string read_line(DWORD size) {
        // size must not exceed these 64 bytes. The string is built from the count returned, so it
        // does not depend on a terminating zero.
        char buffer[64] = {};
        DWORD got = 0;
        EXPECT_TRUE(ReadConsoleA(in, buffer, size, &got, nullptr));
        return std::string(buffer, got);
    }
};

TEST_F(ConsoleInputQueue, RecordsComeOutInOrderAndPeekLeavesThem) {
    INPUT_RECORD focus = {};
    focus.EventType = FOCUS_EVENT;
    focus.Event.FocusEvent.bSetFocus = TRUE;
    feed({key('a', 'A'), focus, key('b', 'B')});
    DWORD count = 0;
    ASSERT_TRUE(GetNumberOfConsoleInputEvents(in, &count));
    EXPECT_EQ(count, 3u);

    INPUT_RECORD got[3] = {};
    DWORD n = 0;
    // The second pass finds the same three records, which shows that the first one removed
    // nothing.
    for (int peek = 0; peek < 2; ++peek) {
        ASSERT_TRUE(PeekConsoleInputA(in, got, 3, &n));
        ASSERT_EQ(n, 3u);
        EXPECT_EQ(got[0].Event.KeyEvent.uChar.AsciiChar, 'a');
        EXPECT_EQ(got[2].Event.KeyEvent.uChar.AsciiChar, 'b');
    }

    const WORD types[3] = {KEY_EVENT, FOCUS_EVENT, KEY_EVENT};
    // The 0 is a placeholder for the focus record, which has no character; the loop skips the
    // comparison for it.
    const char chars[3] = {'a', 0, 'b'};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ReadConsoleInputA(in, got, 1, &n));
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(got[0].EventType, types[i]);
        // Event is a union, so its key member has a meaning just when the type says it is a key.
        if (types[i] == KEY_EVENT) {
            EXPECT_EQ(got[0].Event.KeyEvent.uChar.AsciiChar, chars[i]);
        }
    }

    feed({key('c', 'C')});
    ASSERT_TRUE(FlushConsoleInputBuffer(in));
    ASSERT_TRUE(GetNumberOfConsoleInputEvents(in, &count));
    EXPECT_EQ(count, 0u);
}

TEST_F(ConsoleInputQueue, LineInputEndsWithCrLf) {
    struct Case {
        const char* name;
        std::string keys;
        std::string line;
    };
    // Each line read ends in "\\r\\n" though Enter sends '\\r' alone. Backspace takes back the
    // last character, so a, b, Backspace, c gives "ac", and on an empty line it does nothing.
    // Ctrl+Z arrives as an ordinary character at this level, not as an end of file.
    const Case cases[] = {
        {"letters", "abc\r", "abc\r\n"},
        {"Enter alone", "\r", "\r\n"},
        {"backspace edits", "ab\bc\r", "ac\r\n"},
        {"backspace on an empty line", "\bx\r", "x\r\n"},
        {"Ctrl+Z", std::string("\x1a\r"), std::string("\x1a\r\n")},
    };
    // Echo works only together with line input, so both flags are set.
    ASSERT_TRUE(SetConsoleMode(in, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed(typed(c.keys));
        EXPECT_EQ(read_line(64), c.line);
    }
}

TEST_F(ConsoleInputQueue, ALongLineComesInPieces) {
    // The mode belongs to the console's input and not to this handle, so the test sets what it
    // needs and does not count on what another test set.
    ASSERT_TRUE(SetConsoleMode(in, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT));
    feed(typed("abcdef\rgh\r"));
    EXPECT_EQ(read_line(4), "abcd");
    // What did not fit into the first read is kept for the next. "abcdef" with its line end is 8
    // characters, so two reads of 4 empty it, and the third read starts on the following line.
    EXPECT_EQ(read_line(4), "ef\r\n");
    EXPECT_EQ(read_line(64), "gh\r\n");
}

// Every console call on a file or a pipe fails with ERROR_INVALID_HANDLE.
TEST(NotAConsole, ConsoleCallsFailOnPipesAndFiles) {
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    char path[] = "platform_console_test.tmp";
    // A share mode of 0 keeps anyone else from opening the file while this handle lives, and
    // CREATE_ALWAYS replaces one left over from an earlier run.
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    struct Call {
        const char* name;
        BOOL (*call)(HANDLE);
    };
    // Lambdas without captures convert to plain function pointers, so calls with different
    // parameters fit one table. Each passes usable arguments, which leaves the handle as the
    // reason for the failure.
    static const Call calls[] = {
        {"GetConsoleMode",
         [](HANDLE h) {
             DWORD m;
             return GetConsoleMode(h, &m);
         }},
        {"SetConsoleMode", [](HANDLE h) { return SetConsoleMode(h, ENABLE_PROCESSED_INPUT); }},
        {"GetConsoleScreenBufferInfo",
         [](HANDLE h) {
             CONSOLE_SCREEN_BUFFER_INFO i;
             return GetConsoleScreenBufferInfo(h, &i);
         }},
        {"SetConsoleCursorPosition",
         [](HANDLE h) {
             return SetConsoleCursorPosition(h, COORD{0, 0});
         }},
        {"WriteConsoleOutputA",
         [](HANDLE h) {
             CHAR_INFO c = {};
             SMALL_RECT r = {0, 0, 0, 0};
             return WriteConsoleOutputA(h, &c, COORD{1, 1}, COORD{0, 0}, &r);
         }},
        {"FillConsoleOutputCharacterA",
         [](HANDLE h) {
             DWORD n;
             return FillConsoleOutputCharacterA(h, ' ', 1, COORD{0, 0}, &n);
         }},
        {"PeekConsoleInputA",
         [](HANDLE h) {
             INPUT_RECORD r;
             DWORD n;
             return PeekConsoleInputA(h, &r, 1, &n);
         }},
        {"ReadConsoleInputA",
         [](HANDLE h) {
             INPUT_RECORD r;
             DWORD n;
             return ReadConsoleInputA(h, &r, 1, &n);
         }},
        {"WriteConsoleA",
         [](HANDLE h) {
             DWORD n;
             return WriteConsoleA(h, "x", 1, &n, nullptr);
         }},
        {"ReadConsoleA",
         [](HANDLE h) {
             char b[4];
             DWORD n;
             return ReadConsoleA(h, b, 4, &n, nullptr);
         }},
    };
    const HANDLE handles[] = {read_end, write_end, file};
    for (HANDLE h : handles) {
        for (const Call& c : calls) {
            SCOPED_TRACE(c.name);
            SetLastError(0);
            EXPECT_FALSE(c.call(h));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        }
    }
    // And the file is still an ordinary file.
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "ok", 2, &written, nullptr));
    EXPECT_EQ(written, 2u);
    // The file must be closed before remove: Windows does not delete it by name while a handle
    // that shares nothing is open.
    CloseHandle(file);
    CloseHandle(read_end);
    CloseHandle(write_end);
    remove(path);
}

// The control handlers run on a thread of their own, the most recently
// registered first, each until one takes the event: handler 0 takes it, the
// others pass it on. The event is Ctrl+C (wine's console takes no generated
// Ctrl+Break).
std::atomic<int> handler_calls[3];
// Atomic because the handlers run on another thread while the test polls this count.
std::atomic<int> calls_made{0};

// The increment gives each call a slot of its own, and calls past the third are counted but not
// stored. Returning TRUE for handler 0 ends the chain before the system's default handler, which
// would end the process.
BOOL record_call(int handler) {
    int at = calls_made++;
    if (at < 3) handler_calls[at] = handler;
    return handler == 0;
}
// A control handler receives the event type and no user data, so each number needs a function of
// its own.
BOOL WINAPI handler_0(DWORD) { return record_call(0); }
BOOL WINAPI handler_1(DWORD) { return record_call(1); }
BOOL WINAPI handler_2(DWORD) { return record_call(2); }

TEST(ControlHandlers, TheLastRegisteredRunsFirst) {
    struct Case {
        const char* name;
        std::vector<PHANDLER_ROUTINE> registered;  // in this order
        PHANDLER_ROUTINE removed;                  // afterwards, or null
        std::vector<int> called;
    };
    // Handlers 1 and 2 return FALSE and the event moves on to the one registered before.
    // Registered last, handler 0 runs first and takes the event, so the other two are not called
    // and the list is just {0}.
    const Case cases[] = {
        {"three", {handler_0, handler_1, handler_2}, nullptr, {2, 1, 0}},
        {"the middle one removed", {handler_0, handler_1, handler_2}, handler_1, {2, 0}},
        {"the one that takes it last", {handler_1, handler_2, handler_0}, nullptr, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls_made = 0;
        for (PHANDLER_ROUTINE handler : c.registered) ASSERT_TRUE(SetConsoleCtrlHandler(handler, TRUE));
        if (c.removed) {
            ASSERT_TRUE(SetConsoleCtrlHandler(c.removed, FALSE));
        }
        // Group 0 sends the event to all processes that share this console, not to the test alone.
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
        // The event comes on another thread: wait until handler 0 has taken
        // it (a guard against a lost event, not a timing check).
        for (int waited = 0; waited < 20000; ++waited) {
            int made = calls_made;
            if (made > 0 && made <= 3 && handler_calls[made - 1] == 0) break;
            // With 20000 sleeps the wait ends after some 20 seconds or more. An event that never
            // came then shows as an empty list in the comparison below, not as a hang.
            Sleep(1);
        }
        std::vector<int> called;
        for (int i = 0; i < calls_made && i < 3; ++i) called.push_back(handler_calls[i]);
        EXPECT_EQ(called, c.called);
        // Registrations last for the whole process, so each case takes its own away before the
        // next. The one removed earlier is skipped, since removing it again would fail.
        for (PHANDLER_ROUTINE handler : c.registered) {
            if (handler != c.removed) {
                EXPECT_TRUE(SetConsoleCtrlHandler(handler, FALSE));
            }
        }
    }
}

TEST(MapVirtualKey, CharactersOfAUsLayout) {
    struct Case {
        UINT vk;
        // 0 means that the key produces no character, as with the arrows, Shift or F1.
        UINT ch;
    };
    // clang-format off
    const Case cases[] = {
        {'A', 'A'},       {'Z', 'Z'},          {'0', '0'},        {'9', '9'},        {VK_SPACE, ' '},
        {VK_RETURN, 0x0D}, {VK_ESCAPE, 0x1B},  {VK_TAB, 0x09},    {VK_BACK, 0x08},   {0xBA, ';'},
        {0xBD, '-'},      {0xC0, '`'},         {0xDC, '\\'},      {0xDE, '\''},      {VK_MULTIPLY, '*'},
        {VK_ADD, '+'},    {VK_SUBTRACT, '-'},  {VK_DIVIDE, '/'},  {VK_F1, 0},        {VK_LEFT, 0},
        {VK_SHIFT, 0},    {VK_CONTROL, 0},     {VK_HOME, 0},      {VK_CAPITAL, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The mask drops the top bit, which the function sets to mark a dead key, and keeps the
        // character itself.
        EXPECT_EQ(MapVirtualKeyA(c.vk, MAPVK_VK_TO_CHAR) & 0xFFFF, c.ch) << "vk " << c.vk;
    }
}

}  // namespace

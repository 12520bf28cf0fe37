// The console run-time against a console: a screen buffer and a console
// input that each test sets up, on the memory console natively and on a
// real console under Windows.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "console_runtime/runtime_internal.h"
#include "console_runtime/runtime_test_support.h"

namespace {

// --- number texts -------------------------------------------------------------

std::string real_text(double value) {
    // The result is built from the returned pointer and length, so it relies neither on the text
    // starting at area[0] nor on a zero byte. The copy is made before area goes out of scope.
    char area[real_text_area];
    const char* text = nullptr;
    int32_t length = format_real(value, area, &text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string("<none>");
}

struct RealCase {
    double value;
    const char* text;
};

TEST(FormatReal, PlatformTextWithBlankUnlessNegative) {
    // The volatile zero keeps the division at run time, so the compiler does not see a constant
    // division by zero. Subtracting infinity from itself then gives a NaN, and its negation flips
    // the sign bit, which must not appear in the text.
    const double infinity = 1.0 / [] {
        volatile double zero = 0.0;
        return zero;
    }();
    const RealCase cases[] = {
        {0.25, " 0.25"},
        {12.5, " 12.5"},
        {1e-05, " 1e-005"},
        {0.00015, " 0.00015"},
        {123456789012345678.0, " 1.234567890123457e+017"},
        {1.0 / 3.0, " 0.3333333333333333"},
        {0.0, " 0"},
        {-0.5, "-0.5"},
        {1234567890123456.0, " 1234567890123456"},
        {2.5e-308, " 2.5e-308"},
        {-1.7976931348623157e308, "-1.797693134862316e+308"},  // the longest text: 23
        {infinity, " inf"},
        {-infinity, "-inf"},
        {infinity - infinity, " nan"},
        {-(infinity - infinity), " nan"},
    };
    for (const RealCase& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.value;
}

// --- a console each test chooses ----------------------------------------------

struct Geometry {
    // Initialisers follow this order: {20, 10, 0, 4, 0x1E, 3, 1} is 20 columns by 10 rows, rows 0
    // to 4 visible, attribute 0x1E, cursor at column 3 of row 1.
    int16_t width, height;              // the buffer
    int16_t window_top, window_bottom;  // visible rows, all columns
    uint16_t attribute;
    int16_t cursor_x, cursor_y;
};

// Swaps the process's standard handles for ones the test owns and puts the old ones back
// afterwards. SetUp supplies just the input; a test that needs a screen calls make_screen before
// it writes.
class ConsoleTest : public testing::Test {
protected:
    HANDLE output = nullptr;
    HANDLE input = nullptr;
    HANDLE saved_output = nullptr;
    HANDLE saved_input = nullptr;

    void SetUp() override {
        saved_output = GetStdHandle(STD_OUTPUT_HANDLE);
        saved_input = GetStdHandle(STD_INPUT_HANDLE);
        input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(input, INVALID_HANDLE_VALUE);
        // Events left over from an earlier test or from real typing would otherwise count as keys
        // here.
        FlushConsoleInputBuffer(input);
        SetStdHandle(STD_INPUT_HANDLE, input);
        // Comes after the input is installed, so the run-time starts this test without state from
        // the previous one.
        runtime_reset_for_tests();
    }

    void TearDown() override {
        // The saved handles go back before the test's own are closed, so the standard handles do
        // not end up naming closed ones.
        SetStdHandle(STD_OUTPUT_HANDLE, saved_output);
        SetStdHandle(STD_INPUT_HANDLE, saved_input);
        if (output != nullptr) CloseHandle(output);
        // TearDown also runs when SetUp stopped at a failed assertion, so input may still be null
        // or invalid here.
        if (input != nullptr && input != INVALID_HANDLE_VALUE) CloseHandle(input);
        runtime_reset_for_tests();
    }

    // A new screen buffer of geometry g, blank, installed as standard output.
    void make_screen(const Geometry& g) {
        output = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           CONSOLE_TEXTMODE_BUFFER, nullptr);
        ASSERT_NE(output, INVALID_HANDLE_VALUE);
        // A new buffer's window may be larger than the size wanted, and a buffer cannot shrink
        // below its window. So the window goes down to two by two cells first, then the buffer
        // gets its size, then the real window is set.
        SMALL_RECT tiny = {0, 0, 1, 1};
        ASSERT_TRUE(SetConsoleWindowInfo(output, TRUE, &tiny));
        ASSERT_TRUE(SetConsoleScreenBufferSize(output, COORD{g.width, g.height}));
        // Edges are inclusive, so a width of 20 gives the right edge 19. The subtraction yields an
        // int, hence the cast.
        SMALL_RECT window = {0, g.window_top, static_cast<SHORT>(g.width - 1), g.window_bottom};
        ASSERT_TRUE(SetConsoleWindowInfo(output, TRUE, &window));
        ASSERT_TRUE(SetConsoleTextAttribute(output, g.attribute));
        DWORD done;
        // Attributes and characters are filled separately, each over all width * height cells: a
        // 20 by 10 buffer takes 200 of each. A row read before anything is printed is therefore
        // blank in a known attribute.
        FillConsoleOutputAttribute(output, g.attribute, static_cast<DWORD>(g.width * g.height), COORD{0, 0}, &done);
        FillConsoleOutputCharacterA(output, ' ', static_cast<DWORD>(g.width * g.height), COORD{0, 0}, &done);
        ASSERT_TRUE(SetConsoleCursorPosition(output, COORD{g.cursor_x, g.cursor_y}));
        SetStdHandle(STD_OUTPUT_HANDLE, output);
    }

    HANDLE reader = nullptr;  // a readable handle when output is not
    HANDLE readable() const { return reader != nullptr ? reader : output; }

    // Stores cells directly, without going through the run-time, so the cursor stays where it was.
    // The text must have at least one character, since the region's right edge is length - 1; it
    // starts at column 0 and leaves cells beyond its end unchanged.
    void put_row(int16_t row, const char* text) {
        CONSOLE_SCREEN_BUFFER_INFO now = info();
        std::vector<CHAR_INFO> line(strlen(text));
        for (size_t i = 0; i < line.size(); ++i) {
            line[i].Char.AsciiChar = text[i];
            line[i].Attributes = now.wAttributes;
        }
        SHORT length = static_cast<SHORT>(line.size());
        SMALL_RECT region = {0, row, static_cast<SHORT>(length - 1), row};
        WriteConsoleOutputA(readable(), line.data(), COORD{length, 1}, COORD{0, 0}, &region);
    }

    // Reads the full buffer width, not the window's, so the result has one element per column and
    // can be indexed by column.
    std::vector<CHAR_INFO> cells(int16_t row) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(readable(), &info);
        std::vector<CHAR_INFO> line(static_cast<size_t>(info.dwSize.X));
        SMALL_RECT region = {0, row, static_cast<SHORT>(info.dwSize.X - 1), row};
        ReadConsoleOutputA(readable(), line.data(), COORD{info.dwSize.X, 1}, COORD{0, 0}, &region);
        return line;
    }

    // The row's characters with trailing blanks removed.
    std::string row_text(int16_t row) {
        std::string text;
        for (const CHAR_INFO& cell : cells(row)) text += cell.Char.AsciiChar;
        // For a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
        // string is erased and the row compares equal to "".
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    CONSOLE_SCREEN_BUFFER_INFO info() {
        CONSOLE_SCREEN_BUFFER_INFO result;
        EXPECT_TRUE(GetConsoleScreenBufferInfo(readable(), &result));
        return result;
    }

    // The length excludes the zero byte, so the run-time receives the characters alone.
    void write(const char* text) { screen_write(text, static_cast<int32_t>(strlen(text))); }
};

void expect_cursor(const CONSOLE_SCREEN_BUFFER_INFO& info, int x, int y) {
    EXPECT_EQ(info.dwCursorPosition.X, x);
    EXPECT_EQ(info.dwCursorPosition.Y, y);
}

// Starting at column 3 of row 1, "ab" fills columns 3 and 4. The line end leads to column 0 of row
// 2, where "cd" leaves the cursor at column 2.
TEST_F(ConsoleTest, TextGoesIntoCellsAtTheCursorInTheCurrentAttribute) {
    make_screen({20, 10, 0, 4, 0x1E, 3, 1});
    write("ab\r\ncd");
    EXPECT_EQ(row_text(1), "   ab");
    EXPECT_EQ(row_text(2), "cd");
    EXPECT_EQ(cells(1)[3].Attributes, 0x1E);
    EXPECT_EQ(cells(2)[1].Attributes, 0x1E);
    expect_cursor(info(), 2, 2);
}

TEST_F(ConsoleTest, PrintersWriteTheirLines) {
    make_screen({30, 10, 0, 4, 7, 0, 0});
    print_real_line(0.25);
    print_unsigned_line(4294967295u);
    print_real_line(-0.5);
    EXPECT_EQ(row_text(0), " 0.25");
    EXPECT_EQ(row_text(1), "4294967295");
    EXPECT_EQ(row_text(2), "-0.5");
    expect_cursor(info(), 0, 3);
}

// After "abc\rX" the row reads "Xbc" with the cursor at column 1, so the second write replaces
// "bc" with "12". The bare line feed must also return to column 0; keeping the column would put
// "34" at column 3.
TEST_F(ConsoleTest, CarriageReturnOverwritesAndLineFeedStartsTheNextRowAtTheLeft) {
    make_screen({20, 10, 0, 4, 7, 0, 0});
    write("abc\rX");
    write("12\n34");
    EXPECT_EQ(row_text(0), "X12");
    EXPECT_EQ(row_text(1), "34");
    expect_cursor(info(), 2, 1);
}

// From column 4 of a 10-column row, the 25 characters split into 6, 10 and 9, which leaves the
// cursor at column 9 of row 2.
TEST_F(ConsoleTest, LongTextWrapsAtTheRightEdge) {
    make_screen({10, 10, 0, 4, 7, 4, 0});
    write("0123456789abcdefghijKLMNO");
    EXPECT_EQ(row_text(0), "    012345");
    EXPECT_EQ(row_text(1), "6789abcdef");
    EXPECT_EQ(row_text(2), "ghijKLMNO");
    expect_cursor(info(), 9, 2);
}

// Five characters from column 5 end exactly in the last column. The cursor is then reported at
// column 9, on the cell just written, so the run-time has to remember that the row is full;
// otherwise the next character would overwrite the "5".
TEST_F(ConsoleTest, FillingTheLastCellOfTheBottomRowDefersTheLineAdvance) {
    make_screen({10, 10, 0, 4, 7, 5, 4});
    write("12345");
    CONSOLE_SCREEN_BUFFER_INFO after = info();
    expect_cursor(after, 9, 4);
    EXPECT_EQ(after.srWindow.Top, 0);
    EXPECT_EQ(row_text(4), "     12345");

    // The postponed advance happens now: the character lands on row 5 and the window slides down
    // one row to show it.
    write("Z");
    after = info();
    EXPECT_EQ(row_text(5), "Z");
    EXPECT_EQ(row_text(4), "     12345");
    expect_cursor(after, 1, 5);
    EXPECT_EQ(after.srWindow.Top, 1);
    EXPECT_EQ(after.srWindow.Bottom, 5);
}

// The buffer has 8 rows and the window shows 0 to 4, so there is room below: moving to row 5
// shifts the window to 1 to 5 and scrolls no text.
TEST_F(ConsoleTest, LineEndOnTheBottomRowMovesTheWindowOverRowsBelow) {
    make_screen({10, 8, 0, 4, 7, 0, 4});
    put_row(0, "top");
    print_unsigned_line(7);
    CONSOLE_SCREEN_BUFFER_INFO after = info();
    EXPECT_EQ(after.srWindow.Top, 1);
    EXPECT_EQ(after.srWindow.Bottom, 5);
    EXPECT_EQ(row_text(0), "top");  // the buffer did not move
    EXPECT_EQ(row_text(4), "7");
    expect_cursor(after, 0, 5);
}

// At the buffer's end the whole buffer moves up and the new rows are blank
// in the current attribute.
struct ScrollCase {
    const char* text;
    // Expected text of each row from the top; "" stands for a blank row.
    const char* rows[5];
};

TEST_F(ConsoleTest, LineFeedsAtTheBufferEndScrollTheBuffer) {
    // In the second case "x" replaces the "r" of "r4" before two scrolls carry it up to row 2. The
    // last case has six line feeds for five rows, so the scroll distance exceeds the buffer height
    // and nothing may survive.
    const ScrollCase cases[] = {
        {"\n", {"r1", "r2", "r3", "r4", ""}},
        {"x\n\n", {"r2", "r3", "x4", "", ""}},
        {"\n\n\n\n", {"r4", "", "", "", ""}},
        {"\n\n\n\n\n\n", {"", "", "", "", ""}},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "text of " << strlen(c.text) << " bytes");
        runtime_reset_for_tests();
        // make_screen overwrites output, so the previous case's buffer is closed here; TearDown
        // closes just the last one.
        if (output != nullptr) CloseHandle(output);
        make_screen({6, 5, 0, 4, 0x2F, 0, 4});
        for (int16_t r = 0; r < 5; ++r) put_row(r, ("r" + std::to_string(r)).c_str());
        write(c.text);
        for (int16_t r = 0; r < 5; ++r) EXPECT_EQ(row_text(r), c.rows[r]) << "row " << r;
        EXPECT_EQ(cells(4)[0].Attributes, 0x2F);
        CONSOLE_SCREEN_BUFFER_INFO after = info();
        expect_cursor(after, 0, 4);
        EXPECT_EQ(after.srWindow.Top, 0);
    }
}

// The text region comes from the first write and does not follow the window. With rows 2 and 3 as
// the region, a line feed on row 3 drops "r2", moves "r3" up and blanks row 3, while "r4" and
// below stay although they are now visible too.
TEST_F(ConsoleTest, AfterTheWindowGrewOnlyTheFirstWindowsRowsScroll) {
    make_screen({8, 10, 2, 3, 7, 0, 2});
    print_unsigned_line(1);  // fixes the text window at two rows, 2 and 3
    SMALL_RECT taller = {0, 2, 7, 7};
    ASSERT_TRUE(SetConsoleWindowInfo(output, TRUE, &taller));
    write("v");  // the next write sees the new window
    for (int16_t r = 0; r < 10; ++r) put_row(r, ("r" + std::to_string(r)).c_str());
    // Writing "v" moved the cursor off column 0 and the labels did not move it back, so it is
    // placed by hand on the region's last row, where a line feed has to scroll.
    SetConsoleCursorPosition(output, COORD{0, 3});

    write("\n");
    const char* expected[10] = {"r0", "r1", "r3", "", "r4", "r5", "r6", "r7", "r8", "r9"};
    for (int16_t r = 0; r < 10; ++r) EXPECT_EQ(row_text(r), expected[r]) << "row " << r;
    CONSOLE_SCREEN_BUFFER_INFO after = info();
    EXPECT_EQ(after.srWindow.Top, 2);  // the visible window stays put
    EXPECT_EQ(after.srWindow.Bottom, 7);
    expect_cursor(after, 0, 3);
}

TEST_F(ConsoleTest, UnreadableAttributeWritesAttributeSeven) {
    // Two handles to the active screen buffer: one that may write but not
    // read, which the run-time gets, and one for the test to look with.
    HANDLE writer = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    reader = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (writer == INVALID_HANDLE_VALUE || reader == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "no active screen buffer to open";
    }
    CONSOLE_SCREEN_BUFFER_INFO probe;
    // The test needs a handle whose geometry query fails. Where the query succeeds the fallback
    // cannot be reached, so the test is skipped.
    if (GetConsoleScreenBufferInfo(writer, &probe)) {
        CloseHandle(writer);
        GTEST_SKIP() << "this console reads the geometry through a write-only handle";
    }
    CONSOLE_SCREEN_BUFFER_INFO before = info();
    ASSERT_TRUE(SetConsoleTextAttribute(reader, 0x4E));
    SHORT top = before.srWindow.Top;
    DWORD done;
    // Three cells get 0x4E although two characters follow: the third shows that the write changes
    // no attribute beyond its own text.
    FillConsoleOutputAttribute(reader, 0x4E, 3, COORD{0, top}, &done);
    SetStdHandle(STD_OUTPUT_HANDLE, writer);
    // The run-time cannot read the window through this handle, so the region is handed to it,
    // built from what the readable handle reported.
    runtime_set_region_for_tests(TextRegion{0, top, static_cast<int16_t>(before.dwSize.X - 1), before.srWindow.Bottom});
    write("ab");
    // Without the cursor the text starts at the window's top left.
    std::vector<CHAR_INFO> row = cells(top);
    // The cells have already been copied into row, so the attribute can be restored and the
    // handles closed before the checks.
    SetConsoleTextAttribute(reader, before.wAttributes);
    CloseHandle(writer);
    CloseHandle(reader);
    // Back to null, so readable() returns output again and not a closed handle.
    reader = nullptr;
    EXPECT_EQ(row[0].Char.AsciiChar, 'a');
    EXPECT_EQ(row[1].Char.AsciiChar, 'b');
    EXPECT_EQ(row[0].Attributes, 7);
    EXPECT_EQ(row[1].Attributes, 7);
    EXPECT_EQ(row[2].Attributes, 0x4E);
}

// --- redirected output ----------------------------------------------------------

class RedirectedTest : public ConsoleTest {
protected:
    // written() closes write_end and TearDown closes read_end, so a test should call written()
    // once, after its last output.
    HANDLE read_end = nullptr, write_end = nullptr;

    void SetUp() override {
        // The base must run first: it saves the real standard output, which the pipe's end then
        // replaces.
        ConsoleTest::SetUp();
        ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
        SetStdHandle(STD_OUTPUT_HANDLE, write_end);
    }
    void TearDown() override {
        CloseHandle(read_end);
        ConsoleTest::TearDown();
    }
    // Everything written so far, once the writing end is closed.
    std::string written() {
        // Closing comes before reading because ReadFile on an empty pipe waits while a writer is
        // still open, and the loop would not end.
        CloseHandle(write_end);
        std::string bytes;
        char chunk[256];
        DWORD got = 0;
        // Stops on a failed read or on zero bytes, so either way of signalling the end of the pipe
        // works. Each pass appends just the bytes received, not the whole chunk.
        while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            bytes.append(chunk, got);
        }
        return bytes;
    }
};

// The printers end their lines with "\r\n", while the bare "\n" given to screen_write stays a
// single byte. Nothing is read until all output is written, so the roughly 130 bytes have to fit
// in the pipe.
TEST_F(RedirectedTest, LinesArriveAsTheirBytesAndNothingElse) {
    const double infinity = 1.0 / [] {
        volatile double zero = 0.0;
        return zero;
    }();
    const double values[] = {0.25, 12.5, 1e-05,    0.00015,   123456789012345678.0, 1.0 / 3.0,
                             0.0,  -0.5, infinity, -infinity, infinity - infinity};
    for (double value : values) print_real_line(value);
    print_unsigned_line(0);
    print_unsigned_line(4294967295u);
    print_unsigned_line(16);
    screen_write("\n\ta\rb", 5);  // control characters pass unchanged
    EXPECT_EQ(written(),
              " 0.25\r\n 12.5\r\n 1e-005\r\n 0.00015\r\n 1.234567890123457e+017\r\n"
              " 0.3333333333333333\r\n 0\r\n-0.5\r\n inf\r\n-inf\r\n nan\r\n"
              "0\r\n4294967295\r\n16\r\n\n\ta\rb");
}

// --- the key rule -------------------------------------------------------------

INPUT_RECORD key(bool down, char character, WORD vk, WORD scan, DWORD state, WORD repeat = 1) {
    INPUT_RECORD record;
    // Clears the whole union, including the byte of uChar beside AsciiChar, so the record has no
    // indeterminate contents.
    memset(&record, 0, sizeof record);
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = repeat;
    record.Event.KeyEvent.wVirtualKeyCode = vk;
    record.Event.KeyEvent.wVirtualScanCode = scan;
    record.Event.KeyEvent.uChar.AsciiChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

INPUT_RECORD down(char c, WORD vk, WORD scan, DWORD state = 0) { return key(true, c, vk, scan, state); }
INPUT_RECORD up(char c, WORD vk, WORD scan, DWORD state = 0) { return key(false, c, vk, scan, state); }

INPUT_RECORD focus() {
    INPUT_RECORD record;
    memset(&record, 0, sizeof record);
    record.EventType = FOCUS_EVENT;
    record.Event.FocusEvent.bSetFocus = TRUE;
    return record;
}

INPUT_RECORD alt_pad(WORD digit, bool is_down) {
    // Indexed by digit, not by keypad position: digit 6 gives scan code 77 with virtual key 0x66.
    // The keypad's rows run 7 8 9, 4 5 6, 1 2 3, which is why the codes are not ascending.
    static const WORD pad_scan[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
    return key(is_down, 0, static_cast<WORD>(VK_NUMPAD0 + digit), pad_scan[digit], LEFT_ALT_PRESSED | NUMLOCK_ON);
}

// Alt held, the digits of code typed on the keypad, Alt not yet released.
std::vector<INPUT_RECORD> alt_digits(const char* code, DWORD alt_state = LEFT_ALT_PRESSED) {
    std::vector<INPUT_RECORD> records = {down(0, VK_MENU, 56, alt_state | NUMLOCK_ON)};
    for (const char* d = code; *d; ++d) {
        INPUT_RECORD press = alt_pad(static_cast<WORD>(*d - '0'), true);
        INPUT_RECORD release = alt_pad(static_cast<WORD>(*d - '0'), false);
        // Replaces the left Alt state set by alt_pad, so the same digits can be typed under right
        // Alt or Ctrl+Alt. For "65" the result is five records: Alt down, 6 down, 6 up, 5 down, 5
        // up.
        press.Event.KeyEvent.dwControlKeyState = alt_state | NUMLOCK_ON;
        release.Event.KeyEvent.dwControlKeyState = alt_state | NUMLOCK_ON;
        records.push_back(press);
        records.push_back(release);
    }
    return records;
}

// Takes the list by value, so the caller's sequence is unchanged and one more event can be added
// inside an initialiser.
std::vector<INPUT_RECORD> then(std::vector<INPUT_RECORD> records, INPUT_RECORD last) {
    records.push_back(last);
    return records;
}

struct KeyCase {
    const char* what;
    std::vector<INPUT_RECORD> records;
    // Whether one poll over all the records must report a key.
    bool key;
};

class KeyTest : public ConsoleTest {
protected:
    // Queues the records, polls once and returns whether that poll found a key. It does not reset
    // the run-time, so consecutive calls in one test share an Alt code that is still being typed.
    bool poll_after(const std::vector<INPUT_RECORD>& records) {
        DWORD written = 0;
        EXPECT_TRUE(WriteConsoleInputA(input, records.data(), static_cast<DWORD>(records.size()), &written));
        EXPECT_EQ(written, records.size());
        poll_console_input();
        // Starts at 1 so that a failed count call fails the check below instead of passing as
        // zero.
        DWORD left = 1;
        GetNumberOfConsoleInputEvents(input, &left);
        EXPECT_EQ(left, 0u) << "a poll drains every pending event";
        return runtime_take_key_hit_for_tests();
    }
};

TEST_F(KeyTest, WhichEventsEndTheWait) {
    // The record for releasing Alt no longer carries an Alt bit; Num Lock is still on.
    const DWORD alt_up_state = NUMLOCK_ON;
    // Alt codes count when Alt goes up and the number is not zero. The number is kept in 32 bits:
    // 4294967296 becomes 0 and yields nothing, while 99999999999 becomes 1215752191 and yields a
    // key. A key-down without Alt also completes the code, which covers a release that was not
    // seen.
    const KeyCase cases[] = {
        {"letter", {down('a', 'A', 30), up('a', 'A', 30)}, true},
        {"Enter", {down('\r', VK_RETURN, 28)}, true},
        {"Esc", {down(27, VK_ESCAPE, 1)}, true},
        {"space", {down(' ', VK_SPACE, 57)}, true},
        {"character above 127", {down(static_cast<char>(0xE9), 0xDE, 40)}, true},
        {"F1", {down(0, VK_F1, 59)}, true},
        {"Alt+F4", {down(0, VK_MENU, 56, LEFT_ALT_PRESSED), down(0, 0x73, 62, LEFT_ALT_PRESSED)}, true},
        {"cursor up", {down(0, VK_UP, 0x48, ENHANCED_KEY)}, true},
        {"keypad Enter", {down(0, VK_RETURN, 0x1C, ENHANCED_KEY)}, true},
        {"Delete", {down(0, VK_DELETE, 0x53, ENHANCED_KEY)}, true},
        {"keypad 8, Num Lock off", {down(0, VK_UP, 0x48)}, true},
        {"Shift alone", {down(0, VK_SHIFT, 42, SHIFT_PRESSED), up(0, VK_SHIFT, 42)}, false},
        {"Ctrl alone", {down(0, VK_CONTROL, 29, LEFT_CTRL_PRESSED), up(0, VK_CONTROL, 29)}, false},
        {"right Ctrl alone",
         {down(0, VK_CONTROL, 29, RIGHT_CTRL_PRESSED | ENHANCED_KEY), up(0, VK_CONTROL, 29, ENHANCED_KEY)},
         false},
        {"Alt alone", {down(0, VK_MENU, 56, LEFT_ALT_PRESSED), up(0, VK_MENU, 56)}, false},
        {"Caps Lock", {down(0, VK_CAPITAL, 58, CAPSLOCK_ON), up(0, VK_CAPITAL, 58, CAPSLOCK_ON)}, false},
        {"Windows key", {down(0, VK_LWIN, 0x5B, ENHANCED_KEY), up(0, VK_LWIN, 0x5B, ENHANCED_KEY)}, false},
        {"release of the Enter that started us", {up('\r', VK_RETURN, 28)}, false},
        {"repeat count 0", {key(true, 'a', 'A', 30, 0, 0)}, false},
        {"focus and key-ups", {focus(), up('a', 'A', 30), focus()}, false},
        {"Alt, keypad 6 5, before the release", alt_digits("65"), false},
        {"Alt, keypad 6 5, released", then(alt_digits("65"), up(0, VK_MENU, 56, alt_up_state)), true},
        {"right Alt, keypad 6 5, released", then(alt_digits("65", RIGHT_ALT_PRESSED), up(0, VK_MENU, 56, alt_up_state)),
         true},
        {"Alt, keypad 0, released: code 0 composes nothing", then(alt_digits("0"), up(0, VK_MENU, 56, alt_up_state)),
         false},
        {"Ctrl+Alt, keypad 6 5, released",
         then(alt_digits("65", LEFT_ALT_PRESSED | LEFT_CTRL_PRESSED), up(0, VK_MENU, 56, alt_up_state)), false},
        {"Alt, eleven keypad digits, released", then(alt_digits("99999999999"), up(0, VK_MENU, 56, alt_up_state)),
         true},
        {"Alt, keypad 4294967296 (2^32, wraps to 0), released",
         then(alt_digits("4294967296"), up(0, VK_MENU, 56, alt_up_state)), false},
        {"Alt, keypad 6 5, then a key-down without Alt", then(alt_digits("65"), down(0, VK_SHIFT, 42, SHIFT_PRESSED)),
         true},
    };
    for (const KeyCase& c : cases) {
        // Some cases end with Alt digits still pending, and these would combine with the next
        // case's events.
        runtime_reset_for_tests();
        EXPECT_EQ(poll_after(c.records), c.key) << c.what;
    }
}

// The first poll sees the digits but no release, the second nothing but the release, so the number
// typed so far must survive between polls.
TEST_F(KeyTest, AltCodeWaitsAcrossPolls) {
    EXPECT_FALSE(poll_after(alt_digits("65")));
    EXPECT_TRUE(poll_after({up(0, VK_MENU, 56, NUMLOCK_ON)}));
}

TEST_F(KeyTest, KeyAlreadyWaitingEndsTheWaitAtOnce) {
    DWORD written = 0;
    // Two presses are queued; the first is enough to end the wait, yet the second must be consumed
    // too, so it is not taken for an answer later.
    INPUT_RECORD records[] = {down('q', 'Q', 16), up('q', 'Q', 16), down('w', 'W', 17)};
    ASSERT_TRUE(WriteConsoleInputA(input, records, 3, &written));
    wait_for_key();
    // The wait drained the whole buffer, and key_hit is clear again.
    DWORD left = 1;
    GetNumberOfConsoleInputEvents(input, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_FALSE(runtime_take_key_hit_for_tests());
}

TEST_F(KeyTest, FirstUseAddsProcessedInputToTheInputMode) {
    // Every flag the test sets is kept and the processed-input bit is missing, so the mode goes
    // from 14 to 15. This shows that the run-time adds its bit to the mode instead of replacing
    // it.
    ASSERT_TRUE(SetConsoleMode(input, ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_WINDOW_INPUT));
    acquire_std_handles();
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(input, &mode));
    EXPECT_EQ(mode,
              static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT));
}

// F5: a key without a character on every layout.
constexpr WORD vk_f5 = 0x74;

// Rule 3 straight through the scan table: a key without a character and
// without the enhanced flag, from a virtual key that gives no character.
struct ScanCase {
    uint16_t scan;
    uint32_t state;
    bool key;
};

TEST(TranslateKeyEvent, ScanTableColumnChosenByTheModifiers) {
    // The scan table is consulted only for keys that map to no character, so the cases below would
    // prove nothing if this key had one.
    ASSERT_EQ(MapVirtualKeyA(vk_f5, MAPVK_VK_TO_CHAR), 0u);
    const uint32_t shift = SHIFT_PRESSED, ctrl = LEFT_CTRL_PRESSED, alt = LEFT_ALT_PRESSED;
    // Scan code 71 yields a key under Ctrl but not under Alt or Shift, so its combined states
    // reveal the order of precedence: Ctrl with Shift gives true, Alt with Ctrl gives false. For
    // 15 the plain column gives false and the Shift column true.
    const ScanCase cases[] = {
        {0, 0, false},
        {15, 0, false},
        {15, shift, true},
        {2, ctrl, false},
        {3, ctrl, true},
        {2, alt, true},
        {2, RIGHT_ALT_PRESSED, true},
        {30, RIGHT_CTRL_PRESSED, false},
        {43, alt, false},
        {43, 0, false},
        {55, 0, false},
        {57, alt, false},
        {59, shift, true},
        {88, ctrl, true},
        {74, 0, false},
        {76, 0, true},
        {76, shift, false},
        {76, alt, true},
        {71, alt, false},
        {71, ctrl, true},
        {71, shift, false},
        {71, ctrl | shift, true},  // Ctrl before Shift
        {71, alt | ctrl, false},   // Alt before Ctrl
        {15, alt | shift, true},   // Alt before Shift
        {89, 0, false},
        {200, 0, false},
    };
    for (const ScanCase& c : cases) {
        EXPECT_EQ(translate_key_event(0, c.scan, vk_f5, c.state), c.key) << "scan " << c.scan << " state " << c.state;
    }
}

TEST(TranslateKeyEvent, EnhancedKeysYieldOnlyTheTwelve) {
    const uint16_t twelve[] = {0x1C, 0x35, 0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53};
    // Goes through all 256 one-byte scan codes, so a code wrongly accepted is found as well as one
    // wrongly refused.
    for (uint16_t scan = 0; scan < 0x100; ++scan) {
        bool listed = false;
        for (uint16_t code : twelve) listed = listed || code == scan;
        bool yields = translate_key_event(0, scan, vk_f5, ENHANCED_KEY);
        EXPECT_EQ(yields, listed) << "scan " << scan;
    }
    // 0x5B is not among the twelve, yet the key counts because it has a character: that test comes
    // before the enhanced-key rule.
    EXPECT_TRUE(translate_key_event('x', 0x5B, VK_LWIN, ENHANCED_KEY));
}

TEST(TranslateKeyEvent, CharacterAlwaysYieldsAndMappedKeysNeverThroughTheTable) {
    EXPECT_TRUE(translate_key_event('a', 42, VK_SHIFT, SHIFT_PRESSED));
    // Scan code, virtual key and state are all zero here, so the character alone decides.
    EXPECT_TRUE(translate_key_event(0xFF, 0, 0, 0));
    // Alt+A: the Alt column says E, but the virtual key gives a character.
    ASSERT_NE(MapVirtualKeyA('A', MAPVK_VK_TO_CHAR) & 0xFFFF, 0u);
    // Scan code 30 under Alt would yield a key through the table, but the character mapping of 'A'
    // keeps it from being consulted.
    EXPECT_FALSE(translate_key_event(0, 30, 'A', LEFT_ALT_PRESSED));
}

// --- control events -----------------------------------------------------------

struct EventCase {
    DWORD event;
    BOOL handled;
};

TEST(ControlEventHandler, EndingEventsAreKeysAndTheOthersPassOn) {
    // The last case, 3, is none of the defined control events and must be passed on like Ctrl+C.
    const EventCase cases[] = {
        {CTRL_CLOSE_EVENT, TRUE}, {CTRL_LOGOFF_EVENT, TRUE}, {CTRL_SHUTDOWN_EVENT, TRUE},
        {CTRL_C_EVENT, FALSE},    {CTRL_BREAK_EVENT, FALSE}, {3, FALSE},
    };
    for (const EventCase& c : cases) {
        runtime_reset_for_tests();
        EXPECT_EQ(control_event_handler(c.event), c.handled) << "event " << c.event;
        // The return value and the key flag go together: a handled event also ends a wait, and one
        // passed on must leave the flag clear.
        EXPECT_EQ(runtime_take_key_hit_for_tests(), c.handled == TRUE) << "event " << c.event;
    }
}

TEST_F(KeyTest, CloseEventFromAnotherThreadEndsTheWait) {
    std::thread closer([] {
        // Gives the main thread time to enter the wait first, so the event normally arrives while
        // it is blocked.
        Sleep(200);
        control_event_handler(CTRL_CLOSE_EVENT);
    });
    wait_for_key();  // returns only through the handler: the input stays empty
    // Joined before the flag is checked, so the handler has finished and cannot set it afterwards.
    // A std::thread destroyed while still joinable would also terminate the program.
    closer.join();
    // The wait has used up the hit, so a later wait would not end on this event.
    EXPECT_FALSE(runtime_take_key_hit_for_tests());
}

}  // namespace

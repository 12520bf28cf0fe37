// The windowed edition's line services on a console: the line the console
// edits and hands over, and lines written to a screen buffer. Natively a
// memory console, under wine a real one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editions/gui/console.h"

namespace {

// Queues key events in the console's input buffer and checks the lines that gui::input_line leaves
// in the scratch text, then prints lines to a screen buffer and reads its cells back. The fixture
// builds the heaps and scratch text, empties the console input and hands it to gui::console_state
// before each test. Keys are queued before input_line is called, so the call finds them waiting.
// Results are read through scratch_text, a reference into the shared gui::memory_state, whose
// position marks where the line ends.
gui::ScratchText& scratch_text = gui::memory_state.scratch_text;

// A key press and release per character; '\r' is Enter, 0x1A Ctrl+Z.
std::vector<INPUT_RECORD> typed(const std::string& text) {
    std::vector<INPUT_RECORD> records;
    for (char ch : text) {
        INPUT_RECORD record = {};
        record.EventType = KEY_EVENT;
        KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        key.wRepeatCount = 1;
        key.uChar.AsciiChar = ch;
        if (ch == '\r') {
            key.wVirtualKeyCode = VK_RETURN;
        } else if (ch == 0x1A) {
            key.wVirtualKeyCode = 'Z';
            key.dwControlKeyState = LEFT_CTRL_PRESSED;
        } else {
            // Virtual key codes of letters equal their uppercase ASCII codes, so 'a' is sent as
            // key 'A' while AsciiChar keeps the lower case.
            key.wVirtualKeyCode = static_cast<WORD>(toupper(static_cast<unsigned char>(ch)));
        }
        key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyA(key.wVirtualKeyCode, MAPVK_VK_TO_VSC));
        key.bKeyDown = TRUE;
        records.push_back(record);
        // push_back copied the press, so the same record can be turned into the release; each
        // character thus yields two records.
        key.bKeyDown = FALSE;
        records.push_back(record);
    }
    return records;
}

class ConsolePath : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeCriticalSection(&gui::console_state.input_lock); }
    void SetUp() override {
        gui::memory_state.program_heap = HeapCreate(0, 4096, 0);
        gui::scratch_init();
        gui::console_state.pending_input = {};
        in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(in, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(GetConsoleMode(in, &saved_mode));
        // Drops events left over from earlier, which would otherwise be read ahead of the keys a
        // test types.
        ASSERT_TRUE(FlushConsoleInputBuffer(in));
        gui::console_state.input = in;
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the handle may never have
        // been opened.
        if (in != INVALID_HANDLE_VALUE) {
            FlushConsoleInputBuffer(in);
            SetConsoleMode(in, saved_mode);
            CloseHandle(in);
        }
        HeapDestroy(gui::memory_state.program_heap);
        HeapDestroy(gui::memory_state.scratch_heap);
        // Clears the handles of the destroyed heaps, and with them the scratch text that
        // scratch_text refers to.
        gui::memory_state = gui::MemoryState{};
    }
    void type(const std::string& text) {
        std::vector<INPUT_RECORD> records = typed(text);
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputA(in, records.data(), static_cast<DWORD>(records.size()), &written));
        ASSERT_EQ(written, records.size());
    }
    // Returns the text from offset at up to the position, so zero bytes inside a line would show.
    // It uses EXPECT because ASSERT needs a function returning void.
    static std::string line_at(int32_t at) {
        EXPECT_EQ(scratch_text.base[scratch_text.position], 0) << "no zero byte after the line";
        return std::string(scratch_text.base + at, static_cast<size_t>(scratch_text.position - at));
    }
    HANDLE in = INVALID_HANDLE_VALUE;
    DWORD saved_mode = 0;
};

TEST_F(ConsolePath, LinesAsTyped) {
    struct Case {
        const char* what;
        std::string keys;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Enter alone", "\r", {""}},
        {"a word", "abc\r", {"abc"}},
        {"Ctrl+Z alone is the end-of-input text", "\x1a\r", {"\x04"}},
        {"Ctrl+Z among other characters stays", "a\x1a\r", {"a\x1a"}},
        {"two lines typed ahead", "one\rtwo\r", {"one", "two"}},
    };
    for (const Case& c : cases) {
        // Queues the keys for all lines of the case at once; with "one\rtwo\r" the first call must
        // stop at the first Enter and leave "two" for the second.
        type(c.keys);
        for (const std::string& line : c.lines) {
            gui::input_line(3);
            EXPECT_EQ(line_at(3), line) << c.what;
            // Drops the line just checked, so the next one starts at offset 3 again and line_at(3)
            // sees it alone.
            scratch_text.position = 3;
        }
        // The console path leaves what a redirected read held back alone.
        EXPECT_EQ(gui::console_state.pending_input.bytes, nullptr) << c.what;
    }
}

TEST_F(ConsolePath, OneCallReturnsAtMost4096Characters) {
    type(std::string(5000, 'k') + "\r");
    gui::input_line(0);
    EXPECT_EQ(line_at(0), std::string(4096, 'k'));
    // The first call took 4096 of the 5000 characters without reaching Enter; the second must go
    // on from there and return the other 904.
    scratch_text.position = 0;
    gui::input_line(0);
    EXPECT_EQ(line_at(0), std::string(5000 - 4096, 'k'));
}

TEST(ConsoleOutput, LinesGoToTheScreenBuffer) {
    gui::memory_state.program_heap = HeapCreate(0, 4096, 0);
    HANDLE out = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    gui::console_state.output = out;
    gui::print_line("1234");
    // A null text still ends a line, so it leaves row 1 blank and moves "-5" to row 2.
    gui::print_line(nullptr);
    gui::print_line("-5");

    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
    // The cursor waits at the start of the line after the last one written.
    EXPECT_EQ(info.dwCursorPosition.X, 0);
    EXPECT_EQ(info.dwCursorPosition.Y, 3);
    const char* rows[3] = {"1234", "", "-5"};
    for (SHORT y = 0; y < 3; ++y) {
        CHAR_INFO cells[8];
        // The bounds are inclusive, so columns 0 to 7 are the 8 cells of the buffer.
        // ReadConsoleOutputA writes the region actually read back into it, so each row sets up its
        // own.
        SMALL_RECT region = {0, y, 7, y};
        ASSERT_TRUE(ReadConsoleOutputA(out, cells, COORD{8, 1}, COORD{0, 0}, &region));
        std::string row;
        for (const CHAR_INFO& cell : cells) row += cell.Char.AsciiChar;
        // Unwritten cells read as spaces, so the expected text is padded and cut to 8: "-5" is
        // compared as "-5" and six spaces.
        EXPECT_EQ(row, (std::string(rows[y]) + "        ").substr(0, 8)) << "row " << y;
    }
    CloseHandle(out);
    HeapDestroy(gui::memory_state.program_heap);
    gui::memory_state.program_heap = nullptr;
}

}  // namespace

// The windowed edition's line services without a console: number texts,
// lines written to a pipe, and lines read from a redirected input.

#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "editions/gui/console.h"

namespace {

gui::ScratchText& scratch_text = gui::memory_state.scratch_text;

std::string printable(const std::string& bytes) {
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// The text a producer left at offset at: up to the position, with the zero
// byte it must have stored behind it.
std::string text_at(int32_t at) {
    EXPECT_EQ(scratch_text.base[scratch_text.position], 0) << "no zero byte after the text";
    return std::string(scratch_text.base + at, static_cast<size_t>(scratch_text.position - at));
}

struct Pipe {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    void open() { ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 16)); }
    void write(const std::string& bytes) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(write_end, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }
    void close_write() {
        if (write_end) CloseHandle(write_end);
        write_end = nullptr;
    }
    // Everything written, once the write end is closed.
    std::string read_all() {
        std::string all;
        char buffer[256];
        DWORD count = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            all.append(buffer, count);
        }
        return all;
    }
    void close() {
        close_write();
        if (read_end) CloseHandle(read_end);
        read_end = nullptr;
    }
};

class LineServices : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeCriticalSection(&gui::console_state.input_lock); }
    void SetUp() override {
        gui::memory_state.program_heap = HeapCreate(0, 4096, 0);
        gui::scratch_init();
        gui::console_state.pending_input = {};
        ASSERT_NE(gui::memory_state.program_heap, nullptr);
        ASSERT_NE(scratch_text.base, nullptr);
    }
    void TearDown() override {
        pipe.close();
        HeapDestroy(gui::memory_state.program_heap);
        HeapDestroy(gui::memory_state.scratch_heap);
        gui::memory_state = gui::MemoryState{};
        gui::console_state.pending_input = {};
    }
    // Puts an earlier text in use in front of the one under test.
    static void earlier_text(int32_t at) {
        char* p = gui::scratch_reserve(at, 0);
        memset(p, 'E', static_cast<size_t>(at));
    }
    static void expect_earlier_text(int32_t at) {
        for (int32_t i = 0; i < at; ++i) ASSERT_EQ(scratch_text.base[i], 'E') << i;
    }
    Pipe pipe;
};

TEST_F(LineServices, FormatInt64) {
    struct Case {
        int64_t value;
        const char* text;
        int32_t reservation;  // 32 on the 32-bit path, 64 on the other
    };
    const Case cases[] = {
        {0, "0", 32},
        {7, "7", 32},
        {1234, "1234", 32},
        {-5, "-5", 32},
        {-10, "-10", 32},
        {INT32_MAX, "2147483647", 32},
        {INT32_MIN, "-2147483648", 32},
        {int64_t{INT32_MAX} + 1, "2147483648", 64},
        {int64_t{INT32_MIN} - 1, "-2147483649", 64},
        {INT64_MAX, "9223372036854775807", 64},
        {INT64_MIN, "-9223372036854775808", 64},
    };
    for (const Case& c : cases) {
        for (int32_t at : {0, 5}) {
            TearDown();
            SetUp();
            // Grown once, and placed so that 32 bytes fit and 64 do not: the
            // path shows in whether the block grows again.
            gui::scratch_reserve(100, 0);
            const int32_t capacity = scratch_text.capacity;
            const int32_t start = capacity - 4 - 33 - at;
            scratch_text.position = start;
            memset(scratch_text.base + start, 'E', static_cast<size_t>(at));
            scratch_text.position = start + at;

            gui::format_int64(c.value, start + at);
            EXPECT_EQ(text_at(start + at), c.text) << c.value;
            EXPECT_EQ(scratch_text.capacity != capacity, c.reservation == 64) << c.value;
            for (int32_t i = 0; i < at; ++i) ASSERT_EQ(scratch_text.base[start + i], 'E');
        }
    }
}

// The run's line: format_int64 of the elapsed ticks taken as signed 32 bits,
// print_line from the base read afterwards, to output that is not a console.
TEST_F(LineServices, PrintedLines) {
    struct Case {
        uint32_t ticks;
        const char* bytes;
    };
    const Case cases[] = {
        {0, "0\r\n"},
        {1234, "1234\r\n"},
        {0xFFFFFFFBu, "-5\r\n"},
        {0x80000000u, "-2147483648\r\n"},  // 2^31 ms wraps into the sign
    };
    for (const Case& c : cases) {
        pipe.open();
        gui::console_state.output = pipe.write_end;
        const int32_t saved = scratch_text.position;
        gui::format_int64(static_cast<int32_t>(c.ticks), saved);
        gui::print_line(scratch_text.base + saved);
        scratch_text.position = saved;
        pipe.close_write();
        EXPECT_EQ(printable(pipe.read_all()), printable(c.bytes)) << c.ticks;
        pipe.close();
    }

    pipe.open();
    gui::console_state.output = pipe.write_end;
    gui::print_line(nullptr);
    gui::print_line("");
    gui::console_write("ab", 2);
    // Without its block print_line writes nothing.
    HANDLE heap = gui::memory_state.program_heap;
    gui::memory_state.program_heap = nullptr;
    gui::print_line("lost");
    gui::memory_state.program_heap = heap;
    pipe.close_write();
    EXPECT_EQ(pipe.read_all(), "\r\n\r\nab");
}

// A step of a redirected-input case.
struct Step {
    enum Kind { write, close, feed, read, fail } kind;
    std::vector<std::string> bytes;  // write: one chunk; feed: chunks a writer delivers during the read
    std::string line;                // read, feed: the line expected
};

Step write(std::string bytes) { return {Step::write, {std::move(bytes)}, ""}; }
Step close() { return {Step::close, {}, ""}; }
Step read(std::string line) { return {Step::read, {}, std::move(line)}; }
// The chunks arrive one by one while input_line waits, then the input ends.
Step feed(std::vector<std::string> chunks, std::string line) {
    return {Step::feed, std::move(chunks), std::move(line)};
}
// From here on the input fails with an error other than its end.
Step fail() { return {Step::fail, {}, ""}; }

const std::string eot(1, gui::end_of_input);

struct InputCase {
    const char* what;
    std::vector<Step> steps;
};

const std::vector<InputCase>& input_cases() {
    static const std::vector<InputCase> cases = {
        {"two lines in one read", {write("abc\r\ndef\n"), close(), read("abc"), read("def"), read(eot)}},
        {"CR alone and LF alone end lines", {write("a\rb\n"), close(), read("a"), read("b"), read(eot)}},
        {"no line end before the end", {write("abc"), close(), read("abc"), read(eot)}},
        {"CR in one read, LF in the next", {write("abc\r"), read("abc"), write("\n"), close(), read(""), read(eot)}},
        {"a line across reads", {feed({"ab", "c", "\r\nx\n"}, "abc"), read("x"), read(eot)}},
        {"empty lines", {write("\n\r\n\n"), close(), read(""), read(""), read(""), read(eot)}},
        {"end of input before any byte", {close(), read(eot), read(eot)}},
        {"zero bytes are kept, also when held back",
         {write(std::string("a\0b\nc\0\0d\n\0", 10)), close(), read(std::string("a\0b", 3)),
          read(std::string("c\0\0d", 4)), read(std::string("\0", 1)), read(eot)}},
        {"held-back bytes come before new ones",
         {write("one\ntw"), read("one"), write("o\nthree"), close(), read("two"), read("three"), read(eot)}},
        {"a line of exactly 4096 bytes",
         {feed({std::string(4096, 'x'), "\nend\n"}, std::string(4096, 'x')), read("end"), read(eot)}},
        {"a line longer than the reservation",
         {feed({std::string(3000, 'a'), std::string(3000, 'b') + "\nrest"},
               std::string(3000, 'a') + std::string(3000, 'b')),
          read("rest"), read(eot)}},
        {"a line of 20000 bytes in one write",
         {feed({std::string(20000, 'y') + "\r\nz"}, std::string(20000, 'y')), read("z"), read(eot)}},
        {"another read error ends the line without 0x04",
         {write("x\nab"), read("x"), fail(), read("ab"), read(""), read("")}},
    };
    return cases;
}

TEST_F(LineServices, RedirectedInput) {
    for (const InputCase& c : input_cases()) {
        for (int32_t at : {0, 7}) {
            TearDown();
            SetUp();
            pipe.open();
            gui::console_state.input = pipe.read_end;
            earlier_text(at);
            int call = 0;
            for (const Step& step : c.steps) {
                switch (step.kind) {
                case Step::write: pipe.write(step.bytes[0]); break;
                case Step::close: pipe.close_write(); break;
                case Step::fail: gui::console_state.input = INVALID_HANDLE_VALUE; break;
                case Step::read:
                case Step::feed: {
                    std::thread writer;
                    if (step.kind == Step::feed) {
                        writer = std::thread([this, &step] {
                            for (const std::string& chunk : step.bytes) {
                                // Time for the reader to take each chunk in a read of its own.
                                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                pipe.write(chunk);
                            }
                            pipe.close_write();
                        });
                    }
                    ++call;
                    gui::input_line(at);
                    if (writer.joinable()) writer.join();
                    EXPECT_EQ(printable(text_at(at)), printable(step.line))
                        << c.what << ", call " << call << ", at " << at;
                    expect_earlier_text(at);
                    scratch_text.position = at;
                    break;
                }
                }
            }
            pipe.close();
        }
    }
}

// A ScratchText that cannot grow: 16 bytes inside a guarded block, its heap
// gone. Texts are cut to the grant; nothing is written past the block and no
// byte of the input is lost.
class NoGrowth : public LineServices {
protected:
    void SetUp() override {
        LineServices::SetUp();
        saved_scratch = scratch_text;
        saved_heap = gui::memory_state.scratch_heap;
        gui::memory_state.scratch_heap = nullptr;
        guarded.assign(64, static_cast<char>(0xAA));
        scratch_text = {guarded.data(), 0, 16};
    }
    void TearDown() override {
        for (size_t i = 16; i < guarded.size(); ++i) {
            ASSERT_EQ(guarded[i], static_cast<char>(0xAA)) << "written past the block at " << i;
        }
        scratch_text = saved_scratch;
        gui::memory_state.scratch_heap = saved_heap;
        LineServices::TearDown();
    }
    std::vector<char> guarded;
    gui::ScratchText saved_scratch;
    HANDLE saved_heap;
};

TEST_F(NoGrowth, NumberTextIsCut) {
    gui::format_int64(INT64_MIN, 0);
    EXPECT_EQ(text_at(0), "-9223372036");
    scratch_text.position = 0;
    gui::format_int64(-5, 0);
    EXPECT_EQ(text_at(0), "-5");
}

TEST_F(NoGrowth, LongInputComesInPieces) {
    pipe.open();
    gui::console_state.input = pipe.read_end;
    pipe.write("abcdefghijklmnop\nq\r\nrs");
    pipe.close_write();
    for (const char* line : {"abcdefghijk", "lmnop", "q", "rs"}) {
        gui::input_line(0);
        EXPECT_EQ(text_at(0), line);
        scratch_text.position = 0;
    }
    gui::input_line(0);
    EXPECT_EQ(text_at(0), eot);
}

TEST_F(NoGrowth, HeldBackBytesLongerThanTheGrant) {
    // Held back while the block could still grow, returned once it cannot.
    scratch_text = saved_scratch;
    gui::memory_state.scratch_heap = saved_heap;
    pipe.open();
    gui::console_state.input = pipe.read_end;
    pipe.write("x\n0123456789ABCDEFGH\nlast");
    pipe.close_write();
    gui::input_line(0);
    EXPECT_EQ(text_at(0), "x");
    scratch_text = {guarded.data(), 0, 16};
    gui::memory_state.scratch_heap = nullptr;
    for (const char* line : {"0123456789A", "BCDEFGH", "last", "\x04"}) {
        scratch_text.position = 0;
        gui::input_line(0);
        EXPECT_EQ(text_at(0), line);
    }
}

TEST(ConsoleControl, EveryEventGoesOnToTheDefaultHandler) {
    for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        EXPECT_EQ(gui::console_ctrl_handler(event), FALSE) << event;
    }
}

}  // namespace

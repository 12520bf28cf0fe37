// screen_write on a memory console of any geometry: buffer size, window,
// cursor and attribute chosen by the input, then the bytes cut into several
// writes, with the window or the buffer changed between some of them (as a
// user resizing the console does). After every write the cursor and the
// window must lie inside the buffer and the cells must match its size;
// AddressSanitizer watches every cell and row write.

#include <fuzzer/FuzzedDataProvider.h>

#include <stdio.h>
#include <stdlib.h>

#include "console_runtime/runtime_internal.h"
#include "console_runtime/runtime_test_support.h"
#include "platform/posix/console.h"

namespace {

HANDLE screen;

void fail(const char* what, const ScreenBuffer* b) {
    fprintf(stderr, "%s: buffer %dx%d window %d,%d-%d,%d cursor %d,%d cells %zu\n", what, b->size.X, b->size.Y,
            b->window.Left, b->window.Top, b->window.Right, b->window.Bottom, b->cursor.X, b->cursor.Y,
            b->cells.size());
    abort();
}

void check_invariants() {
    const ScreenBuffer* b = screen_buffer_of(screen);
    if (b->size.X < 1 || b->size.Y < 1) fail("empty buffer", b);
    if (b->cells.size() != static_cast<size_t>(b->size.X) * static_cast<size_t>(b->size.Y)) {
        fail("cells do not match the size", b);
    }
    if (b->cursor.X < 0 || b->cursor.Y < 0 || b->cursor.X >= b->size.X || b->cursor.Y >= b->size.Y) {
        fail("cursor outside the buffer", b);
    }
    const SMALL_RECT& w = b->window;
    if (w.Left < 0 || w.Top < 0 || w.Left > w.Right || w.Top > w.Bottom || w.Right >= b->size.X ||
        w.Bottom >= b->size.Y) {
        fail("window outside the buffer", b);
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) fail("geometry unreadable", b);
}

// Rows up to the widest a console has, but few of them: each line feed on
// the last row moves the whole buffer, and small buffers keep runs fast.
COORD pick_size(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        SHORT width = in.ConsumeIntegralInRange<SHORT>(161, 32767);
        return {width, in.ConsumeIntegralInRange<SHORT>(1, static_cast<SHORT>(32767 / width))};
    }
    return {in.ConsumeIntegralInRange<SHORT>(1, 160), in.ConsumeIntegralInRange<SHORT>(1, 60)};
}

SMALL_RECT pick_window(FuzzedDataProvider& in, COORD size) {
    SMALL_RECT w;
    w.Left = in.ConsumeIntegralInRange<SHORT>(0, size.X - 1);
    w.Right = in.ConsumeIntegralInRange<SHORT>(w.Left, size.X - 1);
    w.Top = in.ConsumeIntegralInRange<SHORT>(0, size.Y - 1);
    w.Bottom = in.ConsumeIntegralInRange<SHORT>(w.Top, size.Y - 1);
    return w;
}

void set_geometry(FuzzedDataProvider& in) {
    COORD size = pick_size(in);
    SMALL_RECT tiny = {0, 0, 0, 0};
    SetConsoleWindowInfo(screen, TRUE, &tiny);
    SetConsoleScreenBufferSize(screen, size);
    SMALL_RECT window = pick_window(in, size);
    SetConsoleWindowInfo(screen, TRUE, &window);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (screen == nullptr) {
        screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
        SetStdHandle(STD_OUTPUT_HANDLE, screen);
        SetStdHandle(STD_INPUT_HANDLE,
                     CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    }
    FuzzedDataProvider in(data, size);
    runtime_reset_for_tests();
    set_geometry(in);
    COORD size_now = screen_buffer_of(screen)->size;
    SetConsoleCursorPosition(screen, {in.ConsumeIntegralInRange<SHORT>(0, size_now.X - 1),
                                      in.ConsumeIntegralInRange<SHORT>(0, size_now.Y - 1)});
    SetConsoleTextAttribute(screen, in.ConsumeIntegral<WORD>());
    check_invariants();

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: {  // the user moves or resizes the window
            COORD now = screen_buffer_of(screen)->size;
            SMALL_RECT window = pick_window(in, now);
            SetConsoleWindowInfo(screen, TRUE, &window);
            break;
        }
        case 1:  // the buffer changes size under the text
            set_geometry(in);
            break;
        default: {
            std::string bytes = in.ConsumeRandomLengthString(4096);
            screen_write(bytes.data(), static_cast<int32_t>(bytes.size()));
            break;
        }
        }
        check_invariants();
    }
    return 0;
}

// The terminal back end: a console whose screen buffer is shown on the
// process's terminal with escape sequences and whose input queue is filled
// from the terminal's key bytes. This file makes the console on the
// terminal, its input queue and screen buffer on first use, and reads a
// line for it; the files below it keep the modes, pump the input, present
// and edit the line (terminal_state.h shows the layers).

#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/terminal_state.h"

#include <sys/ioctl.h>
#include <unistd.h>

using namespace terminal_internal;

namespace {

// A console screen buffer is at most 9999 cells in either direction; the
// copy of a huge terminal is limited further to 4 Mi cells (16 MiB).
constexpr int max_side = 9999;
constexpr long max_cells = 4L << 20;

int first_terminal(const int* fds, int count) {
    for (int i = 0; i < count; ++i) {
        if (isatty(fds[i])) return fds[i];
    }
    return -1;
}

COORD terminal_size(Terminal* t) {
    winsize size = {};
    if (ioctl(t->out_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {80, 24};
    long cols = size.ws_col < max_side ? size.ws_col : max_side;
    long rows = size.ws_row < max_side ? size.ws_row : max_side;
    if (cols * rows > max_cells) rows = max_cells / cols;
    return {static_cast<SHORT>(cols), static_cast<SHORT>(rows)};
}

Terminal* make_terminal(int in_fd, int out_fd) {
    Terminal* t = &terminal;
    t->in_fd = in_fd;
    t->out_fd = out_fd;
    if (t->pending == nullptr) t->pending = new std::string();
    find_mode(in_fd >= 0 ? in_fd : out_fd);
    t->made = true;
    if (in_fd >= 0) own_terminal(in_fd);
    return t;
}

Terminal* std_terminal() {
    if (Terminal* t = made_terminal()) return t;
    static const int in_order[3] = {0, 1, 2};
    static const int out_order[3] = {1, 2, 0};
    int in_fd = first_terminal(in_order, 3);
    int out_fd = first_terminal(out_order, 3);
    if (out_fd < 0) return nullptr;
    return make_terminal(in_fd, out_fd);
}

ConsoleInput* terminal_input_of(Terminal* t) {
    if (t->input == nullptr) t->input = new_console_input(found_console_mode(t), true);
    return t->input;
}

ScreenBuffer* terminal_output_of(Terminal* t) {
    if (t->output == nullptr) {
        ScreenBuffer* b = new_screen_buffer(terminal_size(t), default_attribute, true);
        int row = 0, col = 0;
        if (query_cursor(t, &row, &col) && row >= 1 && col >= 1) {
            place_cursor(b, row, col);
            t->cursor_known = true;
        } else {
            // No answer: most likely the prompt's line, at the bottom.
            b->cursor = {0, static_cast<SHORT>(b->size.Y - 1)};
        }
        t->output = b;
    }
    return t->output;
}

}  // namespace

HANDLE terminal_std_handle(int fd) {
    if (!isatty(fd)) return nullptr;
    Terminal* t = std_terminal();
    if (t == nullptr) return nullptr;
    if (fd == 0) return static_cast<HandleObject*>(terminal_input_of(t));
    return static_cast<HandleObject*>(terminal_output_of(t));
}

bool terminal_made() { return made_terminal() != nullptr; }

void terminal_make_on(int fd) { make_terminal(fd, fd); }

ConsoleInput* terminal_console_input() {
    Terminal* t = made_terminal();
    return t ? terminal_input_of(t) : nullptr;
}

ScreenBuffer* terminal_screen_buffer() {
    Terminal* t = made_terminal();
    return t ? terminal_output_of(t) : nullptr;
}

void terminal_update_size(ScreenBuffer* b) {
    COORD size = terminal_size(&terminal);
    if (size.X == b->size.X && size.Y == b->size.Y) return;
    b->window = {0, 0, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(size.Y - 1)};
    screen_resize(b, size);
    b->window = {0, 0, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(size.Y - 1)};
}

bool terminal_read_line(ConsoleInput* in, std::string& line) {
    Terminal* t = &terminal;
    if (t->in_fd < 0 || t->gone) return false;
    change_modes(t, ModeChange::console, in->mode);
    return read_line_echoed(t, (in->mode & ENABLE_ECHO_INPUT) ? terminal_output_of(t) : nullptr, line);
}

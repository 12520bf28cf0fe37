// The terminal back end: a console whose screen buffer is mirrored onto the
// process's terminal with escape sequences and whose input queue is filled
// from the terminal's key bytes. The terminal's own mode is saved at first
// use and put back on every way out (console_control.cpp and atexit).

#include "platform/posix/console.h"
#include "platform/posix/keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

struct Terminal {
    int in_fd;   // key bytes and replies; -1 when the terminal cannot be read
    int out_fd;  // escape sequences and text
    bool shown_known;
    WORD shown_attribute;    // the colours the terminal is set to draw with
    std::string pending;     // key bytes read but not yet decoded
    ConsoleInput* input;
    ScreenBuffer* output;
};

namespace {

constexpr int reply_wait_ms = 150;  // for the cursor-position reply
constexpr int escape_wait_ms = 30;  // for the rest of a key's escape sequence
constexpr WORD default_attribute = 0x07;

Terminal* the_terminal = nullptr;

pthread_mutex_t mode_lock = PTHREAD_MUTEX_INITIALIZER;
bool saved_valid = false;
int saved_fd = -1;
termios saved_mode;
bool current_valid = false;
termios current_mode;
bool colours_changed = false;

void write_all(int fd, const char* data, size_t count) {
    while (count > 0) {
        ssize_t put = write(fd, data, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += put;
        count -= static_cast<size_t>(put);
    }
}

void set_mode(const termios& mode) {
    pthread_mutex_lock(&mode_lock);
    if (saved_valid && (!current_valid || memcmp(&mode, &current_mode, sizeof mode) != 0)) {
        tcsetattr(saved_fd, TCSANOW, &mode);
        current_mode = mode;
        current_valid = true;
    }
    pthread_mutex_unlock(&mode_lock);
}

// The terminal mode for a console input mode: processed input is signals,
// line input and echo are canonical mode and echo. raw: the console is being
// polled, so bytes come one by one without waiting for Enter.
termios mode_for(DWORD console_mode, bool raw) {
    termios mode = saved_mode;
    if (console_mode & ENABLE_PROCESSED_INPUT) {
        mode.c_lflag |= ISIG;
    } else {
        mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    }
    if ((console_mode & ENABLE_LINE_INPUT) && !raw) {
        mode.c_lflag |= ICANON;
        mode.c_iflag |= ICRNL;  // Enter must end the line
        if (console_mode & ENABLE_ECHO_INPUT) {
            mode.c_lflag |= ECHO;
        } else {
            mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        }
    } else {
        mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        mode.c_cc[VMIN] = 0;
        mode.c_cc[VTIME] = 0;
    }
    return mode;
}

int first_terminal(const int* fds, int count) {
    for (int i = 0; i < count; ++i) {
        if (isatty(fds[i])) return fds[i];
    }
    return -1;
}

// Waits up to ms for bytes (-1: no limit); false on time-out or hang-up.
bool wait_readable(int fd, int ms) {
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) {
            if (ms >= 0) return false;
            continue;
        }
        return r > 0 && (p.revents & POLLIN);
    }
}

// Whatever the terminal has for us now, without waiting.
bool read_available(Terminal* t) {
    char bytes[256];
    bool any = false;
    for (;;) {
        pollfd p = {t->in_fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        ssize_t got = read(t->in_fd, bytes, sizeof bytes);
        if (got <= 0) break;
        t->pending.append(bytes, static_cast<size_t>(got));
        any = true;
    }
    return any;
}

// Asks the terminal where its cursor is (ESC [ 6 n, answered ESC [ row ; col R).
// Keys typed meanwhile are kept as input.
bool query_cursor(Terminal* t, int* row, int* col) {
    if (t->in_fd < 0) return false;
    termios before;
    if (tcgetattr(t->in_fd, &before) != 0) return false;
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    tcsetattr(t->in_fd, TCSANOW, &quiet);
    write_all(t->out_fd, "\x1b[6n", 4);
    std::string got;
    bool found = false;
    int waited = 0;
    while (!found && waited < reply_wait_ms) {
        if (!wait_readable(t->in_fd, 10)) {
            waited += 10;
            continue;
        }
        char bytes[64];
        ssize_t n = read(t->in_fd, bytes, sizeof bytes);
        if (n <= 0) break;
        got.append(bytes, static_cast<size_t>(n));
        for (size_t at = got.find("\x1b["); at != std::string::npos; at = got.find("\x1b[", at + 1)) {
            int r = 0, c = 0, used = 0;
            if (sscanf(got.c_str() + at, "\x1b[%d;%dR%n", &r, &c, &used) == 2 && used > 0) {
                *row = r;
                *col = c;
                got.erase(at, static_cast<size_t>(used));
                found = true;
                break;
            }
        }
    }
    tcsetattr(t->in_fd, TCSANOW, &before);
    t->pending += got;
    return found;
}

COORD terminal_size(Terminal* t) {
    winsize size = {};
    if (ioctl(t->out_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        return {static_cast<SHORT>(size.ws_col), static_cast<SHORT>(size.ws_row)};
    }
    return {80, 24};
}

void append_colours(Terminal* t, std::string& out, WORD attribute) {
    if (t->shown_known && t->shown_attribute == attribute) return;
    t->shown_known = true;
    t->shown_attribute = attribute;
    if ((attribute & 0xFF) == default_attribute) {
        out += "\x1b[0m";  // the terminal's own colours
        return;
    }
    colours_changed = true;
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

void append_cursor(ScreenBuffer* b, std::string& out) {
    char move[32];
    snprintf(move, sizeof move, "\x1b[%d;%dH", b->cursor.Y - b->window.Top + 1, b->cursor.X - b->window.Left + 1);
    out += move;
}

Terminal* make_terminal(int in_fd, int out_fd) {
    Terminal* t = new Terminal();
    t->in_fd = in_fd;
    t->out_fd = out_fd;
    t->shown_known = false;
    t->shown_attribute = default_attribute;
    t->input = nullptr;
    t->output = nullptr;
    int mode_fd = in_fd >= 0 ? in_fd : out_fd;
    pthread_mutex_lock(&mode_lock);
    if (!saved_valid && tcgetattr(mode_fd, &saved_mode) == 0) {
        saved_valid = true;
        saved_fd = mode_fd;
        current_mode = saved_mode;
        current_valid = true;
    }
    pthread_mutex_unlock(&mode_lock);
    atexit(terminal_restore);
    control_events_start();
    the_terminal = t;
    return t;
}

Terminal* std_terminal() {
    if (the_terminal) return the_terminal;
    static const int in_order[3] = {0, 1, 2};
    static const int out_order[3] = {1, 2, 0};
    int in_fd = first_terminal(in_order, 3);
    int out_fd = first_terminal(out_order, 3);
    if (out_fd < 0) return nullptr;
    return make_terminal(in_fd, out_fd);
}

DWORD console_mode_of(const termios& mode) {
    DWORD console_mode = 0;
    if (mode.c_lflag & ISIG) console_mode |= ENABLE_PROCESSED_INPUT;
    if (mode.c_lflag & ICANON) {
        console_mode |= ENABLE_LINE_INPUT;
        if (mode.c_lflag & ECHO) console_mode |= ENABLE_ECHO_INPUT;
    }
    return console_mode;
}

ConsoleInput* terminal_input_of(Terminal* t) {
    if (t->input == nullptr) {
        t->input = new_console_input(t, saved_valid ? console_mode_of(saved_mode) : 7);
    }
    return t->input;
}

ScreenBuffer* terminal_output_of(Terminal* t) {
    if (t->output == nullptr) {
        ScreenBuffer* b = new_screen_buffer(t, terminal_size(t), default_attribute);
        int row = 0, col = 0;
        if (query_cursor(t, &row, &col) && row >= 1 && col >= 1) {
            b->cursor.X = static_cast<SHORT>(col - 1 < b->size.X ? col - 1 : b->size.X - 1);
            b->cursor.Y = static_cast<SHORT>(row - 1 < b->size.Y ? row - 1 : b->size.Y - 1);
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

ConsoleInput* terminal_console_input() { return the_terminal ? terminal_input_of(the_terminal) : nullptr; }

ScreenBuffer* terminal_screen_buffer() { return the_terminal ? terminal_output_of(the_terminal) : nullptr; }

BOOL terminal_alloc_console() {
    if (the_terminal || isatty(0) || isatty(1) || isatty(2)) {
        SetLastError(ERROR_ACCESS_DENIED);  // the process has a console already
        return FALSE;
    }
    // A redirected standard handle stays as it is: a run with its output in a
    // file writes that file, and one with input from a pipe reads the pipe.
    // Only missing handles get the terminal; when none is missing the
    // terminal is left untouched.
    bool missing[3];
    const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) missing[i] = GetStdHandle(which[i]) == nullptr;
    if (!missing[0] && !missing[1] && !missing[2]) return TRUE;
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    Terminal* t = make_terminal(fd, fd);
    HANDLE in = static_cast<HandleObject*>(terminal_input_of(t));
    HANDLE out = static_cast<HandleObject*>(terminal_output_of(t));
    if (missing[0]) SetStdHandle(STD_INPUT_HANDLE, in);
    if (missing[1]) SetStdHandle(STD_OUTPUT_HANDLE, out);
    if (missing[2]) SetStdHandle(STD_ERROR_HANDLE, out);
    return TRUE;
}

void terminal_paint(ScreenBuffer* b, SMALL_RECT rect) {
    Terminal* t = b->terminal;
    SMALL_RECT r = rect;
    if (r.Left < b->window.Left) r.Left = b->window.Left;
    if (r.Top < b->window.Top) r.Top = b->window.Top;
    if (r.Right > b->window.Right) r.Right = b->window.Right;
    if (r.Bottom > b->window.Bottom) r.Bottom = b->window.Bottom;
    if (r.Left > r.Right || r.Top > r.Bottom) return;
    std::string out;
    for (int y = r.Top; y <= r.Bottom; ++y) {
        char move[32];
        snprintf(move, sizeof move, "\x1b[%d;%dH", y - b->window.Top + 1, r.Left - b->window.Left + 1);
        out += move;
        for (int x = r.Left; x <= r.Right; ++x) {
            const CHAR_INFO& c = b->cells[static_cast<size_t>(y) * static_cast<size_t>(b->size.X) +
                                          static_cast<size_t>(x)];
            append_colours(t, out, c.Attributes);
            unsigned char ch = static_cast<unsigned char>(c.Char.AsciiChar);
            out += static_cast<char>(ch < 0x20 || ch == 0x7F ? ' ' : ch);
        }
    }
    append_cursor(b, out);
    write_all(t->out_fd, out.data(), out.size());
}

void terminal_scroll_rows(ScreenBuffer* b, int top, int bottom, int count) {
    std::string out;
    append_colours(b->terminal, out, default_attribute);  // new rows in the terminal's colours
    char scroll[64];
    snprintf(scroll, sizeof scroll, "\x1b[%d;%dr\x1b[%dS\x1b[r", top - b->window.Top + 1,
             bottom - b->window.Top + 1, count);
    out += scroll;
    append_cursor(b, out);
    write_all(b->terminal->out_fd, out.data(), out.size());
}

void terminal_show_cursor(ScreenBuffer* b) {
    std::string out;
    append_cursor(b, out);
    write_all(b->terminal->out_fd, out.data(), out.size());
}

void terminal_write_text(ScreenBuffer* b, const char* text, size_t count) {
    std::string out;
    append_colours(b->terminal, out, b->attribute);
    out.append(text, count);
    write_all(b->terminal->out_fd, out.data(), out.size());
    put_console_text(b, text, count, false);
}

void terminal_update_size(ScreenBuffer* b) {
    COORD size = terminal_size(b->terminal);
    if (size.X == b->size.X && size.Y == b->size.Y) return;
    b->window = {0, 0, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(size.Y - 1)};
    resize_screen_buffer(b, size);
    b->window = {0, 0, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(size.Y - 1)};
}

void terminal_apply_mode(ConsoleInput* in) { set_mode(mode_for(in->mode, false)); }

void terminal_pump_input(ConsoleInput* in, bool wait) {
    Terminal* t = in->terminal;
    if (t->in_fd < 0) return;
    set_mode(mode_for(in->mode, true));
    for (;;) {
        read_available(t);
        std::vector<INPUT_RECORD> records;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(t->pending.data());
        size_t used = decode_key_bytes(bytes, t->pending.size(), false, records);
        if (used < t->pending.size()) {
            // An escape sequence so far: its rest follows at once, or it was Esc.
            if (!wait_readable(t->in_fd, escape_wait_ms) || !read_available(t)) {
                bytes = reinterpret_cast<const unsigned char*>(t->pending.data());
                used += decode_key_bytes(bytes + used, t->pending.size() - used, true, records);
            }
        }
        t->pending.erase(0, used);
        in->queue.insert(in->queue.end(), records.begin(), records.end());
        if (!wait || !in->queue.empty()) return;
        if (!wait_readable(t->in_fd, -1)) {
            pollfd p = {t->in_fd, POLLIN, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
        }
    }
}

void terminal_flush_input(ConsoleInput* in) {
    Terminal* t = in->terminal;
    t->pending.clear();
    if (t->in_fd >= 0) tcflush(t->in_fd, TCIFLUSH);
}

bool terminal_read_line(ConsoleInput* in, std::string& line) {
    Terminal* t = in->terminal;
    if (t->in_fd < 0) return false;
    terminal_apply_mode(in);
    bool echo = (in->mode & ENABLE_ECHO_INPUT) != 0;
    // Keys that came in while the cursor position was asked for start the line.
    std::string typed;
    size_t end = t->pending.find_first_of("\r\n");
    if (end != std::string::npos) {
        typed = t->pending.substr(0, end) + "\n";
        t->pending.erase(0, end + 1);
        if (echo) write_all(t->out_fd, typed.data(), typed.size());
    } else {
        typed.swap(t->pending);
        if (echo) write_all(t->out_fd, typed.data(), typed.size());
        char bytes[4096];
        ssize_t got;
        do {
            got = read(t->in_fd, bytes, sizeof bytes);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return false;
        if (got == 0 && typed.empty()) {
            line = "\x1a\r\n";  // end of file on an empty line: what Ctrl+Z and Enter give
            return true;
        }
        typed.append(bytes, static_cast<size_t>(got));
    }
    line = typed;
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        line += "\r\n";
    }
    // The terminal echoed the line; the screen buffer follows.
    ScreenBuffer* out = t->output;
    if (echo && out) put_console_text(out, line.data(), line.size(), false);
    return true;
}

void terminal_restore() {
    pthread_mutex_lock(&mode_lock);
    if (saved_valid) {
        tcsetattr(saved_fd, TCSANOW, &saved_mode);
        current_mode = saved_mode;
        if (colours_changed && the_terminal) write_all(the_terminal->out_fd, "\x1b[0m", 4);
        colours_changed = false;
    }
    pthread_mutex_unlock(&mode_lock);
}

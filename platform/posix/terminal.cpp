// The terminal back end: a console whose screen buffer is shown on the
// process's terminal with escape sequences and whose input queue is filled
// from the terminal's key bytes. The terminal's own mode is saved at first
// use and put back on every way out (console_control.cpp and atexit) and
// while the process is stopped; its colours are put back as well.
//
// Everything the terminal holds is one record: its modes (guarded by
// mode_lock, read without it only from signal handlers) and its descriptors
// and console objects. It reads the screen model and the key decoder and
// calls nothing above it.

#include "platform/posix/terminal.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/line_edit.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

struct Terminal {
    // --- modes, guarded by mode_lock ---
    pthread_mutex_t mode_lock = PTHREAD_MUTEX_INITIALIZER;
    bool found_valid = false;         // found_mode holds the mode as the process found it
    int mode_fd = -1;                 // the descriptor whose mode is noted and set
    termios found_mode = {};          // put back on every way out and while the process is stopped
    bool owned = false;               // the console owns the terminal: it holds mode_for(owned_console_mode)
    DWORD owned_console_mode = 0;     // the console input mode the terminal's mode follows
    bool applied = false;             // the terminal holds applied_mode, which is ours
    termios applied_mode = {};        // the mode last set
    bool final_restore = false;       // put back for good, the process is ending: nothing changes it after
    bool restore_registered = false;  // terminal_restore is an at-exit step
    // The terminal saved its colours (and cursor) before ours. Only done where
    // the cursor's place is known: putting them back moves the cursor there.
    std::atomic<bool> sgr_saved{false};

    // --- the console on it ---
    std::atomic<bool> made{false};     // the descriptors below are set and the console is the terminal's
    int in_fd = -1;                    // key bytes and replies; -1 when the terminal cannot be read
    int out_fd = -1;                   // escape sequences and text
    bool shown_known = false;          // shown_attribute is what the terminal draws with
    WORD shown_attribute = 0;          // the colours the terminal is set to draw with
    std::string* pending = nullptr;    // key bytes read but not yet decoded; made with the console
    int replies_due = 0;               // cursor-position queries not answered yet
    uint64_t held_since_ms = 0;        // when a possible reply's first part began to wait
    bool gone = false;                 // the terminal went away: reads fail or end
    bool cursor_known = false;         // the terminal told where its cursor is
    std::atomic<bool> resumed{false};  // continued after a stop: where is the cursor now?
    ConsoleInput* input = nullptr;     // made on first use
    ScreenBuffer* output = nullptr;    // made on first use
};

constexpr int reply_wait_ms = 500;   // for the cursor-position reply
constexpr int escape_wait_ms = 30;   // for the rest of a key's escape sequence
constexpr int reply_hold_ms = 1000;  // how long a reply's first part may wait for its rest
// A console screen buffer is at most 9999 cells in either direction; the
// copy of a huge terminal is limited further to 4 Mi cells (16 MiB).
constexpr int max_side = 9999;
constexpr long max_cells = 4L << 20;

// The record. Constant-initialized (nothing runs before it is ready, and
// signal handlers and the at-exit step may read it at any time); what it
// holds on the heap is made with the console and lives until process exit.
Terminal terminal;
static_assert((void(Terminal()), true), "the terminal's record needs no code to set it up");

// The console's record once it is made, else null.
Terminal* made_terminal() { return terminal.made ? &terminal : nullptr; }

uint64_t now_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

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

// --- modes ----------------------------------------------------------------------

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The terminal mode while the console owns it. Keys come one by one and
// unechoed: the console reads them when a program asks (a line is edited
// and echoed by terminal_read_line). Processed input is signals. Every key
// arrives as typed: no flow control (Ctrl+S and Ctrl+Q are keys), CR and
// LF unchanged (Enter is a key also under igncr), no literal-next.
termios mode_for(const termios& found, DWORD console_mode) {
    termios mode = found;
    if (console_mode & ENABLE_PROCESSED_INPUT) {
        mode.c_lflag |= ISIG;
    } else {
        mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    }
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IGNCR | ICRNL | INLCR);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    return mode;
}

// Whether this process may change the terminal now: it is in the
// terminal's foreground, or the terminal is not its controlling terminal.
bool may_set_modes(int fd) {
    pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

// Holds a job-control signal off for the calling thread; gives back the mask
// to restore.
sigset_t hold_signal(int number) {
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, number);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    return old;
}

void release_signals(const sigset_t& old) { pthread_sigmask(SIG_SETMASK, &old, nullptr); }

// Sets the terminal's mode, only from the foreground: in the background the
// terminal is the shell's, and trying would stop the process (SIGTTOU) with
// whatever lock the caller holds. SIGTTOU is held off around the call, so
// that even a move to the background between the check and the call cannot
// stop the process here. False when nothing was set. Async-signal-safe: the
// signal handlers that run without the control thread use it too.
bool set_mode_in_foreground(int fd, const termios& mode) {
    if (!may_set_modes(fd)) return false;
    sigset_t old = hold_signal(SIGTTOU);
    int result;
    do {
        result = tcsetattr(fd, TCSANOW, &mode);
    } while (result != 0 && errno == EINTR);
    release_signals(old);
    return result == 0;
}

// Sets the mode the console's input mode asks for, unless the terminal
// already holds it. Called with mode_lock held.
void apply_locked(Terminal* t) {
    if (!t->found_valid || !t->owned || t->final_restore) return;
    termios mode = mode_for(t->found_mode, t->owned_console_mode);
    if (t->applied && same_mode(mode, t->applied_mode)) return;
    if (!set_mode_in_foreground(t->mode_fd, mode)) return;
    t->applied_mode = mode;
    t->applied = true;
}

void put_colours_back_locked(Terminal* t);

// What a change of the terminal's modes is for.
enum class ModeChange {
    console,  // the console input mode given is the one in force from now
    again,    // the console's mode, set again if the terminal lost it
    suspend,  // the process stops: the terminal as found, colours included
    resume,   // it goes on after a stop: the console's mode again
    restore,  // it ends: the terminal as found, for good
};

// The one way the terminal's modes change: under mode_lock, through
// set_mode_in_foreground, so only in the foreground and never stopping the
// process while the lock is held (the control thread takes it to stop and
// to end the process). In the background the record still follows the
// console and the terminal is left to the shell: it was handed back at the
// stop, and the mode is set again once the process is in the foreground.
// True when the console's mode is in force (keys come unechoed).
bool change_modes(Terminal* t, ModeChange change, DWORD console_mode = 0, bool continued = false) {
    pthread_mutex_lock(&t->mode_lock);
    bool foreground = t->found_valid && may_set_modes(t->mode_fd);
    switch (change) {
    case ModeChange::console:
        t->owned = true;
        t->owned_console_mode = console_mode;
        apply_locked(t);
        break;
    case ModeChange::again: apply_locked(t); break;
    case ModeChange::suspend:
        if (foreground && !t->final_restore) {
            put_colours_back_locked(t);
            set_mode_in_foreground(t->mode_fd, t->found_mode);
        }
        t->applied = false;
        break;
    case ModeChange::resume:
        if (foreground && t->owned && !t->final_restore) {
            // What the shell handed back is the terminal as found now, unless
            // it is still ours (a stop the console could not see coming).
            termios now;
            if (tcgetattr(t->mode_fd, &now) == 0 && !(t->applied && same_mode(now, t->applied_mode))) {
                t->found_mode = now;
            }
            t->applied = false;
            apply_locked(t);
        } else {
            t->applied = false;
        }
        // The shell may have written meanwhile: the cursor is asked for again
        // once the terminal is ours.
        if (t->made && continued && t->owned) t->resumed = true;
        break;
    case ModeChange::restore:
        if (t->found_valid) {
            if (set_mode_in_foreground(t->mode_fd, t->found_mode)) put_colours_back_locked(t);
            t->applied = false;
            t->final_restore = true;
        }
        break;
    }
    bool ours = foreground && t->applied && !t->final_restore;
    pthread_mutex_unlock(&t->mode_lock);
    return ours;
}

// Drops what was typed and not read yet, only from the foreground (in the
// background the keys are the shell's).
void discard_typed(int fd) {
    if (fd < 0 || !may_set_modes(fd)) return;
    sigset_t old = hold_signal(SIGTTOU);
    while (tcflush(fd, TCIFLUSH) != 0 && errno == EINTR) {
    }
    release_signals(old);
}

// Reads key bytes. In the background the read fails (EIO) instead of
// stopping the process (SIGTTIN), so that a job sent to the background can
// still be ended: it reads again once it is in the foreground.
ssize_t read_terminal(int fd, char* bytes, size_t count) {
    sigset_t old = hold_signal(SIGTTIN);
    ssize_t n = read(fd, bytes, count);
    int saved_errno = errno;
    release_signals(old);
    errno = saved_errno;
    return n;
}

// Takes note of the found mode of fd, once.
bool find_mode(int fd) {
    Terminal* t = &terminal;
    pthread_mutex_lock(&t->mode_lock);
    if (!t->found_valid && tcgetattr(fd, &t->found_mode) == 0) {
        t->found_valid = true;
        t->mode_fd = fd;
    }
    bool valid = t->found_valid;
    bool register_restore = valid && !t->restore_registered;
    t->restore_registered = t->restore_registered || valid;
    pthread_mutex_unlock(&t->mode_lock);
    if (register_restore) atexit(terminal_restore);
    return valid;
}

void append_cursor(const ScreenBuffer* b, std::string& out) {
    char move[32];
    snprintf(move, sizeof move, "\x1b[%d;%dH", b->cursor.Y - b->window.Top + 1, b->cursor.X - b->window.Left + 1);
    out += move;
}

// Puts back the colours the terminal had before ours (ESC 7 saved them,
// with the cursor, which ESC 8 brings back too: the cursor then goes where
// the console has it). Called with mode_lock held.
void put_colours_back_locked(Terminal* t) {
    if (!t->sgr_saved || !t->made) return;
    t->sgr_saved = false;
    t->shown_known = false;
    std::string out = "\0338";
    if (t->output) append_cursor(t->output, out);
    write_all(t->out_fd, out.data(), out.size());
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

// The console owns the terminal it reads from: from now on keys wait
// unechoed until a program reads them. The control events are started by
// the caller before, so that no signal finds the terminal changed and not
// put back.
void own_terminal(int fd) {
    if (!find_mode(fd)) return;
    Terminal* t = &terminal;
    pthread_mutex_lock(&t->mode_lock);
    bool first = !t->owned;
    DWORD console_mode = console_mode_of(t->found_mode);
    pthread_mutex_unlock(&t->mode_lock);
    if (first) change_modes(t, ModeChange::console, console_mode);
}

// --- key bytes and replies --------------------------------------------------------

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

}  // namespace

bool take_cursor_reply(std::string& bytes, int* row, int* col) {
    for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        size_t i = at + 2;
        // A number is kept below 100000, as the key decoder keeps its
        // parameters: a larger one is no position, and the reply no reply.
        int numbers[2] = {0, 0};
        bool too_long = false;
        int n = 0;
        bool ok = false;
        for (; i < bytes.size() && i < at + 16; ++i) {
            char c = bytes[i];
            if (c >= '0' && c <= '9') {
                if (numbers[n] < 10000) {
                    numbers[n] = numbers[n] * 10 + (c - '0');
                } else {
                    too_long = true;
                }
            } else if (c == ';' && n == 0 && i > at + 2) {
                n = 1;
            } else {
                ok = c == 'R' && n == 1 && bytes[i - 1] != ';' && !too_long;
                break;
            }
        }
        if (ok) {
            *row = numbers[0];
            *col = numbers[1];
            bytes.erase(at, i + 1 - at);
            return true;
        }
    }
    return false;
}

namespace {

// Whether bytes end in what may be the first part of a cursor-position reply.
bool ends_in_reply_part(const std::string& bytes) {
    size_t at = bytes.rfind("\x1b[");
    if (at == std::string::npos || bytes.size() - at > 16) return false;
    for (size_t i = at + 2; i < bytes.size(); ++i) {
        if (!((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) return false;
    }
    return true;
}

enum class Got { nothing, bytes, gone };

// Whatever the terminal has for us now, without waiting. A terminal that
// hung up, or whose other side closed, is gone; a read refused because the
// process is in the background is not.
Got read_available(Terminal* t) {
    char bytes[256];
    Got got = Got::nothing;
    for (;;) {
        pollfd p = {t->in_fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        if (p.revents & POLLNVAL) return Got::gone;
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR)) return Got::gone;
            break;
        }
        ssize_t n = read_terminal(t->in_fd, bytes, sizeof bytes);
        if (n > 0) {
            t->pending->append(bytes, static_cast<size_t>(n));
            got = Got::bytes;
            continue;
        }
        if ((n == 0 && (p.revents & POLLHUP)) || (n < 0 && errno == EIO && may_set_modes(t->in_fd))) {
            return Got::gone;
        }
        break;
    }
    // A reply that came after its wait is of no use any more: the console
    // has placed its text by then. It is dropped, never taken for keys.
    int row = 0, col = 0;
    while (t->replies_due > 0 && take_cursor_reply(*t->pending, &row, &col)) --t->replies_due;
    return got;
}

// Asks the terminal where its cursor is (ESC [ 6 n, answered ESC [ row ; col R).
// Keys typed meanwhile are kept as input; a reply that comes later than the
// wait is taken out of the input when it comes.
bool query_cursor(Terminal* t, int* row, int* col) {
    if (t->in_fd < 0 || t->gone) return false;
    // With echo on, the reply would show.
    if (!change_modes(t, ModeChange::again)) return false;
    write_all(t->out_fd, "\x1b[6n", 4);
    uint64_t deadline = now_ms() + reply_wait_ms;
    for (;;) {
        uint64_t now = now_ms();
        if (now >= deadline) break;
        if (!wait_readable(t->in_fd, static_cast<int>(deadline - now))) continue;
        char bytes[64];
        ssize_t n = read_terminal(t->in_fd, bytes, sizeof bytes);
        if (n <= 0) break;
        t->pending->append(bytes, static_cast<size_t>(n));
        if (take_cursor_reply(*t->pending, row, col)) return true;
    }
    ++t->replies_due;
    return false;
}

COORD terminal_size(Terminal* t) {
    winsize size = {};
    if (ioctl(t->out_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {80, 24};
    long cols = size.ws_col < max_side ? size.ws_col : max_side;
    long rows = size.ws_row < max_side ? size.ws_row : max_side;
    if (cols * rows > max_cells) rows = max_cells / cols;
    return {static_cast<SHORT>(cols), static_cast<SHORT>(rows)};
}

// --- presenting ---------------------------------------------------------------------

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

// Text written through and placed by the terminal, so that the buffer
// follows where the terminal puts it.
void write_through(ScreenBuffer* b, const char* text, size_t count) {
    screen_put_text(b, text, count, TextPlacement::by_terminal);
    terminal_present(b);
}

// --- the console on the terminal ----------------------------------------------------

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
    if (t->input == nullptr) {
        pthread_mutex_lock(&t->mode_lock);
        DWORD mode = t->found_valid ? console_mode_of(t->found_mode) : default_input_mode;
        pthread_mutex_unlock(&t->mode_lock);
        t->input = new_console_input(mode, true);
    }
    return t->input;
}

void place_cursor(ScreenBuffer* b, int row, int col) {
    b->cursor.X = static_cast<SHORT>(col - 1 < b->size.X ? col - 1 : b->size.X - 1);
    b->cursor.Y = static_cast<SHORT>(row - 1 < b->size.Y ? row - 1 : b->size.Y - 1);
    b->wrap_pending = false;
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

// After a stop the shell has written to the terminal: ask again where the
// cursor is, once the terminal is ours again. True when the console's cursor
// moved.
bool catch_up_after_stop(Terminal* t) {
    if (!t->resumed || t->output == nullptr || !may_set_modes(t->in_fd)) return false;
    t->resumed = false;
    int row = 0, col = 0;
    if (!query_cursor(t, &row, &col) || row < 1 || col < 1) {
        t->cursor_known = false;
        return false;
    }
    place_cursor(t->output, row, col);
    t->cursor_known = true;
    t->shown_known = false;
    return true;
}

// Reads what there is and decodes it into key records. Bytes that may still
// be the start of an escape sequence wait briefly for the rest; the first
// part of a cursor-position reply that is due waits longer. With up_to_line,
// decoding stops after the first line end, the rest staying for the next line.
Got gather_keys(Terminal* t, std::vector<INPUT_RECORD>& records, bool up_to_line) {
    Got got = read_available(t);
    if (got == Got::gone) return got;
    size_t stop = t->pending->size();
    if (up_to_line) {
        size_t end = t->pending->find_first_of("\r\n");
        if (end != std::string::npos) stop = end + 1;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(t->pending->data());
    size_t used = decode_key_bytes(bytes, stop, stop < t->pending->size(), records);
    if (used < stop) {
        // An escape sequence so far: its rest follows at once, or it was Esc.
        if (!wait_readable(t->in_fd, escape_wait_ms) || read_available(t) != Got::bytes) {
            bool hold = t->replies_due > 0 && ends_in_reply_part(*t->pending);
            if (hold && t->held_since_ms == 0) t->held_since_ms = now_ms();
            if (!hold || now_ms() - t->held_since_ms > reply_hold_ms) {
                t->held_since_ms = 0;
                bytes = reinterpret_cast<const unsigned char*>(t->pending->data());
                used += decode_key_bytes(bytes + used, t->pending->size() - used, true, records);
            }
        }
    }
    t->pending->erase(0, used);
    return got;
}

// Waits for more bytes. A terminal that says it has bytes but gave none
// (a background read refused) is asked again only after a pause; so is one
// of which the process is in the background, which the shell may hand back
// without a signal (fg of a job that runs).
void wait_for_keys(Terminal* t, Got last) {
    if (!may_set_modes(t->in_fd) || (last == Got::nothing && t->held_since_ms == 0 && wait_readable(t->in_fd, 0))) {
        usleep(50000);
        return;
    }
    wait_readable(t->in_fd, t->held_since_ms ? escape_wait_ms : -1);
}

// The terminal went away; true the first time.
bool vanished(Terminal* t) {
    if (t->gone) return false;
    t->gone = true;
    return true;
}

// Line editing, as a console does it: the typed text is echoed once, at the
// cursor, and Backspace, Esc and Ctrl+U take it back.
struct LineEcho {
    Terminal* terminal;
    ScreenBuffer* out;         // null when the line is not echoed
    std::vector<long> starts;  // where each character's echo begins
};

// Position of the cursor counted in cells from the start of the buffer's
// first row ever shown, so that it survives the buffer scrolling.
long echo_position(const ScreenBuffer* b) {
    long width = b->size.X;
    return (static_cast<long>(b->cursor.Y) + static_cast<long>(b->scrolled)) * width + b->cursor.X +
           (b->wrap_pending ? 1 : 0);
}

// Echo goes out as text at the terminal's cursor and the buffer follows it,
// so it lands right also where the cursor's row is not known; taking it
// back moves the cursor relative to where it is.
void echo_char(LineEcho& e, char ch) {
    if (e.out == nullptr) return;
    e.starts.push_back(echo_position(e.out));
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t') {
        char caret[2] = {'^', static_cast<char>(c + 0x40)};
        write_through(e.out, caret, 2);
    } else {
        write_through(e.out, &ch, 1);
    }
}

// Moves the terminal's cursor from the buffer's cursor to position to.
void move_echo_cursor(Terminal* t, ScreenBuffer* b, long to) {
    long width = b->size.X;
    long row = static_cast<long>(b->cursor.Y) + static_cast<long>(b->scrolled);
    long to_row = to / width, to_col = to % width;
    std::string out = "\r";
    char move[32];
    if (row > to_row) {
        snprintf(move, sizeof move, "\x1b[%ldA", row - to_row);
        out += move;
    }
    if (to_col > 0) {
        snprintf(move, sizeof move, "\x1b[%ldC", to_col);
        out += move;
    }
    write_all(t->out_fd, out.data(), out.size());
    b->cursor.X = static_cast<SHORT>(to_col);
    b->cursor.Y = static_cast<SHORT>(to_row - static_cast<long>(b->scrolled));
    b->wrap_pending = false;
}

void echo_erase_to(LineEcho& e, size_t keep) {
    if (e.out == nullptr || keep >= e.starts.size()) return;
    ScreenBuffer* b = e.out;
    long from = e.starts[keep];
    long first_shown = static_cast<long>(b->scrolled) * b->size.X;
    if (from < first_shown) from = first_shown;
    long span = echo_position(b) - from;
    e.starts.resize(keep);
    if (span <= 0) return;
    move_echo_cursor(e.terminal, b, from);
    std::string blanks(static_cast<size_t>(span), ' ');
    write_through(b, blanks.data(), blanks.size());
    move_echo_cursor(e.terminal, b, from);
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

void terminal_update_size(ScreenBuffer* b) {
    COORD size = terminal_size(&terminal);
    if (size.X == b->size.X && size.Y == b->size.Y) return;
    b->window = {0, 0, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(size.Y - 1)};
    screen_resize(b, size);
    b->window = {0, 0, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(size.Y - 1)};
}

void terminal_apply_mode(ConsoleInput* in) {
    Terminal* t = &terminal;
    if (t->in_fd >= 0) change_modes(t, ModeChange::console, in->mode);
}

bool terminal_pump_input(ConsoleInput* in, bool wait) {
    Terminal* t = &terminal;
    if (t->in_fd < 0 || t->gone) return false;
    change_modes(t, ModeChange::console, in->mode);
    catch_up_after_stop(t);
    for (;;) {
        std::vector<INPUT_RECORD> records;
        Got got = gather_keys(t, records, false);
        if (got == Got::gone) return vanished(t);
        in->queue.insert(in->queue.end(), records.begin(), records.end());
        if (!wait || !in->queue.empty()) return false;
        wait_for_keys(t, got);
    }
}

void terminal_flush_input(ConsoleInput*) {
    Terminal* t = &terminal;
    t->pending->clear();
    discard_typed(t->in_fd);
}

void terminal_drop_typed(int fd) {
    if (Terminal* t = made_terminal()) {
        t->pending->clear();
        if (t->input) t->input->queue.clear();
        if (t->in_fd >= 0) fd = t->in_fd;
    }
    discard_typed(fd);
}

bool terminal_read_line(ConsoleInput* in, std::string& line) {
    Terminal* t = &terminal;
    if (t->in_fd < 0 || t->gone) return false;
    change_modes(t, ModeChange::console, in->mode);
    LineEcho echo;
    echo.terminal = t;
    echo.out = (in->mode & ENABLE_ECHO_INPUT) ? terminal_output_of(t) : nullptr;
    std::string typed;
    for (;;) {
        // Set again when the process came back to the foreground.
        change_modes(t, ModeChange::again);
        if (catch_up_after_stop(t) && echo.out) {
            // The shell wrote over the line: show it again at the cursor.
            echo.starts.clear();
            for (char ch : typed) echo_char(echo, ch);
        }
        std::vector<INPUT_RECORD> records;
        Got got = gather_keys(t, records, true);
        if (got == Got::gone) {
            t->gone = true;
            return false;
        }
        for (const INPUT_RECORD& record : records) {
            if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
            char ch = record.Event.KeyEvent.uChar.AsciiChar;
            switch (edit_line(typed, ch, line)) {
            case LineEdit::none: break;
            case LineEdit::typed: echo_char(echo, ch); break;
            case LineEdit::erased: echo_erase_to(echo, typed.size()); break;
            case LineEdit::cleared: echo_erase_to(echo, 0); break;
            case LineEdit::ended:
                if (echo.out) write_through(echo.out, "\r\n", 2);
                return true;
            case LineEdit::input_ended: return true;
            }
        }
        if (records.empty()) wait_for_keys(t, got);
    }
}

// --- modes, from the control events -------------------------------------------------

void terminal_restore() { change_modes(&terminal, ModeChange::restore); }

void terminal_suspend() { change_modes(&terminal, ModeChange::suspend); }

void terminal_resume(bool continued) { change_modes(&terminal, ModeChange::resume, 0, continued); }

// Without the control thread: from a signal handler, with only
// async-signal-safe calls and no lock.
void terminal_put_back_found_mode() {
    Terminal* t = &terminal;
    if (t->found_valid) set_mode_in_foreground(t->mode_fd, t->found_mode);
}

void terminal_resume_from_signal() {
    Terminal* t = &terminal;
    if (t->found_valid && t->applied && !t->final_restore) set_mode_in_foreground(t->mode_fd, t->applied_mode);
}

bool terminal_found_at_start() {
    // A terminal of another foreground job is not ours to change yet.
    return isatty(0) && may_set_modes(0) && find_mode(0);
}

void terminal_take_at_start() { own_terminal(0); }

// Key bytes from the terminal into the console's input queue: read without
// blocking, decoded into key records, with the rest of an escape sequence
// waited for briefly. Asks the terminal where its cursor is and takes its
// replies out of the key bytes, also when they come late.

#include "platform/posix/keyboard.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/terminal_state.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

using namespace terminal_internal;

namespace {

constexpr int reply_wait_ms = 500;   // for the cursor-position reply
constexpr int escape_wait_ms = 30;   // for the rest of a key's escape sequence
constexpr int reply_hold_ms = 1000;  // how long a reply's first part may wait for its rest
constexpr int key_wait_ms = 100;     // a wait for keys, before the foreground is looked at again

uint64_t now_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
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

// Waits up to ms for bytes; false on time-out, a signal or hang-up.
bool wait_readable(int fd, int ms) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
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

// The terminal went away; true the first time.
bool vanished(Terminal* t) {
    if (t->gone) return false;
    t->gone = true;
    return true;
}

}  // namespace

namespace terminal_internal {

// Asks the terminal where its cursor is (ESC [ 6 n, answered ESC [ row ; col R).
// Keys typed meanwhile are kept as input; a reply that comes later than the
// wait is taken out of the input when it comes.
bool query_cursor(Terminal* t, int* row, int* col) {
    if (t->in_fd < 0 || t->gone) return false;
    // Not while a stop hands the terminal back; a stop that comes now waits
    // until the reply has been read.
    if (!begin_cursor_query(t)) return false;
    write_all(t->out_fd, "\x1b[6n", 4);
    bool answered = false;
    uint64_t deadline = now_ms() + reply_wait_ms;
    for (;;) {
        uint64_t now = now_ms();
        if (now >= deadline) break;
        if (!wait_readable(t->in_fd, static_cast<int>(deadline - now))) continue;
        char bytes[64];
        ssize_t n = read_terminal(t->in_fd, bytes, sizeof bytes);
        if (n <= 0) break;
        t->pending->append(bytes, static_cast<size_t>(n));
        answered = take_cursor_reply(*t->pending, row, col);
        if (answered) break;
    }
    if (!answered) ++t->replies_due;
    end_cursor_query(t);
    return answered;
}

void place_cursor(ScreenBuffer* b, int row, int col) {
    b->cursor.X = static_cast<SHORT>(col - 1 < b->size.X ? col - 1 : b->size.X - 1);
    b->cursor.Y = static_cast<SHORT>(row - 1 < b->size.Y ? row - 1 : b->size.Y - 1);
    b->wrap_pending = false;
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

// Waits for more bytes, briefly: the caller sets the console's mode again
// between waits. A terminal that says it has bytes but gave none (a
// background read refused) is asked again only after a pause; so is one of
// which the process is in the background, which the shell may hand back
// without a signal (fg of a job that runs). In the foreground too the wait
// is bounded: after a stop, bg and fg no signal need reach this thread (the
// continue signal may go to another), and the foreground is noticed only
// by looking.
void wait_for_keys(Terminal* t, Got last) {
    if (!may_set_modes(t->in_fd) || (last == Got::nothing && t->held_since_ms == 0 && wait_readable(t->in_fd, 0))) {
        usleep(50000);
        return;
    }
    wait_readable(t->in_fd, t->held_since_ms ? escape_wait_ms : key_wait_ms);
}

}  // namespace terminal_internal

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
        // Set again when the process came back to the foreground.
        change_modes(t, ModeChange::again);
        catch_up_after_stop(t);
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

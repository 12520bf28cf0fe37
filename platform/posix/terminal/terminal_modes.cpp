// The terminal's modes: the mode the process found is noted at first use and
// put back on every way out (console_control.cpp and atexit) and while the
// process is stopped, with the terminal's colours; while the console owns
// the terminal, the terminal's mode follows the console's input mode.
// Every mode is set by set_mode_in_foreground (only from the foreground,
// retried on EINTR), under mode_lock through change_modes; only the signal
// handlers and the abort, which may not take the lock, call it directly.
// Nothing else here or above sets the mode or drops typed keys. The bottom
// of the terminal's files: it calls none of them.

#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/terminal_state.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace terminal_internal {

Terminal terminal;
static_assert((void(Terminal()), true), "the terminal's record needs no code to set it up");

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

bool may_set_modes(int fd) {
    pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

sigset_t hold_signal(int number) {
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, number);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    return old;
}

void release_signals(const sigset_t& old) { pthread_sigmask(SIG_SETMASK, &old, nullptr); }

void append_cursor(const ScreenBuffer* b, std::string& out) {
    char move[32];
    snprintf(move, sizeof move, "\x1b[%d;%dH", b->cursor.Y - b->window.Top + 1, b->cursor.X - b->window.Left + 1);
    out += move;
}

}  // namespace terminal_internal

using namespace terminal_internal;

namespace {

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
    // Between the hand-back and the stop itself another thread may still run
    // (a read woken by the stop signal): the shell must get the terminal as
    // found, or it reads nothing from it once the job has stopped.
    if (!t->found_valid || !t->owned || t->final_restore || t->stopping) return;
    termios mode = mode_for(t->found_mode, t->owned_console_mode);
    if (t->applied && same_mode(mode, t->applied_mode)) return;
    if (!set_mode_in_foreground(t->mode_fd, mode)) return;
    t->applied_mode = mode;
    t->applied = true;
}

// The terminal is the process's again after a stop, in the foreground:
// what the shell handed back is the terminal as found now, unless it is
// still ours (a stop the console could not see coming). Called with
// mode_lock held.
void take_back_locked(Terminal* t) {
    t->handed_back = false;
    termios now;
    if (tcgetattr(t->mode_fd, &now) == 0 && !(t->applied && same_mode(now, t->applied_mode))) t->found_mode = now;
    t->applied = false;
    apply_locked(t);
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

// How long a stop waits for a cursor query's reply to be read; the query
// itself gives up sooner.
constexpr int query_finish_wait_s = 1;

// Holds a stop or the end until the cursor query under way has read its
// reply (or given up): handed back before, the terminal would give the reply
// to the shell. Called with mode_lock held, and stopping or final_restore
// set, so that no new query starts.
void wait_for_query_locked(Terminal* t) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += query_finish_wait_s;
    while (t->query_in_flight) {
        if (pthread_cond_clockwait(&t->query_done, &t->mode_lock, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT) break;
    }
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

}  // namespace

namespace terminal_internal {

// Under mode_lock, through set_mode_in_foreground, so only in the foreground
// and never stopping the process while the lock is held (the control thread
// takes it to stop and to end the process). In the background the record
// still follows the console and the terminal is left to the shell: it was
// handed back at the stop, and the mode is set again once the process is in
// the foreground.
bool change_modes(Terminal* t, ModeChange change, DWORD console_mode, bool continued) {
    pthread_mutex_lock(&t->mode_lock);
    bool foreground = t->found_valid && may_set_modes(t->mode_fd);
    switch (change) {
    case ModeChange::console:
    case ModeChange::again:
        if (change == ModeChange::console) {
            t->owned = true;
            t->owned_console_mode = console_mode;
        }
        // Continued in the background, now in the foreground again without
        // a signal (fg of a job that runs): taken back as on a resume.
        if (t->handed_back && foreground && !t->stopping && !t->final_restore) {
            take_back_locked(t);
        } else {
            apply_locked(t);
        }
        break;
    case ModeChange::suspend:
        t->stopping = true;
        wait_for_query_locked(t);
        foreground = t->found_valid && may_set_modes(t->mode_fd);
        if (foreground && !t->final_restore) {
            put_colours_back_locked(t);
            set_mode_in_foreground(t->mode_fd, t->found_mode);
        }
        t->applied = false;
        break;
    case ModeChange::resume:
        t->stopping = false;
        if (foreground && t->owned && !t->final_restore) {
            take_back_locked(t);
        } else {
            // Taken back once the shell hands the terminal over.
            t->handed_back = t->found_valid && t->owned && !t->final_restore;
            t->applied = false;
        }
        // The shell may have written meanwhile: the cursor is asked for again
        // once the terminal is ours.
        if (t->made && continued && t->owned) t->resumed = true;
        break;
    case ModeChange::restore:
        if (t->found_valid) {
            // Ended on another thread (Ctrl+C) while a query waits for its
            // reply: the shell would read it next.
            t->final_restore = true;
            wait_for_query_locked(t);
            if (set_mode_in_foreground(t->mode_fd, t->found_mode)) put_colours_back_locked(t);
            t->applied = false;
        }
        break;
    }
    bool ours = foreground && t->applied && !t->final_restore;
    pthread_mutex_unlock(&t->mode_lock);
    return ours;
}

bool begin_cursor_query(Terminal* t) {
    // With echo on, the reply would show.
    if (!change_modes(t, ModeChange::again)) return false;
    pthread_mutex_lock(&t->mode_lock);
    bool ours = t->applied && !t->stopping && !t->final_restore && may_set_modes(t->mode_fd);
    if (ours) t->query_in_flight = true;
    pthread_mutex_unlock(&t->mode_lock);
    return ours;
}

void end_cursor_query(Terminal* t) {
    pthread_mutex_lock(&t->mode_lock);
    t->query_in_flight = false;
    pthread_cond_broadcast(&t->query_done);
    pthread_mutex_unlock(&t->mode_lock);
}

void discard_typed(int fd) {
    if (fd < 0 || !may_set_modes(fd)) return;
    sigset_t old = hold_signal(SIGTTOU);
    while (tcflush(fd, TCIFLUSH) != 0 && errno == EINTR) {
    }
    release_signals(old);
}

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

// The control events are started by the caller before, so that no signal
// finds the terminal changed and not put back.
void own_terminal(int fd) {
    if (!find_mode(fd)) return;
    Terminal* t = &terminal;
    pthread_mutex_lock(&t->mode_lock);
    bool first = !t->owned;
    DWORD console_mode = console_mode_of(t->found_mode);
    pthread_mutex_unlock(&t->mode_lock);
    if (first) change_modes(t, ModeChange::console, console_mode);
}

DWORD found_console_mode(Terminal* t) {
    pthread_mutex_lock(&t->mode_lock);
    DWORD mode = t->found_valid ? console_mode_of(t->found_mode) : default_input_mode;
    pthread_mutex_unlock(&t->mode_lock);
    return mode;
}

}  // namespace terminal_internal

void terminal_apply_mode(ConsoleInput* in) {
    Terminal* t = &terminal;
    if (t->in_fd >= 0) change_modes(t, ModeChange::console, in->mode);
}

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

// Console control events: the terminal's signals become control events that
// run the registered handlers on a thread of their own, most recent first.
// When none of them takes the event, the default action ends the process
// the way the signal would have, with the terminal put back first.
//
// Besides the four event signals, every signal whose default is to end the
// process (and that nothing else handles) puts the terminal back before it
// does, and the job-control stop hands the terminal back while the process
// is stopped. A signal that was
// ignored when the process started stays ignored, as an inherited Ctrl+C
// ignore does on Windows.

#include "platform/posix/control_events.h"
#include "platform/posix/terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

enum class Kind { event, ends, stop, resume };

struct SignalEvent {
    int signal_number;
    Kind kind;
    DWORD event;  // for Kind::event
};
const SignalEvent signal_events[] = {
    {SIGINT, Kind::event, CTRL_C_EVENT},
    {SIGQUIT, Kind::event, CTRL_BREAK_EVENT},
    {SIGHUP, Kind::event, CTRL_CLOSE_EVENT},
    {SIGTERM, Kind::event, CTRL_SHUTDOWN_EVENT},
    {SIGTSTP, Kind::stop, 0},
    {SIGCONT, Kind::resume, 0},
    // Signals that end the process by default and that nothing here turns
    // into an event: the terminal is put back, then they end it.
    {SIGUSR1, Kind::ends, 0},
    {SIGUSR2, Kind::ends, 0},
    {SIGALRM, Kind::ends, 0},
    {SIGVTALRM, Kind::ends, 0},
    {SIGPROF, Kind::ends, 0},
    {SIGPIPE, Kind::ends, 0},
    {SIGIO, Kind::ends, 0},
    {SIGPWR, Kind::ends, 0},
    {SIGSTKFLT, Kind::ends, 0},
    {SIGXCPU, Kind::ends, 0},
    {SIGXFSZ, Kind::ends, 0},
};
constexpr int signal_count = sizeof signal_events / sizeof signal_events[0];

// A close event that no signal brought (the terminal went away) travels
// through the same pipe as a byte no signal number uses.
constexpr unsigned char vanished_byte = 0xFF;

// The delivery thread needs little: the handlers it runs are short.
constexpr size_t control_stack_size = size_t{128} * 1024;

// The handler list has room of its own: delivering an event must not need
// memory, since it may come when there is none left (the thread's own copy
// of the list sits on its stack).
constexpr size_t handler_room = 64;

struct ControlEvents {
    pthread_mutex_t handlers_lock;            // guards handlers, handler_count, ignore_ctrl_c, started_in
    PHANDLER_ROUTINE handlers[handler_room];  // registered handlers, the most recent last
    size_t handler_count;                     // how many of handlers are in use
    bool ignore_ctrl_c;                       // SetConsoleCtrlHandler(NULL, TRUE): Ctrl+C is ignored
    pid_t started_in;                         // the process that set things up; a forked child sets up anew
    bool thread_running;                      // the delivery thread runs (else handlers act in the signal)
    int signal_pipe[2];                       // signal handlers to the delivery thread, a byte per signal
    bool caught[signal_count];                // false for a signal that was ignored at start
};
ControlEvents control = {PTHREAD_MUTEX_INITIALIZER, {}, 0, false, 0, false, {-1, -1}, {}};

const SignalEvent* find_signal(int signal_number) {
    for (const SignalEvent& s : signal_events) {
        if (s.signal_number == signal_number) return &s;
    }
    return nullptr;
}

void catch_signal(int signal_number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Ends the process the way signal_number does when nobody catches it. The
// quit key stands for Ctrl+Break, which ends a Windows process without a
// core file; the other signals keep their own default.
[[noreturn]] void end_by(int signal_number) {
    if (signal_number == SIGQUIT) prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    // A signal whose default does not end the process cannot get here.
    _exit(128 + signal_number);
}

void stop_now(void (*handler)(int)) {
    // Stops for real with the default action, then catches it again. The
    // stop is raised on this thread, with the signal let through here, so
    // that it is taken before raise returns: a stop sent to the process may
    // be taken by another thread only after the handler is back, which
    // catches it again instead of stopping, while the terminal is ours once
    // more, and the shell then reads from a terminal in the console's mode.
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop_only;
    sigset_t old;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop_only, &old);
    raise(SIGTSTP);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    catch_signal(SIGTSTP, handler);
}

void on_signal(int signal_number);

void deliver(int signal_number, DWORD event) {
    pthread_mutex_lock(&control.handlers_lock);
    bool ignored = event == CTRL_C_EVENT && control.ignore_ctrl_c;
    PHANDLER_ROUTINE chain[handler_room];
    size_t count = control.handler_count;
    for (size_t i = 0; i < count; ++i) chain[i] = control.handlers[i];
    pthread_mutex_unlock(&control.handlers_lock);
    if (ignored) return;
    for (size_t i = count; i-- > 0;) {
        if (chain[i](event)) return;
    }
    terminal_restore();
    end_by(signal_number);
}

void act_on(unsigned char byte) {
    if (byte == vanished_byte) {
        deliver(SIGHUP, CTRL_CLOSE_EVENT);
        return;
    }
    const SignalEvent* s = find_signal(byte);
    if (s == nullptr) return;
    switch (s->kind) {
    case Kind::event: deliver(s->signal_number, s->event); break;
    case Kind::ends: terminal_restore(); end_by(s->signal_number);
    case Kind::stop:
        terminal_suspend();
        stop_now(on_signal);
        // Also when the stop was refused (an orphaned process group); the
        // continue signal, when it came, follows through the pipe.
        terminal_resume(false);
        break;
    case Kind::resume: terminal_resume(true); break;
    }
}

// Only hands the signal on: the handlers run on the control thread.
void on_signal(int signal_number) {
    int saved_errno = errno;
    unsigned char byte = static_cast<unsigned char>(signal_number);
    ssize_t ignored = write(control.signal_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved_errno;
}

// Without the control thread, the terminal is still put back on every way
// out; only what the async-signal-safe calls allow is done here, and the
// event handlers do not run.
void on_signal_alone(int signal_number) {
    int saved_errno = errno;
    const SignalEvent* s = find_signal(signal_number);
    if (s && s->kind == Kind::stop) {
        terminal_put_back_found_mode();
        stop_now(on_signal_alone);
        terminal_resume_from_signal();
    } else if (s && s->kind == Kind::resume) {
        terminal_resume_from_signal();
    } else {
        terminal_put_back_found_mode();
        end_by(signal_number);
    }
    errno = saved_errno;
}

void* control_thread(void*) {
    for (;;) {
        unsigned char byte;
        ssize_t got = read(control.signal_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return nullptr;
        act_on(byte);
    }
}

bool start_thread() {
    if (pipe2(control.signal_pipe, O_CLOEXEC) != 0) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    const size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
    size_t stack = control_stack_size < least ? least : control_stack_size;
    pthread_attr_setstacksize(&attributes, stack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool ok = pthread_create(&thread, &attributes, control_thread, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    if (!ok) {
        close(control.signal_pipe[0]);
        close(control.signal_pipe[1]);
        control.signal_pipe[0] = control.signal_pipe[1] = -1;
    }
    return ok;
}

}  // namespace

void control_events_start() {
    pthread_mutex_lock(&control.handlers_lock);
    bool first = control.started_in != getpid();
    control.started_in = getpid();
    pthread_mutex_unlock(&control.handlers_lock);
    if (!first) return;
    // What the process inherited decides, before any action of ours is set:
    // an ignored signal stays ignored, and a signal that merely ends the
    // process is only caught while nobody else handles it (a run-time such
    // as a fuzzing engine may time its runs with SIGALRM).
    for (int i = 0; i < signal_count; ++i) {
        struct sigaction old = {};
        bool known = sigaction(signal_events[i].signal_number, nullptr, &old) == 0;
        bool has_handler = (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL;
        bool ignored = (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN;
        control.caught[i] = known && !ignored && (signal_events[i].kind != Kind::ends || !has_handler);
    }
    control.thread_running = start_thread();
    for (int i = 0; i < signal_count; ++i) {
        if (control.caught[i]) {
            catch_signal(signal_events[i].signal_number, control.thread_running ? on_signal : on_signal_alone);
        }
    }
}

void control_event_vanished() {
    if (control.thread_running && control.started_in == getpid()) {
        unsigned char byte = vanished_byte;
        ssize_t ignored = write(control.signal_pipe[1], &byte, 1);
        (void)ignored;
        return;
    }
    deliver(SIGHUP, CTRL_CLOSE_EVENT);
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    pthread_mutex_lock(&control.handlers_lock);
    BOOL ok = TRUE;
    if (handler == nullptr) {
        control.ignore_ctrl_c = add != FALSE;
    } else if (add) {
        if (control.handler_count < handler_room) {
            control.handlers[control.handler_count++] = handler;
        } else {
            ok = FALSE;
        }
    } else {
        ok = FALSE;
        for (size_t i = control.handler_count; i-- > 0;) {
            if (control.handlers[i] == handler) {
                for (size_t j = i + 1; j < control.handler_count; ++j) control.handlers[j - 1] = control.handlers[j];
                --control.handler_count;
                ok = TRUE;
                break;
            }
        }
    }
    pthread_mutex_unlock(&control.handlers_lock);
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (add) control_events_start();
    return TRUE;
}

BOOL GenerateConsoleCtrlEvent(DWORD event, DWORD process_group) {
    const int signal_number = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGQUIT : 0;
    if (signal_number == 0 || process_group != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // As the key would: the handlers run on the delivery thread, not in the
    // caller, also where the signal itself was ignored at start.
    control_events_start();
    if (control.thread_running && control.started_in == getpid()) {
        unsigned char byte = static_cast<unsigned char>(signal_number);
        if (write(control.signal_pipe[1], &byte, 1) == 1) return TRUE;
    }
    deliver(signal_number, event);
    return TRUE;
}

// Console control events: the terminal's signals become control events that
// run the registered handlers on a thread of their own, most recent first.
// When none of them takes the event, the default action ends the process
// the way the signal would have, with the terminal put back first.

#include "platform/posix/console.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

namespace {

pthread_mutex_t handlers_lock = PTHREAD_MUTEX_INITIALIZER;
std::vector<PHANDLER_ROUTINE> handlers;
bool ignore_ctrl_c = false;
bool started = false;
int signal_pipe[2] = {-1, -1};

struct SignalEvent {
    int signal_number;
    DWORD event;
};
const SignalEvent signal_events[] = {
    {SIGINT, CTRL_C_EVENT},
    {SIGQUIT, CTRL_BREAK_EVENT},
    {SIGHUP, CTRL_CLOSE_EVENT},
    {SIGTERM, CTRL_SHUTDOWN_EVENT},
};

// Only hands the signal on: the handlers run on the control thread.
void on_signal(int signal_number) {
    int saved_errno = errno;
    unsigned char byte = static_cast<unsigned char>(signal_number);
    ssize_t ignored = write(signal_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved_errno;
}

void default_action(int signal_number) {
    terminal_restore();
    signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

void deliver(int signal_number, DWORD event) {
    pthread_mutex_lock(&handlers_lock);
    bool ignored = event == CTRL_C_EVENT && ignore_ctrl_c;
    std::vector<PHANDLER_ROUTINE> chain = handlers;
    pthread_mutex_unlock(&handlers_lock);
    if (ignored) return;
    for (size_t i = chain.size(); i-- > 0;) {
        if (chain[i](event)) return;
    }
    default_action(signal_number);
}

void* control_thread(void*) {
    for (;;) {
        unsigned char byte;
        ssize_t got = read(signal_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return nullptr;
        for (const SignalEvent& s : signal_events) {
            if (s.signal_number == byte) deliver(s.signal_number, s.event);
        }
    }
}

}  // namespace

void control_events_start() {
    pthread_mutex_lock(&handlers_lock);
    bool first = !started;
    started = true;
    pthread_mutex_unlock(&handlers_lock);
    if (!first) return;
    if (pipe2(signal_pipe, O_CLOEXEC) != 0) return;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, control_thread, nullptr) != 0) return;
    pthread_detach(thread);
    for (const SignalEvent& s : signal_events) {
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(s.signal_number, &action, nullptr);
    }
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    pthread_mutex_lock(&handlers_lock);
    BOOL ok = TRUE;
    if (handler == nullptr) {
        ignore_ctrl_c = add != FALSE;
    } else if (add) {
        handlers.push_back(handler);
    } else {
        ok = FALSE;
        for (size_t i = handlers.size(); i-- > 0;) {
            if (handlers[i] == handler) {
                handlers.erase(handlers.begin() + static_cast<long>(i));
                ok = TRUE;
                break;
            }
        }
    }
    pthread_mutex_unlock(&handlers_lock);
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (add) control_events_start();
    return TRUE;
}

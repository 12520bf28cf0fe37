// The progress line cleared when a signal ends the tool, on POSIX systems.

#include <signal.h>
#include <unistd.h>

#include "tools/repeat/progress.h"

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction passed_to[3];
volatile int* line_shown = nullptr;
const char* line_clearing = nullptr;
int line_clearing_size = 0;

// Clears the line, then gives the signal to the handler found before this
// one (the default, or the one that ends the tool's children), which runs
// as soon as this returns.
void clear_and_pass_on(int signal_number) {
    if (line_shown != nullptr && *line_shown && write(2, line_clearing, line_clearing_size) < 0) {
        // Nothing more can be done about a terminal that is gone.
    }
    for (int i = 0; i < 3; ++i) {
        if (ending_signals[i] == signal_number) sigaction(signal_number, &passed_to[i], nullptr);
    }
    raise(signal_number);
}

}  // namespace

// Installed again whenever another handler took a signal's place since.
void guard_progress_line(volatile int* shown, const char* clearing, int clearing_size) {
    line_shown = shown;
    line_clearing = clearing;
    line_clearing_size = clearing_size;
    for (int i = 0; i < 3; ++i) {
        struct sigaction now = {};
        sigaction(ending_signals[i], nullptr, &now);
        // An ignored signal stays ignored.
        if (now.sa_handler == SIG_IGN || now.sa_handler == clear_and_pass_on) continue;
        passed_to[i] = now;
        struct sigaction action = {};
        action.sa_handler = clear_and_pass_on;
        sigemptyset(&action.sa_mask);
        sigaction(ending_signals[i], &action, nullptr);
    }
}

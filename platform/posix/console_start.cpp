// Linked into the programs that use the console: at process start the
// terminal becomes the console's, so that keys typed while the program
// works wait unechoed until it reads them, as in a console.

#include <stdlib.h>

#include <exception>

#include "platform/posix/control_events.h"
#include "platform/posix/terminal/terminal.h"

namespace {

// A failure of the C++ run-time (memory running out inside a console
// service) ends the process by abort; the terminal's modes go back as found
// first. No lock is taken: the failing thread may hold the terminal's.
[[noreturn]] void restore_then_abort() {
    terminal_put_back_found_mode();
    abort();
}

__attribute__((constructor)) void take_terminal_at_start() {
    std::set_terminate(restore_then_abort);
    if (terminal_found_at_start()) {
        control_events_start();
        terminal_take_at_start();
    }
}

}  // namespace

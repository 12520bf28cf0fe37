// Linked into the programs that use the console: at process start the
// terminal becomes the console's, so that keys typed while the program
// works wait unechoed until it reads them, as in a console.

#include "platform/posix/console.h"

namespace {

__attribute__((constructor)) void take_terminal_at_start() { terminal_take_at_start(); }

}  // namespace

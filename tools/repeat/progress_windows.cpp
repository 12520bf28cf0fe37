// The progress line cleared when Ctrl+C, Ctrl+Break or the console's close
// ends the tool, on Windows.

#include <windows.h>

#include "tools/repeat/progress.h"

namespace {

volatile int* line_shown = nullptr;
const char* line_clearing = nullptr;
int line_clearing_size = 0;
bool installed = false;

// Clears the line and lets the handlers installed before it, or the
// system's, end the tool.
BOOL WINAPI clear_line(DWORD) {
    if (line_shown != nullptr && *line_shown) {
        DWORD written;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), line_clearing, static_cast<DWORD>(line_clearing_size), &written,
                  nullptr);
    }
    return FALSE;
}

}  // namespace

void guard_progress_line(volatile int* shown, const char* clearing, int clearing_size) {
    line_shown = shown;
    line_clearing = clearing;
    line_clearing_size = clearing_size;
    if (!installed) installed = SetConsoleCtrlHandler(clear_line, TRUE) != 0;
}

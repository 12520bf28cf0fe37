// The system's text for a Windows error; see tools/common/windows_error_text.h.

#include "tools/common/windows_error_text.h"

// Cuts the message back from its end, so "Access is denied.\r\n" comes back as "Access is denied";
// where the system has no text, the result is "error " and the number.
std::string error_text(DWORD error) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    if (n == 0) return "error " + std::to_string(error);
    return std::string(text, n);
}

std::string last_error_text() { return error_text(GetLastError()); }

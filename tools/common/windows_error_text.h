#pragma once

// The system's text for a Windows error, without its line end, for the
// tools' messages.

#include <windows.h>

#include <string>

std::string error_text(DWORD error);
std::string last_error_text();

#pragma once

// The Win32 console calls (console.cpp): they find the console object behind
// a handle, act on the model (screen.h, console_input.h) and, for the
// terminal's console, ask the terminal to present the changes once per call.
// Below them: the model, the terminal, the control events and the standard
// handle table; above them only the handle and file calls (files.cpp),
// which use the helpers declared here.

#include "platform/posix/console_input.h"
#include "platform/posix/screen.h"

// The console object behind a handle; null (with ERROR_INVALID_HANDLE set)
// when the handle is not a console of that kind.
ConsoleInput* console_input_of(HANDLE handle);
ScreenBuffer* screen_buffer_of(HANDLE handle);

// CreateFileA's console names: "CONIN$" and "CONOUT$"; null for other names.
HANDLE open_console_device(const char* name);
// CloseHandle of a screen buffer: frees one that CreateConsoleScreenBuffer
// made; the memory and terminal consoles' own live as long as the process.
void close_screen_buffer(ScreenBuffer* buffer);
// The console for standard descriptor fd when that is a terminal (the
// terminal's console, made on first use, with the control events started
// before it takes the terminal), else null.
HANDLE console_std_handle(int fd);

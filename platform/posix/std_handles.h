#pragma once

// The process's three standard handles, as a table below the console calls:
// the console reads and sets it, GetStdHandle (files.cpp) fills a slot
// whose descriptor is a terminal with the terminal's console when that slot
// is first asked for.

#include "platform/posix/handle_object.h"

// 0, 1, 2 for STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE; -1 else.
int std_slot(DWORD which);
// The handle in slot as it stands; null for a terminal not yet made a console.
HANDLE std_handle_peek(int slot);
// True once for a slot whose descriptor is a terminal: the caller makes it a
// console now (or leaves the file handle there).
bool std_handle_take_unresolved(int slot);
void std_handle_set(int slot, HANDLE handle);
// Whether object is one of the standard descriptors' own file objects,
// which live as long as the process.
bool is_std_file_object(const HandleObject* object);

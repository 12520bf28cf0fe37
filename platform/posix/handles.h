#pragma once

// What a HANDLE points at on POSIX. Every object starts with this record, so
// a service can tell a file from a console before it acts on it.

#include "platform/posix/win32_api.h"

enum class HandleKind : uint32_t {
    file = 0x46494c45,            // an open file descriptor: file, pipe, terminal, device
    console_input = 0x434f4e49,   // console objects: see the console back ends
    console_output = 0x434f4e4f,
};

struct HandleObject {
    HandleKind kind;
    int fd;  // file descriptor for kind file; -1 otherwise
};

// The object behind handle, or null when the handle is null or invalid.
HandleObject* handle_object(HANDLE handle);

// The standard handle as it stands, without making a terminal console for a
// standard descriptor that is a terminal (null then).
HANDLE peek_std_handle(DWORD which);

// The last-error value of the calling thread.
void set_last_error_from_errno(int error_number);

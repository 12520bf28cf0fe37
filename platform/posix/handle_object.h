#pragma once

// What a HANDLE points at on POSIX. Every object starts with this record, so
// a service can tell a file from a console before it acts on it. The Win32
// calls on handles and files are in files.cpp.

#include "platform/posix/win32_api.h"

enum class HandleKind : uint32_t {
    file = 0x46494c45,           // an open file descriptor: file, pipe, terminal, device
    console_input = 0x434f4e49,  // console objects: see console_input.h and screen.h
    console_output = 0x434f4e4f,
};

struct HandleObject {
    HandleKind kind;
    int fd;  // file descriptor for kind file; -1 otherwise
};

// The object behind handle, or null when the handle is null or invalid.
inline HandleObject* handle_object(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<HandleObject*>(handle);
}

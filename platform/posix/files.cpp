// Handles and files on POSIX: the standard handles, files by name, pipes,
// and the reads, writes and closes that act on any handle. A call on a
// console handle goes to the console calls (console.cpp), which never call
// back here.

#include "platform/posix/console.h"
#include "platform/posix/kernel.h"
#include "platform/posix/std_handles.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

HANDLE GetStdHandle(DWORD which) {
    int slot = std_slot(which);
    if (slot < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    if (std_handle_take_unresolved(slot)) {
        HANDLE console = console_std_handle(slot);
        if (console) std_handle_set(slot, console);
    }
    return std_handle_peek(slot);
}

BOOL SetStdHandle(DWORD which, HANDLE handle) {
    int slot = std_slot(which);
    if (slot < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std_handle_set(slot, handle);
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read_count, void*) {
    if (read_count) *read_count = 0;
    HandleObject* object = handle_object(file);
    if (object && object->kind == HandleKind::console_input) {
        return ReadConsoleA(file, buffer, to_read, read_count, nullptr);
    }
    if (object == nullptr || object->kind != HandleKind::file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ssize_t got;
    do {
        got = read(object->fd, buffer, to_read);
    } while (got == -1 && errno == EINTR);
    if (got < 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    if (read_count) *read_count = static_cast<DWORD>(got);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written, void*) {
    if (written) *written = 0;
    HandleObject* object = handle_object(file);
    if (object && object->kind == HandleKind::console_output) {
        return WriteConsoleA(file, buffer, to_write, written, nullptr);
    }
    if (object == nullptr || object->kind != HandleKind::file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A reader that went away is a failed write (ERROR_NO_DATA on Windows),
    // not the end of the process: hold SIGPIPE back for this write and
    // consume the one it raised.
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    ssize_t put;
    do {
        put = write(object->fd, buffer, to_write);
    } while (put == -1 && errno == EINTR);
    int saved_errno = errno;
    if (put == -1 && saved_errno == EPIPE) {
        timespec no_wait = {0, 0};
        sigtimedwait(&pipe_set, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    if (put < 0) {
        if (saved_errno == EPIPE) {
            SetLastError(ERROR_NO_DATA);
        } else {
            set_last_error_from_errno(saved_errno);
        }
        return FALSE;
    }
    if (written) *written = static_cast<DWORD>(put);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    HandleObject* object = handle_object(handle);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The standard descriptors and the console objects live as long as the
    // process, except a screen buffer made by CreateConsoleScreenBuffer; a
    // file or pipe end that CreateFileA or CreatePipe opened is closed and
    // freed.
    if (object->kind == HandleKind::file && !is_std_file_object(object)) {
        close(object->fd);
        delete object;
    } else if (object->kind == HandleKind::console_output) {
        close_screen_buffer(static_cast<ScreenBuffer*>(object));
    }
    return TRUE;
}

HANDLE CreateFileA(const char* name, DWORD desired_access, DWORD, void*, DWORD creation_disposition, DWORD, HANDLE) {
    HANDLE console = open_console_device(name);
    if (console) return console;
    int flags = O_CLOEXEC;
    bool reads = (desired_access & GENERIC_READ) != 0;
    bool writes = (desired_access & GENERIC_WRITE) != 0;
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    switch (creation_disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    int fd = open(name, flags, 0666);
    if (fd == -1) {
        set_last_error_from_errno(errno);
        return INVALID_HANDLE_VALUE;
    }
    return new HandleObject{HandleKind::file, fd};
}

BOOL CreatePipe(HANDLE* read_end, HANDLE* write_end, void*, DWORD) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == -1) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    *read_end = new HandleObject{HandleKind::file, fds[0]};
    *write_end = new HandleObject{HandleKind::file, fds[1]};
    return TRUE;
}

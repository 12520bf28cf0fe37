// Kernel services on POSIX: clocks, sleep, files, errors and process exit.

#include "platform/posix/console.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

HandleObject std_file_objects[3] = {
    {HandleKind::file, 0},
    {HandleKind::file, 1},
    {HandleKind::file, 2},
};

HANDLE std_handles[3];
bool std_handles_ready = false;
// A standard descriptor that is a terminal becomes a terminal console when
// it is first asked for, so a program that never asks leaves it alone.
bool std_handle_unresolved[3];

int std_slot(DWORD which) {
    if (which == STD_INPUT_HANDLE) return 0;
    if (which == STD_OUTPUT_HANDLE) return 1;
    if (which == STD_ERROR_HANDLE) return 2;
    return -1;
}

void init_std_handles() {
    if (std_handles_ready) return;
    std_handles_ready = true;
    for (int i = 0; i < 3; ++i) {
        // A descriptor that is not open is a missing handle, as on Windows.
        std_handles[i] = fcntl(i, F_GETFD) == -1 ? nullptr : &std_file_objects[i];
        std_handle_unresolved[i] = std_handles[i] != nullptr && isatty(i);
    }
}

bool is_std_file_object(HandleObject* object) {
    return object >= &std_file_objects[0] && object <= &std_file_objects[2];
}

uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

HandleObject* handle_object(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<HandleObject*>(handle);
}

void set_last_error_from_errno(int error_number) {
    DWORD code;
    switch (error_number) {
    case 0: code = ERROR_SUCCESS; break;
    case EPIPE: code = ERROR_BROKEN_PIPE; break;
    case EBADF: code = ERROR_INVALID_HANDLE; break;
    case ENOSPC: code = ERROR_DISK_FULL; break;
    case ENOMEM: code = ERROR_NOT_ENOUGH_MEMORY; break;
    case EACCES:
    case EPERM: code = ERROR_ACCESS_DENIED; break;
    case ENOENT: code = ERROR_FILE_NOT_FOUND; break;
    case EINVAL: code = ERROR_INVALID_PARAMETER; break;
    case EIO: code = ERROR_IO_DEVICE; break;
    default: code = ERROR_INVALID_DATA; break;
    }
    last_error = code;
}

DWORD GetLastError(void) { return last_error; }

void SetLastError(DWORD error) { last_error = error; }

DWORD GetTickCount(void) {
    // Milliseconds of the monotonic clock, wrapping at 2^32 as the Windows count does.
    return static_cast<DWORD>(monotonic_ns() / 1000000u);
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart = 1000000000;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    count->QuadPart = static_cast<LONGLONG>(monotonic_ns());
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    timespec wait;
    wait.tv_sec = milliseconds / 1000;
    wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // A signal handled elsewhere must not cut the sleep short.
    while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
    }
}

HANDLE GetStdHandle(DWORD which) {
    int slot = std_slot(which);
    if (slot < 0) {
        last_error = ERROR_INVALID_HANDLE;
        return INVALID_HANDLE_VALUE;
    }
    init_std_handles();
    if (std_handle_unresolved[slot]) {
        std_handle_unresolved[slot] = false;
        HANDLE console = terminal_std_handle(slot);
        if (console) std_handles[slot] = console;
    }
    return std_handles[slot];
}

HANDLE peek_std_handle(DWORD which) {
    int slot = std_slot(which);
    if (slot < 0) return nullptr;
    init_std_handles();
    return std_handle_unresolved[slot] ? nullptr : std_handles[slot];
}

BOOL SetStdHandle(DWORD which, HANDLE handle) {
    int slot = std_slot(which);
    if (slot < 0) {
        last_error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    init_std_handles();
    std_handles[slot] = handle;
    std_handle_unresolved[slot] = false;
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read_count, void*) {
    if (read_count) *read_count = 0;
    HandleObject* object = handle_object(file);
    if (object && object->kind == HandleKind::console_input) {
        return ReadConsoleA(file, buffer, to_read, read_count, nullptr);
    }
    if (object == nullptr || object->kind != HandleKind::file) {
        last_error = ERROR_INVALID_HANDLE;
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
        last_error = ERROR_INVALID_HANDLE;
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
            last_error = ERROR_NO_DATA;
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
        last_error = ERROR_INVALID_HANDLE;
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

HANDLE CreateFileA(const char* name, DWORD desired_access, DWORD, void*, DWORD creation_disposition,
                   DWORD, HANDLE) {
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
    default: last_error = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE;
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

void ExitProcess(UINT exit_code) {
    // exit() runs the at-exit steps, among them the console's restoring of
    // the terminal, before the process ends.
    exit(static_cast<int>(exit_code));
}

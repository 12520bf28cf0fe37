// Kernel services on POSIX: clocks, sleep, the last-error value and process
// exit. Handles and files are in files.cpp, heaps in heap.cpp.

#include "platform/posix/kernel.h"
#include "platform/posix/win32_api.h"

#include <errno.h>
#include <time.h>

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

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

void ExitProcess(UINT exit_code) {
    // exit() runs the at-exit steps, among them the console's restoring of
    // the terminal, before the process ends.
    exit(static_cast<int>(exit_code));
}

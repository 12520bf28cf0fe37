#pragma once

// The kernel services' own helpers beside the Win32 calls (kernel.cpp).

// Sets the calling thread's last-error value to the Win32 code for a POSIX
// error number.
void set_last_error_from_errno(int error_number);

#pragma once

// The one header through which system code reaches the Win32 and run-time
// library services it calls. On Windows these are the system's own; on POSIX
// the subset we use is declared in posix/win32_api.h and implemented beside it.
#ifdef _WIN32
#include <windows.h>
#include <ctype.h>
#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN64
// 64-bit msvcrt refuses any change of the x87 precision control (there is
// no x87 arithmetic to control) and reports an invalid parameter; callers
// that state the precision get the other settings applied.
static inline unsigned int platform_controlfp(unsigned int new_value, unsigned int mask) {
    return _controlfp(new_value, mask & ~_MCW_PC);
}
#define _controlfp platform_controlfp
#endif
#else
#include "platform/posix/win32_api.h"
#endif

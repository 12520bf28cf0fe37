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
#else
#include "platform/posix/win32_api.h"
#endif

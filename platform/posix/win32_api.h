#pragma once

// The Win32 and msvcrt names that branchbench calls, declared for POSIX with
// the meanings and values the Windows programs rely on. Written from what the
// programs expect of each service; only the subset in use is here.
//
// Its files form layers that never call or include back up (checked,
// terminal/ included, by tests/platform/posix_layers.py):
//   screen.cpp          the screen buffer as a plain model (cells, cursor,
//                       window, text placement, scrolling) with a record of
//                       what changed; console_input.h the input queue;
//   terminal/           the terminal, in layers of its own (terminal_state.h);
//   console_control.cpp signals as control events (control_events.h);
//   console.cpp         the Win32 console calls, presenting once per call;
//   handle_object.h     what a handle points at, for every service;
//   std_handles.cpp     the standard handle table; files.cpp the calls on
//                       handles and files; kernel.cpp time, sleep, errors, exit;
//   keyboard.cpp        the one key table the key decoder and MapVirtualKeyA
//                       read; line_edit.cpp a typed line's editing;
//   msvcrt_format.cpp   _snprintf; control_word.cpp _controlfp; heap.cpp
//                       the heaps; large_pages.cpp large pages for the surface;
//   console_start.cpp   the terminal taken at start, linked only into the
//                       programs.

#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <pthread.h>

#define WINAPI

typedef int BOOL;
typedef unsigned char BYTE;
typedef char CHAR;
typedef uint16_t WORD;
typedef int16_t SHORT;
// Fixed at 32 bits: unsigned long, which Windows uses here, is 64 bits on most 64-bit POSIX
// systems and would change wraparound and structure layout.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef size_t SIZE_T;
typedef DWORD* LPDWORD;

#define TRUE 1
#define FALSE 0
// All bits set, so it differs from null. A caller of CreateFileA must compare with this value; a
// null test would let a failed open through.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// The two halves overlay QuadPart, which works for a little-endian layout. For example, QuadPart
// 4294967298 (2^32 + 2) reads as HighPart 1 and LowPart 2.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

// Error codes that callers test.
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_DATA 13
#define ERROR_OUTOFMEMORY 14
#define ERROR_WRITE_FAULT 29
#define ERROR_READ_FAULT 30
#define ERROR_HANDLE_EOF 38
#define ERROR_NOT_SUPPORTED 50
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BROKEN_PIPE 109
#define ERROR_DISK_FULL 112
#define ERROR_NO_DATA 232
#define ERROR_OPERATION_ABORTED 995
#define ERROR_IO_DEVICE 1117

// --- kernel: time ---------------------------------------------------------
DWORD GetTickCount(void);
// Counts per second. Elapsed seconds are the difference of two counter readings divided by this:
// 3000000 counts at 1000000 per second are 3 seconds.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
void Sleep(DWORD milliseconds);

// --- kernel: heaps --------------------------------------------------------
#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

HANDLE HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size);
BOOL HeapDestroy(HANDLE handle);
LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes);
// Keep the old pointer until the result is known: on failure the call returns null and the
// original block is still allocated.
LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE handle, DWORD flags, LPVOID block);
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);
BOOL HeapValidate(HANDLE handle, DWORD flags, LPCVOID block);
// The heap is shared by the whole process, so a caller must not destroy it as it would a heap from
// HeapCreate.
HANDLE GetProcessHeap(void);

// --- kernel: critical sections -------------------------------------------
typedef struct _CRITICAL_SECTION {
    // Held by value, so a section must stay at one address once initialised; using a copy of a
    // pthread mutex is undefined. Whether its owner may enter twice depends on the attributes
    // given at initialisation, since a default mutex does not promise it.
    pthread_mutex_t mutex;
} CRITICAL_SECTION;
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

// Must run before the first Enter; DeleteCriticalSection belongs after the last Leave, when no
// thread holds or waits for the section.
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

// --- kernel: handles, files, errors, process -----------------------------
#define STD_INPUT_HANDLE ((DWORD)-10)
// Selectors for GetStdHandle and SetStdHandle, not handles themselves. As a DWORD, -11 is
// 4294967285.
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

HANDLE GetStdHandle(DWORD which);
BOOL SetStdHandle(DWORD which, HANDLE handle);
// A reader has to test both the result and the count: the end of a file is success with zero
// bytes, while a pipe whose writing end is closed may report failure.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written, void* overlapped);
BOOL CloseHandle(HANDLE handle);

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

// Files by name, and "CONIN$" / "CONOUT$" for the console's input and its
// active screen buffer. Fails with INVALID_HANDLE_VALUE.
HANDLE CreateFileA(const char* name, DWORD desired_access, DWORD share_mode, void* security, DWORD creation_disposition,
                   DWORD flags, HANDLE template_file);
// The caller owns both ends and closes each one. A reader sees the end of the data once the
// writing end is closed.
BOOL CreatePipe(HANDLE* read_end, HANDLE* write_end, void* security, DWORD size);
// Read it straight after the failing call, before another call can replace the value.
DWORD GetLastError(void);
void SetLastError(DWORD error);
[[noreturn]] void ExitProcess(UINT exit_code);

// --- run-time library (msvcrt) -------------------------------------------
#define _MCW_EM 0x0008001fu
#define _MCW_IC 0x00040000u
#define _MCW_RC 0x00000300u
#define _MCW_PC 0x00030000u
// A set bit masks its exception, so no trap is raised. The six _EM_ bits together make _MCW_EM:
// 0x1f for the first five plus 0x00080000 for denormals.
#define _EM_INEXACT 0x00000001u
#define _EM_UNDERFLOW 0x00000002u
#define _EM_OVERFLOW 0x00000004u
#define _EM_ZERODIVIDE 0x00000008u
#define _EM_INVALID 0x00000010u
#define _EM_DENORMAL 0x00080000u
#define _RC_NEAR 0x00000000u
#define _RC_DOWN 0x00000100u
#define _RC_UP 0x00000200u
// Equal to _RC_DOWN | _RC_UP, so rounding is a two-bit field: mask with _MCW_RC and compare,
// instead of testing single bits.
#define _RC_CHOP 0x00000300u
// Zero is a real setting here; it takes effect only when _MCW_PC is passed as the mask.
#define _PC_64 0x00000000u
#define _PC_53 0x00010000u
#define _PC_24 0x00020000u

// Reads and changes the floating-point control word: the bits of mask are
// taken from new_value. Returns the control word afterwards.
unsigned int _controlfp(unsigned int new_value, unsigned int mask);

// msvcrt's bounded formatter: returns the character count, or -1 when the
// text does not fit in count bytes (a text of exactly count characters is
// stored without its zero byte). Exponents have at least three digits.
int _snprintf(char* buffer, size_t count, const char* format, ...) __attribute__((format(printf, 3, 4)));

// --- console ----------------------------------------------------------------
// A console handle is either a memory console (tests make one with
// CreateConsoleScreenBuffer and install it with SetStdHandle) or the process's
// terminal. A file or a pipe is not a console: these calls fail on it.

typedef struct _COORD {
    // Zero-based column and row. Arithmetic on a SHORT gives an int, so brace initialisation from
    // a computed value needs a cast back.
    SHORT X;
    SHORT Y;
} COORD;

// All four edges are inclusive: {0, 0, 1, 1} covers two columns and two rows, and a full row of
// width w ends at Right = w - 1.
typedef struct _SMALL_RECT {
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
} SMALL_RECT;

typedef struct _CHAR_INFO {
    // Storing AsciiChar sets one of the two bytes and leaves the other as it was, so clear the
    // structure first if UnicodeChar may be read.
    union {
        WORD UnicodeChar;
        CHAR AsciiChar;
    } Char;
    WORD Attributes;
} CHAR_INFO;

typedef struct _CONSOLE_SCREEN_BUFFER_INFO {
    // The size of the whole buffer, not of its visible part; srWindow gives the visible part in
    // buffer coordinates.
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
} CONSOLE_SCREEN_BUFFER_INFO;

typedef struct _KEY_EVENT_RECORD {
    BOOL bKeyDown;
    WORD wRepeatCount;
    WORD wVirtualKeyCode;
    WORD wVirtualScanCode;
    union {
        WORD UnicodeChar;
        CHAR AsciiChar;
    } uChar;
    // Also carries lock states such as NUMLOCK_ON, so test modifiers with a bit mask; comparing
    // the whole value fails when a lock is on.
    DWORD dwControlKeyState;
} KEY_EVENT_RECORD;

typedef struct _MOUSE_EVENT_RECORD {
    COORD dwMousePosition;
    DWORD dwButtonState;
    DWORD dwControlKeyState;
    DWORD dwEventFlags;
} MOUSE_EVENT_RECORD;

typedef struct _WINDOW_BUFFER_SIZE_RECORD {
    COORD dwSize;
} WINDOW_BUFFER_SIZE_RECORD;

typedef struct _MENU_EVENT_RECORD {
    UINT dwCommandId;
} MENU_EVENT_RECORD;

typedef struct _FOCUS_EVENT_RECORD {
    BOOL bSetFocus;
} FOCUS_EVENT_RECORD;

// EventType says which member of the union is valid; reading another one reinterprets unrelated
// bytes.
typedef struct _INPUT_RECORD {
    WORD EventType;
    union {
        KEY_EVENT_RECORD KeyEvent;
        MOUSE_EVENT_RECORD MouseEvent;
        WINDOW_BUFFER_SIZE_RECORD WindowBufferSizeEvent;
        MENU_EVENT_RECORD MenuEvent;
        FOCUS_EVENT_RECORD FocusEvent;
    } Event;
} INPUT_RECORD;

#define KEY_EVENT 0x0001
#define MOUSE_EVENT 0x0002
#define WINDOW_BUFFER_SIZE_EVENT 0x0004
#define MENU_EVENT 0x0008
#define FOCUS_EVENT 0x0010

#define RIGHT_ALT_PRESSED 0x0001
#define LEFT_ALT_PRESSED 0x0002
// Left and right keys have separate bits: either Ctrl is the mask 0x000C, either Alt 0x0003.
#define RIGHT_CTRL_PRESSED 0x0004
#define LEFT_CTRL_PRESSED 0x0008
#define SHIFT_PRESSED 0x0010
#define NUMLOCK_ON 0x0020
#define SCROLLLOCK_ON 0x0040
#define CAPSLOCK_ON 0x0080
#define ENHANCED_KEY 0x0100

#define ENABLE_PROCESSED_INPUT 0x0001
#define ENABLE_LINE_INPUT 0x0002
#define ENABLE_ECHO_INPUT 0x0004
#define ENABLE_WINDOW_INPUT 0x0008
#define ENABLE_MOUSE_INPUT 0x0010
// Shares the value 1 with ENABLE_PROCESSED_INPUT; the meaning depends on whether the mode belongs
// to an input or an output handle.
#define ENABLE_PROCESSED_OUTPUT 0x0001
#define ENABLE_WRAP_AT_EOL_OUTPUT 0x0002

#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
// The numbering jumps from 2 to 5, so these codes cannot index a dense table.
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6

// An attribute is the OR of foreground bits in the low four and background bits in the next four:
// 0x1E is a blue background with intense red and green, which shows as yellow.
#define FOREGROUND_BLUE 0x0001
#define FOREGROUND_GREEN 0x0002
#define FOREGROUND_RED 0x0004
#define FOREGROUND_INTENSITY 0x0008
#define BACKGROUND_BLUE 0x0010
#define BACKGROUND_GREEN 0x0020
#define BACKGROUND_RED 0x0040
#define BACKGROUND_INTENSITY 0x0080

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CONSOLE_TEXTMODE_BUFFER 1

#define MAPVK_VK_TO_VSC 0
#define MAPVK_VSC_TO_VK 1
#define MAPVK_VK_TO_CHAR 2

// Virtual-key codes that the programs and their tests name.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
// Digits are contiguous, so a keypad digit d is VK_NUMPAD0 + d, for example 0x65 for 5.
#define VK_NUMPAD0 0x60
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91

// TRUE stops the event from reaching further handlers. Windows calls the routine on a separate
// thread, so state it touches is shared with the main one.
typedef BOOL (*PHANDLER_ROUTINE)(DWORD control_type);

BOOL AllocConsole(void);
HANDLE CreateConsoleScreenBuffer(DWORD desired_access, DWORD share_mode, const void* security, DWORD flags,
                                 LPVOID reserved);
BOOL SetConsoleScreenBufferSize(HANDLE output, COORD size);
BOOL GetConsoleMode(HANDLE console, DWORD* mode);
BOOL SetConsoleMode(HANDLE console, DWORD mode);
BOOL GetConsoleScreenBufferInfo(HANDLE output, CONSOLE_SCREEN_BUFFER_INFO* info);
BOOL SetConsoleTextAttribute(HANDLE output, WORD attributes);
BOOL WriteConsoleOutputA(HANDLE output, const CHAR_INFO* cells, COORD cells_size, COORD cells_origin,
                         SMALL_RECT* region);
BOOL ReadConsoleOutputA(HANDLE output, CHAR_INFO* cells, COORD cells_size, COORD cells_origin, SMALL_RECT* region);
BOOL ScrollConsoleScreenBufferA(HANDLE output, const SMALL_RECT* scroll, const SMALL_RECT* clip, COORD destination,
                                const CHAR_INFO* fill);
BOOL FillConsoleOutputAttribute(HANDLE output, WORD attribute, DWORD length, COORD start, DWORD* written);
BOOL FillConsoleOutputCharacterA(HANDLE output, CHAR character, DWORD length, COORD start, DWORD* written);
BOOL SetConsoleCursorPosition(HANDLE output, COORD position);
BOOL SetConsoleWindowInfo(HANDLE output, BOOL absolute, const SMALL_RECT* window);
BOOL PeekConsoleInputA(HANDLE input, INPUT_RECORD* records, DWORD length, DWORD* read);
BOOL ReadConsoleInputA(HANDLE input, INPUT_RECORD* records, DWORD length, DWORD* read);
BOOL WriteConsoleInputA(HANDLE input, const INPUT_RECORD* records, DWORD length, DWORD* written);
BOOL GetNumberOfConsoleInputEvents(HANDLE input, DWORD* count);
BOOL FlushConsoleInputBuffer(HANDLE input);
BOOL ReadConsoleA(HANDLE input, LPVOID buffer, DWORD to_read, DWORD* read, void* control);
BOOL WriteConsoleA(HANDLE output, const void* buffer, DWORD to_write, DWORD* written, LPVOID reserved);
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
// Ctrl+C or Ctrl+Break for process group 0, as typed at the console: here
// the console is the process's own, so only this process gets it.
BOOL GenerateConsoleCtrlEvent(DWORD event, DWORD process_group);

// --- user -------------------------------------------------------------------
UINT MapVirtualKeyA(UINT code, UINT map_type);

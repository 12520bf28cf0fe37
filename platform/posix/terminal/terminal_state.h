#pragma once

// The terminal's one record and the helpers its files share; internal to
// them. The files form layers, each calling only those below it:
//   terminal_modes.cpp    the record, the terminal's modes (one way to change
//                         them) and the mode as found, writing to it;
//   terminal_input.cpp    key bytes into the input queue, the cursor query;
//   terminal_present.cpp  presenting what the screen model recorded;
//   terminal_line.cpp     a line read with its echo;
//   terminal.cpp          the console on the terminal: its objects, made on
//                         first use.
//
// The record's modes are guarded by mode_lock (read without it only from
// signal handlers and on abort); its descriptors and console objects are
// used from the console calls.

// The model's types only: the terminal's own interface (terminal.h) sits
// above every file here.
#include "platform/posix/console_input.h"
#include "platform/posix/screen.h"

#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <termios.h>

#include <atomic>
#include <string>
#include <vector>

namespace terminal_internal {

struct Terminal {
    // --- modes, guarded by mode_lock ---
    pthread_mutex_t mode_lock = PTHREAD_MUTEX_INITIALIZER;
    bool found_valid = false;         // found_mode holds the mode as the process found it
    int mode_fd = -1;                 // the descriptor whose mode is noted and set
    termios found_mode = {};          // put back on every way out and while the process is stopped
    bool owned = false;               // the console owns the terminal: it holds mode_for(owned_console_mode)
    DWORD owned_console_mode = 0;     // the console input mode the terminal's mode follows
    bool applied = false;             // the terminal holds applied_mode, which is ours
    termios applied_mode = {};        // the mode last set
    bool final_restore = false;       // put back for good, the process is ending: nothing changes it after
    bool stopping = false;            // handed back for a stop: nothing sets our mode until the resume
    bool handed_back = false;         // resumed in the background: the terminal is taken back in the foreground
    bool restore_registered = false;  // terminal_restore is an at-exit step
    // A cursor query was sent and its reply is being read: a stop waits for
    // it, or the shell would read the reply as typed text.
    bool query_in_flight = false;
    pthread_cond_t query_done = PTHREAD_COND_INITIALIZER;  // query_in_flight cleared
    // The terminal saved its colours (and cursor) before ours. Only done where
    // the cursor's place is known: putting them back moves the cursor there.
    std::atomic<bool> sgr_saved{false};

    // --- the console on it ---
    std::atomic<bool> made{false};     // the descriptors below are set and the console is the terminal's
    int in_fd = -1;                    // key bytes and replies; -1 when the terminal cannot be read
    int out_fd = -1;                   // escape sequences and text
    bool shown_known = false;          // shown_attribute is what the terminal draws with
    WORD shown_attribute = 0;          // the colours the terminal is set to draw with
    std::string* pending = nullptr;    // key bytes read but not yet decoded; made with the console
    int replies_due = 0;               // cursor-position queries not answered yet
    uint64_t held_since_ms = 0;        // when a possible reply's first part began to wait
    bool gone = false;                 // the terminal went away: reads fail or end
    bool cursor_known = false;         // the terminal told where its cursor is
    std::atomic<bool> resumed{false};  // continued after a stop: where is the cursor now?
    ConsoleInput* input = nullptr;     // made on first use
    ScreenBuffer* output = nullptr;    // made on first use
};

// The record (terminal_modes.cpp). Constant-initialized (nothing runs before
// it is ready, and signal handlers and the at-exit step may read it at any
// time); what it holds on the heap is made with the console and lives until
// process exit.
extern Terminal terminal;

// The console's record once it is made, else null.
inline Terminal* made_terminal() { return terminal.made ? &terminal : nullptr; }

// --- modes and writing (terminal_modes.cpp) ----------------------------------

void write_all(int fd, const char* data, size_t count);

// Whether this process may change the terminal now: it is in the
// terminal's foreground, or the terminal is not its controlling terminal.
bool may_set_modes(int fd);

// Holds a job-control signal off for the calling thread; gives back the mask
// to restore.
sigset_t hold_signal(int number);
void release_signals(const sigset_t& old);

// What a change of the terminal's modes is for.
enum class ModeChange {
    console,  // the console input mode given is the one in force from now
    again,    // the console's mode, set again if the terminal lost it
    suspend,  // the process stops: the terminal as found, colours included
    resume,   // it goes on after a stop: the console's mode again
    restore,  // it ends: the terminal as found, for good
};

// The one way the terminal's modes change (see terminal_modes.cpp). True
// when the console's mode is in force (keys come unechoed).
bool change_modes(Terminal* t, ModeChange change, DWORD console_mode = 0, bool continued = false);

// A cursor query may be sent only between these two, and only when the
// first says so (the terminal is ours and no stop is under way); a stop
// hands the terminal back only after the second, so the reply is never left
// for the shell.
bool begin_cursor_query(Terminal* t);
void end_cursor_query(Terminal* t);

// Drops what was typed and not read yet, only from the foreground (in the
// background the keys are the shell's).
void discard_typed(int fd);

// Takes note of the found mode of fd, once.
bool find_mode(int fd);

// The console owns the terminal it reads from: from now on keys wait
// unechoed until a program reads them.
void own_terminal(int fd);

// The console input mode the terminal was found in; a console's default
// when it was not found.
DWORD found_console_mode(Terminal* t);

// Moves the terminal's cursor to where the buffer has it.
void append_cursor(const ScreenBuffer* b, std::string& out);

// --- key bytes and replies (terminal_input.cpp) ----------------------------------

enum class Got { nothing, bytes, gone };

// Asks the terminal where its cursor is (ESC [ 6 n, answered ESC [ row ; col R).
bool query_cursor(Terminal* t, int* row, int* col);

// The buffer's cursor to the terminal's row and column (counted from 1).
void place_cursor(ScreenBuffer* b, int row, int col);

// Asks for the cursor again after a stop; true when the console's cursor
// moved.
bool catch_up_after_stop(Terminal* t);

// Reads what there is and decodes it into key records; with up_to_line,
// decoding stops after the first line end.
Got gather_keys(Terminal* t, std::vector<INPUT_RECORD>& records, bool up_to_line);

// Waits for more bytes.
void wait_for_keys(Terminal* t, Got last);

// --- presenting (terminal_present.cpp) ---------------------------------------

// Text written through and placed by the terminal, so that the buffer
// follows where the terminal puts it.
void write_through(ScreenBuffer* b, const char* text, size_t count);

// --- a line (terminal_line.cpp) --------------------------------------------------

// A line, edited as a console does and echoed to echo (null: not echoed);
// false when the terminal cannot be read or has gone.
bool read_line_echoed(Terminal* t, ScreenBuffer* echo, std::string& line);

}  // namespace terminal_internal

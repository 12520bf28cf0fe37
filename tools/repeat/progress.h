#pragma once

// The progress line on standard error, for a person watching a terminal:
// what is being run, and the time left once a step has given a pace. It is
// cleared when the work ends, and also when Ctrl+C, SIGTERM or SIGHUP ends
// the tool (on Windows: Ctrl+C, Ctrl+Break and the console's close), so no
// stale line stays on the screen.

#include <string>

// Shows text as the progress line, in place of the one before.
void show_progress_line(const std::string& text);

// Clears the progress line, if one is shown.
void clear_progress_line();

// ", about 12 s left" from the seconds the first done of total steps took;
// empty before the first step is done or after the last.
std::string time_left_text(double elapsed_s, int done, int total);

// The system's part: the handlers that clear the line when a signal ends the
// tool, each then passing the signal on to the handler it found
// (progress_posix.cpp, progress_windows.cpp). shown is read by them.
void guard_progress_line(volatile int* shown, const char* clearing, int clearing_size);

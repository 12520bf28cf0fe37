#pragma once

// What the repeat tool needs of the system: its cold drawings each in a
// process of its own. One implementation per system, chosen by the build.

#include <stdio.h>

#include <string>
#include <vector>

// How a child process ended, or why it never ran.
struct ChildOutcome {
    bool started;        // false: it could not be started, error says why
    bool killed;         // ended by a signal (POSIX systems only); code is the signal
    unsigned long code;  // its exit status, or the signal that ended it
    std::string error;   // why it could not be started, or why waiting for it failed
};

// Runs program with arguments (arguments[0] is the program's own name) and
// collects its standard output; standard input and error are the caller's.
ChildOutcome run_collecting_output(const std::string& program, const std::vector<std::string>& arguments,
                                   std::string* output);

// The path of this program's executable, for starting it again.
std::string own_executable(const char* argv0);

// This process's identifier, as the system names processes.
unsigned long own_process_id();

// Whether standard error is a terminal or console that a person watches.
bool error_output_is_terminal();

// The operating system's name and version, as the system reports them
// (uname; RtlGetVersion on Windows).
void system_version(std::string* name, std::string* version);

// Emulation the system shows, in words ("wine 9.0 on Linux 6.1.0"), or
// empty; the processor's own signs (cpuid) are read elsewhere.
std::string system_emulation();

// The logical processors the system offers.
long logical_processors();

#pragma once

// Child processes: the repeat tool's cold drawings each run in a process of
// their own. One implementation per system, chosen by the build.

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

// What became of a child process, as the end of a sentence ("exited with
// status 3").
std::string outcome_text(const ChildOutcome& outcome);

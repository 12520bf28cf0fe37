#pragma once

// What the repeat tool needs of the system to run its cold drawings each in
// a process of its own: one implementation per system, chosen by the build.

#include <string>
#include <vector>

// Runs program with arguments (arguments[0] is the program's own name) and
// collects its standard output; standard input and error are the caller's.
// Returns its exit status, or -1 when it could not be started.
int run_collecting_output(const std::string& program, const std::vector<std::string>& arguments, std::string* output);

// The path of this program's executable, for starting it again.
std::string own_executable(const char* argv0);

// This process's identifier, as the system names processes.
unsigned long own_process_id();

// Whether standard error is a terminal or console that a person watches.
bool error_output_is_terminal();

#pragma once

// Child processes: the repeat tool's cold drawings each run in a process of
// their own, and a round's warm blocks in processes it speaks to line by
// line. One implementation per system, chosen by the build.

#include <string>
#include <vector>

// Every child runs in a group of its own with whatever it starts (a process
// group on POSIX systems, a job object on Windows), so that the group ends
// with it: when the tool ends it (a limit passed, an error), when the tool
// ends (Ctrl+C, SIGTERM, SIGHUP, any exit), and, on Linux, when the tool is
// killed outright (the child's parent-death signal).

// How a child process ended, or why it never ran.
struct ChildOutcome {
    bool started;        // false: it could not be started, error says why
    bool killed;         // ended by a signal (POSIX systems only); code is the signal
    unsigned long code;  // its exit status, or the signal that ended it
    std::string error;   // why it could not be started, why waiting for it failed, or the limit it passed
};

// What a child may take: its time, and what it may print. A child that
// passes either is ended with what it started, and the outcome says which.
struct ChildLimits {
    double seconds;            // from its start to its end; 0: no limit
    unsigned long most_bytes;  // of its standard output
};

// Runs program with arguments (arguments[0] is the program's own name) and
// collects its standard output; its standard error is the caller's, and
// its standard input the null device on POSIX systems (the caller's on
// Windows). A child stopped (by the terminal, under stty tostop) is ended
// at once, and the outcome says so.
// A process the child leaves behind holding its output ends with it.
ChildOutcome run_collecting_output(const std::string& program, const std::vector<std::string>& arguments,
                                   const ChildLimits& limits, std::string* output);

// The path of this program's executable, for starting it again. The file
// this process runs from is remembered as that path's program (see below).
std::string own_executable(const char* argv0);

// A program's file, as the system tells one file from another: a file
// moved over the path, or rewritten by a build, differs.
struct ProgramIdentity {
    unsigned long long device = 0, file = 0, size = 0, modified = 0;
};

// The identity of the file at path. False when it cannot be read.
bool identify_program(const std::string& path, ProgramIdentity* identity);

// Every start of a program path after its first must find the file first
// started (or, for this program, the file it runs from): a build replaced
// during a comparison is not taken for the one timed so far. False with
// *error saying so when the file at path is another; a path not started
// before is remembered. Called by run_collecting_output and
// start_linked_child before they start a child.
bool same_program_as_before(const std::string& path, std::string* error);
void remember_program(const std::string& path, const ProgramIdentity& identity);

// This process's identifier, as the system names processes.
unsigned long own_process_id();

// The CPU time the calling thread has used, in seconds, and the step that
// clock moves in: on Linux a nanosecond; on Windows GetThreadTimes counts
// whole clock ticks, 15.625 ms on a default system. A drawing whose wall
// time exceeds this thread's CPU time by more than the step lost the
// processor to another thread for the difference.
double thread_cpu_seconds();
double thread_cpu_step_seconds();

// What became of a child process, as the end of a sentence ("exited with
// status 3").
std::string outcome_text(const ChildOutcome& outcome);

// A child process spoken to line by line: what the parent sends arrives on
// the child's standard input, and the child answers on its standard output.
// Its standard error is the caller's; one stopped is reported at once, as
// run_collecting_output does. The fields are the system's handles.
struct LinkedChild {
    bool started = false;
    long long process = -1;
    long long group = -1;  // the job object it runs in (Windows); its process group is process (POSIX)
    long long to_child = -1, from_child = -1;
    std::string pending;  // read from the child, not yet taken as a line
    std::string error;    // why it could not be started, or why its last line was not taken
};

// The longest line taken from a linked child.
constexpr unsigned long longest_child_line = 4096;

// Starts program with arguments (arguments[0] is its own name). Returns
// false, with child->error set, when it could not be started.
bool start_linked_child(const std::string& program, const std::vector<std::string>& arguments, LinkedChild* child);

// Sends one line ("\n" is added). False when the child no longer reads.
bool send_line(LinkedChild* child, const std::string& line);

// Waits up to seconds for the child's next line, without its line end.
// False when the child's output ended first, or, with child->error saying
// so, when the time passed or the line grew longer than longest_child_line.
bool receive_line(LinkedChild* child, double seconds, std::string* line);

// Closes the child's input and output, waits up to seconds for it to end,
// and ends it with what it started.
ChildOutcome end_linked_child(LinkedChild* child, double seconds);

// What read_from_child returns when the time passed with nothing to read.
constexpr long read_timed_out = -2;

// The system's read of what the child wrote, under receive_line: the bytes
// read, 0 at the end of its output (or once the child has ended and what it
// wrote is read), -1 on an error, or read_timed_out after seconds.
long read_from_child(LinkedChild* child, char* buffer, unsigned long size, double seconds);

// Keeps this process, and the children it starts from now on, on the one
// processor it runs on now: two builds timed one after the other then meet
// the same processor, whatever one processor does that another does not.
// False when the system will not (nothing is then changed). Release gives
// back the processors it had before.
bool hold_to_current_processor();
void release_processor();

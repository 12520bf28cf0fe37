// The repeat tool's child processes on POSIX systems (posix_spawn with the
// child's standard output on a pipe); see tools/child_process.h.

#include "tools/child_process.h"

#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX asks the program to declare it; glibc declares it too, with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

// The pipe is read to its end before the child is waited for; the other way round, a child that
// filled the pipe would block while this process waited on it.
ChildOutcome run_collecting_output(const std::string& program, const std::vector<std::string>& arguments,
                                   std::string* output) {
    ChildOutcome outcome = {false, false, 0, ""};
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        outcome.error = std::string("no pipe for its output: ") + strerror(errno);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null. The pointers before it borrow the
    // caller's strings, which outlive the call.
    argv.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // read reports the end only once no write end is open anywhere, so this process's own copy
    // must go before the loop below.
    close(pipe_ends[1]);
    // posix_spawn returns its error number, so the text comes from spawned and not from errno.
    if (spawned != 0) {
        close(pipe_ends[0]);
        outcome.error = program + ": " + strerror(spawned);
        return outcome;
    }
    outcome.started = true;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_ends[0], buffer, sizeof buffer)) != 0) {
        if (n > 0) output->append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    close(pipe_ends[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            // started stays true here, so outcome_text gives this error alone, without "could not
            // be started".
            outcome.error = std::string("waiting for it failed: ") + strerror(errno);
            return outcome;
        }
    }
    // The status packs both cases: exit(3) gives killed false and code 3, an end by signal 9 gives
    // killed true and code 9.
    outcome.killed = WIFSIGNALED(status);
    outcome.code = static_cast<unsigned long>(outcome.killed ? WTERMSIG(status) : WEXITSTATUS(status));
    return outcome;
}

std::string own_executable(const char* argv0) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // Without a readable /proc link the name the program was called by is used. readlink adds no
    // terminating null, hence the explicit length below.
    if (n <= 0) return argv0;
    return std::string(path, static_cast<size_t>(n));
}

unsigned long own_process_id() { return static_cast<unsigned long>(getpid()); }

// The repeat tool's child processes on POSIX systems (posix_spawn with the
// child's standard output on a pipe, or a socket for a linked child); see tools/repeat/child_process.h.

#include "tools/repeat/child_process.h"

#include <errno.h>
#include <sched.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX asks the program to declare it; glibc declares it too, with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

// Waits for a child, through interruptions by signals.
ChildOutcome wait_for(pid_t pid) {
    ChildOutcome outcome = {true, false, 0, ""};
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.error = std::string("waiting for it failed: ") + strerror(errno);
            return outcome;
        }
    }
    outcome.killed = WIFSIGNALED(status);
    outcome.code = static_cast<unsigned long>(outcome.killed ? WTERMSIG(status) : WEXITSTATUS(status));
    return outcome;
}

// Starts program with the file actions given, which it then frees. Returns
// 0 or posix_spawn's error number.
int spawn_with(const std::string& program, const std::vector<std::string>& arguments,
               posix_spawn_file_actions_t* actions, pid_t* pid) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(pid, program.c_str(), actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(actions);
    return spawned;
}

}  // namespace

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
    pid_t pid;
    const int spawned = spawn_with(program, arguments, &actions, &pid);
    close(pipe_ends[1]);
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
    return wait_for(pid);
}

// One socket carries both ways: the parent's sends then take MSG_NOSIGNAL,
// so a child that has gone is an error to report, not a SIGPIPE.
bool start_linked_child(const std::string& program, const std::vector<std::string>& arguments, LinkedChild* child) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        child->error = std::string("no socket to speak to it: ") + strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t pid;
    const int spawned = spawn_with(program, arguments, &actions, &pid);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        child->error = program + ": " + strerror(spawned);
        return false;
    }
    child->started = true;
    child->process = pid;
    child->to_child = child->from_child = ends[0];
    return true;
}

bool send_line(LinkedChild* child, const std::string& line) {
    const std::string text = line + "\n";
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(static_cast<int>(child->to_child), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

long read_from_child(LinkedChild* child, char* buffer, unsigned long size) {
    for (;;) {
        const ssize_t n = read(static_cast<int>(child->from_child), buffer, size);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

ChildOutcome end_linked_child(LinkedChild* child) {
    if (!child->started) return ChildOutcome{false, false, 0, child->error};
    close(static_cast<int>(child->to_child));
    child->to_child = child->from_child = -1;
    child->started = false;
    return wait_for(static_cast<pid_t>(child->process));
}

std::string own_executable(const char* argv0) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return argv0;
    return std::string(path, static_cast<size_t>(n));
}

unsigned long own_process_id() { return static_cast<unsigned long>(getpid()); }

namespace {
// The processors this process had before hold_to_current_processor.
cpu_set_t processors_before;
bool processor_held = false;
}  // namespace

bool hold_to_current_processor() {
    if (processor_held) return true;
    const int current = sched_getcpu();
    if (current < 0 || current >= CPU_SETSIZE ||
        sched_getaffinity(0, sizeof processors_before, &processors_before) != 0) {
        return false;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(current, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return false;
    processor_held = true;
    return true;
}

void release_processor() {
    if (!processor_held) return;
    sched_setaffinity(0, sizeof processors_before, &processors_before);
    processor_held = false;
}

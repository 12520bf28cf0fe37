// The repeat tool's child processes on POSIX systems (fork and exec, the
// child's standard output on a pipe, or a socket for a linked child); see
// tools/repeat/child_process.h.

#include "tools/repeat/child_process.h"

#include <dirent.h>
#include <errno.h>
#include <math.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <utility>
#include <vector>

#include "tools/common/ending_signals.h"

// POSIX asks the program to declare it; glibc declares it too, with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

using Clock = std::chrono::steady_clock;

// The process groups of the children alive now, each led by its child: the
// most the tool has at once is two warm blocks. Read by the signal handler.
constexpr int most_groups = 8;
volatile sig_atomic_t live_groups[most_groups];

bool handlers_installed = false;
bool handled[ending_signal_count];  // which of ending_signals the handler took (none that was ignored)

void end_live_groups() {
    for (int i = 0; i < most_groups; ++i) {
        if (live_groups[i] > 0) kill(-static_cast<pid_t>(live_groups[i]), SIGKILL);
    }
}

// The children's groups would outlive the tool: they are not in its group,
// so a Ctrl+C at the terminal never reaches them.
void end_children_and_die(int signal_number) {
    end_live_groups();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Written on each SIGCHLD, so that a wait wakes when a child stops (its
// end wakes it through the child's process descriptor).
int child_signal_pipe[2] = {-1, -1};

void note_child_signal(int) {
    const int saved = errno;
    const char byte = 0;
    (void)!write(child_signal_pipe[1], &byte, 1);
    errno = saved;
}

void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    if (pipe2(child_signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action = {};
        action.sa_handler = note_child_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, nullptr);
    }
    for (int i = 0; i < ending_signal_count; ++i) {
        struct sigaction old = {};
        sigaction(ending_signals[i], nullptr, &old);
        handled[i] = old.sa_handler != SIG_IGN;  // ignored stays ignored
        if (!handled[i]) continue;
        struct sigaction action = {};
        action.sa_handler = end_children_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(ending_signals[i], &action, nullptr);
    }
    atexit(end_live_groups);
    // What a child leaves behind, even in a session of its own, comes back
    // to the tool to be ended, rather than to the system's first process.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void remember_group(pid_t pid) {
    for (int i = 0; i < most_groups; ++i) {
        if (live_groups[i] == 0) {
            live_groups[i] = pid;
            return;
        }
    }
}

void forget_group(pid_t pid) {
    for (int i = 0; i < most_groups; ++i) {
        if (live_groups[i] == pid) live_groups[i] = 0;
    }
}

// Starts program in a process group of its own, with input as its
// standard input and output as its standard output, every other
// descriptor of the parent's closed by exec. Returns 0 or the error number.
int spawn_in_group(const std::string& program, const std::vector<std::string>& arguments, int input, int output,
                   pid_t* pid) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The exec's failure comes back on this pipe; it closes on a good exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    install_handlers();
    const pid_t parent = getpid();
    const sigset_t mask = block_ending_signals();
    const pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < ending_signal_count; ++i) {
            if (handled[i]) signal(ending_signals[i], SIG_DFL);
        }
        setpgid(0, 0);
        // The last resort: the tool killed outright takes its child along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        if (dup2(input, STDIN_FILENO) >= 0 && dup2(output, STDOUT_FILENO) >= 0) {
            execve(program.c_str(), argv.data(), environ);
        }
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    const int fork_error = errno;
    if (child > 0) {
        setpgid(child, child);  // also here, so that no kill can come before the child's own
        remember_group(child);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return fork_error;
    }
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        forget_group(child);
        return error;
    }
    *pid = child;
    return 0;
}

Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

double seconds_until(Clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// Whether the child has ended (left unreaped, so that its group's number
// stays its own while the group is killed).
bool has_ended(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A descriptor that becomes readable when the child ends, or -1 on systems
// without one (the waits then look again at growing steps).
int process_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

enum class Waited { readable, ended, timed_out, stopped };

// The signal that stopped the child, or 0 while it runs (left unreaped).
int stop_signal(pid_t pid) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid ||
        info.si_code != CLD_STOPPED) {
        return 0;
    }
    return info.si_status;
}

// Waits for fd to be readable (fd -1: not watched) or the child to end or
// be stopped, until the deadline.
Waited wait_for_child(int fd, pid_t pid, int pidfd, Clock::time_point deadline, bool timed) {
    int step_ms = 1;
    for (;;) {
        if (has_ended(pid)) return Waited::ended;
        if (stop_signal(pid) != 0) return Waited::stopped;
        int timeout = -1;
        if (timed) {
            const double left = seconds_until(deadline);
            if (left <= 0.0) return Waited::timed_out;
            timeout = left > 3600.0 ? 3600000 : static_cast<int>(left * 1000.0) + 1;
        }
        if (pidfd < 0 && (timeout < 0 || timeout > step_ms)) timeout = step_ms;
        step_ms = step_ms < 250 ? 2 * step_ms : 250;
        struct pollfd watched[3] = {{fd, POLLIN, 0}, {pidfd, POLLIN, 0}, {child_signal_pipe[0], POLLIN, 0}};
        const int n = poll(watched, 3, timeout);
        if (n > 0 && watched[2].revents != 0) {
            char bytes[64];
            while (read(child_signal_pipe[0], bytes, sizeof bytes) > 0) {
            }
        }
        if (n > 0 && watched[0].revents != 0) return Waited::readable;
    }
}

// What is said of a child stopped by sig: by the terminal when it wrote
// to it or read it from its background process group (as under stty tostop).
std::string stopped_text(int sig) {
    if (sig == SIGTTOU || sig == SIGTTIN) {
        return std::string("was stopped by the terminal (") + (sig == SIGTTOU ? "SIGTTOU" : "SIGTTIN") +
               ": it wrote to or read the terminal from its own process group)";
    }
    return "was stopped by signal " + std::to_string(sig);
}

bool is_live_group(pid_t pid) {
    for (int i = 0; i < most_groups; ++i) {
        if (live_groups[i] == pid) return true;
    }
    return false;
}

// This process's children, and whether each has ended (a zombie), read
// from /proc.
std::vector<std::pair<pid_t, bool>> own_children() {
    std::vector<std::pair<pid_t, bool>> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    const pid_t self = getpid();
    while (const struct dirent* entry = readdir(proc)) {
        char* end;
        const long pid = strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char path[64], text[512];
        snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE* file = fopen(path, "re");
        if (file == nullptr) continue;
        const size_t n = fread(text, 1, sizeof text - 1, file);
        fclose(file);
        text[n] = '\0';
        // PID (NAME) STATE PARENT ..., the name may hold anything.
        const char* after = strrchr(text, ')');
        char state = 0;
        long parent = 0;
        if (after != nullptr && sscanf(after + 1, " %c %ld", &state, &parent) == 2 && parent == self) {
            found.emplace_back(static_cast<pid_t>(pid), state == 'Z');
        }
    }
    closedir(proc);
    return found;
}

// Ends and reaps what the tool's children left behind, which came back to
// it: every child of the tool but those it speaks to now. Returns how many
// were still running, each ended and seen to end.
int end_left_behind() {
    int ended = 0;
    // Each one ended may hand back what it started in turn.
    for (int pass = 0; pass < 16; ++pass) {
        bool any = false;
        for (const auto& [pid, zombie] : own_children()) {
            if (is_live_group(pid)) continue;
            any = true;
            if (!zombie) {
                kill(-pid, SIGKILL);
                kill(pid, SIGKILL);
            }
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (!zombie) ++ended;
        }
        if (!any) break;
    }
    return ended;
}

// Ends the child's group and reaps the child, and ends what it left
// behind outside its group.
ChildOutcome end_group(pid_t pid) {
    kill(-pid, SIGKILL);
    ChildOutcome outcome = {true, false, 0, ""};
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.error = std::string("waiting for it failed: ") + strerror(errno);
            forget_group(pid);
            return outcome;
        }
    }
    forget_group(pid);
    outcome.killed = WIFSIGNALED(status);
    outcome.code = static_cast<unsigned long>(outcome.killed ? WTERMSIG(status) : WEXITSTATUS(status));
    if (end_left_behind() > 0) outcome.error = "ended, leaving a process behind outside its group (ended too)";
    return outcome;
}

std::string limit_text(const char* what, double seconds) {
    char text[96];
    snprintf(text, sizeof text, "%s within its limit of %g s, and was ended", what, seconds);
    return text;
}

// Waits up to the deadline for the child to end, then ends its group.
ChildOutcome finish_child(pid_t pid, int pidfd, Clock::time_point deadline, bool timed, double seconds) {
    const Waited waited = wait_for_child(-1, pid, pidfd, deadline, timed);
    const int sig = waited == Waited::stopped ? stop_signal(pid) : 0;
    ChildOutcome outcome = end_group(pid);
    if (waited == Waited::stopped) outcome.error = stopped_text(sig) + ", and was ended";
    else if (waited != Waited::ended) outcome.error = limit_text("did not end", seconds);
    return outcome;
}

// What is readable on fd now, without waiting, up to its end.
void drain(int fd, std::string* output, unsigned long most) {
    char buffer[4096];
    struct pollfd watched = {fd, POLLIN, 0};
    while (output->size() <= most && poll(&watched, 1, 0) > 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        output->append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

ChildOutcome run_collecting_output(const std::string& program, const std::vector<std::string>& arguments,
                                   const ChildLimits& limits, std::string* output) {
    ChildOutcome outcome = {false, false, 0, ""};
    if (!same_program_as_before(program, &outcome.error)) return outcome;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        outcome.error = std::string("no pipe for its output: ") + strerror(errno);
        return outcome;
    }
    const bool timed = limits.seconds > 0.0;
    const Clock::time_point deadline = deadline_after(timed ? limits.seconds : 0.0);
    pid_t pid;
    // Input from the null device: a child that reads gets its end rather
    // than the terminal, which would stop it from its own process group.
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int spawned = nothing < 0 ? errno : spawn_in_group(program, arguments, nothing, pipe_ends[1], &pid);
    if (nothing >= 0) close(nothing);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        outcome.error = program + ": " + strerror(spawned);
        return outcome;
    }
    const int pidfd = process_descriptor(pid);
    std::string failure;
    char buffer[4096];
    for (;;) {
        const Waited waited = wait_for_child(pipe_ends[0], pid, pidfd, deadline, timed);
        if (waited == Waited::timed_out) {
            failure = limit_text("did not end", limits.seconds);
            break;
        }
        if (waited == Waited::stopped) {
            failure = stopped_text(stop_signal(pid)) + ", and was ended";
            break;
        }
        if (waited == Waited::ended) {
            // What it wrote is in the pipe; anything later is from what it left behind.
            drain(pipe_ends[0], output, limits.most_bytes);
            struct pollfd watched = {pipe_ends[0], POLLIN, 0};
            if (output->size() <= limits.most_bytes && poll(&watched, 1, 0) == 0) {
                failure = "ended, leaving a process that held its output (ended too)";
            }
            break;
        }
        const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno != EINTR) break;
        if (n > 0) output->append(buffer, static_cast<size_t>(n));
        if (output->size() > limits.most_bytes) break;
    }
    close(pipe_ends[0]);
    if (output->size() > limits.most_bytes) {
        output->resize(limits.most_bytes);
        failure = "printed more than " + std::to_string(limits.most_bytes) + " bytes, and was ended";
    }
    outcome = failure.empty() ? finish_child(pid, pidfd, deadline, timed, limits.seconds) : end_group(pid);
    if (!failure.empty()) outcome.error = failure;
    if (pidfd >= 0) close(pidfd);
    return outcome;
}

// One socket carries both ways: the parent's sends then take MSG_NOSIGNAL,
// so a child that has gone is an error to report, not a SIGPIPE.
bool start_linked_child(const std::string& program, const std::vector<std::string>& arguments, LinkedChild* child) {
    if (!same_program_as_before(program, &child->error)) return false;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        child->error = std::string("no socket to speak to it: ") + strerror(errno);
        return false;
    }
    pid_t pid;
    const int spawned = spawn_in_group(program, arguments, ends[1], ends[1], &pid);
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
        const ssize_t n = send(static_cast<int>(child->to_child), text.data() + sent, text.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

long read_from_child(LinkedChild* child, char* buffer, unsigned long size, double seconds) {
    const int fd = static_cast<int>(child->from_child);
    const pid_t pid = static_cast<pid_t>(child->process);
    const Clock::time_point deadline = deadline_after(seconds);
    const int pidfd = process_descriptor(pid);
    const Waited waited = wait_for_child(fd, pid, pidfd, deadline, true);
    if (pidfd >= 0) close(pidfd);
    if (waited == Waited::timed_out) return read_timed_out;
    if (waited == Waited::stopped) {
        child->error = stopped_text(stop_signal(pid));
        return -1;
    }
    if (waited == Waited::ended) {
        // What it wrote before its end is there now; a process it left
        // behind holding the socket gets no more time.
        struct pollfd watched = {fd, POLLIN, 0};
        if (poll(&watched, 1, 0) <= 0) return 0;
    }
    for (;;) {
        const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return -1;
    }
}

ChildOutcome end_linked_child(LinkedChild* child, double seconds) {
    if (!child->started) return ChildOutcome{false, false, 0, child->error};
    close(static_cast<int>(child->to_child));
    child->to_child = child->from_child = -1;
    child->started = false;
    const pid_t pid = static_cast<pid_t>(child->process);
    const int pidfd = process_descriptor(pid);
    ChildOutcome outcome = finish_child(pid, pidfd, deadline_after(seconds), true, seconds);
    if (pidfd >= 0) close(pidfd);
    return outcome;
}

namespace {

ProgramIdentity identity_of(const struct stat& st) {
    ProgramIdentity id;
    id.device = static_cast<unsigned long long>(st.st_dev);
    id.file = static_cast<unsigned long long>(st.st_ino);
    id.size = static_cast<unsigned long long>(st.st_size);
    id.modified = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ULL +
                  static_cast<unsigned long long>(st.st_mtim.tv_nsec);
    return id;
}

}  // namespace

bool identify_program(const std::string& path, ProgramIdentity* identity) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *identity = identity_of(st);
    return true;
}

std::string own_executable(const char* argv0) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return argv0;
    std::string own(path, static_cast<size_t>(n));
    // The file running now, even where another has taken its name since.
    struct stat st;
    if (stat("/proc/self/exe", &st) == 0) remember_program(own, identity_of(st));
    return own;
}

unsigned long own_process_id() { return static_cast<unsigned long>(getpid()); }

double thread_cpu_seconds() {
    timespec t = {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return NAN;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double thread_cpu_step_seconds() {
    timespec t = {};
    if (clock_getres(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return NAN;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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

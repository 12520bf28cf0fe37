// The repeat tool's child processes on Windows (CreateProcess, each child
// in a job object of its own that ends with the tool, its standard output
// on a pipe read with a time limit); see tools/repeat/child_process.h.

#include "tools/repeat/child_process.h"

#include <windows.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <string>

#include "tools/common/windows_error_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// One argument as the C run-time's parser reads it back: quoted, with
// backslashes doubled before a quote.
void append_quoted(std::string* line, const std::string& argument) {
    line->push_back('"');
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        line->append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line->push_back(c);
    }
    line->append(2 * backslashes, '\\');
    line->push_back('"');
}

// The command line CreateProcess takes for these arguments.
std::string command_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line.push_back(' ');
        append_quoted(&line, arguments[i]);
    }
    return line;
}

HANDLE handle_of(long long value) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(value)); }
long long value_of(HANDLE handle) { return static_cast<long long>(reinterpret_cast<intptr_t>(handle)); }

// A pipe whose read end, the parent's, is read with a time limit
// (overlapped: an anonymous pipe cannot be), and whose write end the child
// inherits.
bool make_output_pipe(HANDLE* read_end, HANDLE* write_end, std::string* error) {
    static unsigned long made = 0;
    char name[96];
    snprintf(name, sizeof name, "\\\\.\\pipe\\branchbench_repeat-%lu-%lu", GetCurrentProcessId(), ++made);
    *read_end = CreateNamedPipeA(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    if (*read_end == INVALID_HANDLE_VALUE) {
        *error = "no pipe for its output: " + last_error_text();
        return false;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    *write_end = CreateFileA(name, GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*write_end == INVALID_HANDLE_VALUE) {
        *error = "no pipe for its output: " + last_error_text();
        CloseHandle(*read_end);
        return false;
    }
    return true;
}

// Starts program in a job object of its own that kills it, and what it
// starts, when the job's last handle closes: the tool's, at its end
// whatever ends it. *job is null when the system would not put it in one.
bool start_in_job(const std::string& program, const std::vector<std::string>& arguments, HANDLE input, HANDLE output,
                  PROCESS_INFORMATION* process, HANDLE* job, std::string* error) {
    std::string line = command_line(arguments);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        process)) {
        *error = program + ": " + last_error_text();
        return false;
    }
    *job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (*job != nullptr && (!SetInformationJobObject(*job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
                            !AssignProcessToJobObject(*job, process->hProcess))) {
        CloseHandle(*job);
        *job = nullptr;
    }
    ResumeThread(process->hThread);
    CloseHandle(process->hThread);
    return true;
}

// Ends the child and what it started, and takes its exit code.
ChildOutcome end_job(HANDLE process, HANDLE job) {
    ChildOutcome outcome = {true, false, 0, ""};
    if (job != nullptr) TerminateJobObject(job, 1);
    else TerminateProcess(process, 1);
    DWORD code = 0;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) {
        outcome.error = "waiting for it failed: " + last_error_text();
    }
    outcome.code = code;
    if (job != nullptr) CloseHandle(job);
    CloseHandle(process);
    return outcome;
}

DWORD milliseconds_until(Clock::time_point deadline) {
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0.0) return 0;
    return left > 3600.0 ? 3600000 : static_cast<DWORD>(left * 1000.0) + 1;
}

Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Reads what the child wrote, waiting up to ms: the bytes read, 0 at the
// end of its output, -1 on an error, or read_timed_out. *ended: the child
// ended with the pipe still open, held by a process it left behind.
long read_within(HANDLE pipe, HANDLE process, char* buffer, DWORD size, DWORD ms, bool* ended) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return -1;
    DWORD n = 0;
    long result = -1;
    if (ReadFile(pipe, buffer, size, &n, &overlapped)) {
        result = static_cast<long>(n);
    } else if (GetLastError() == ERROR_BROKEN_PIPE) {
        result = 0;
    } else if (GetLastError() == ERROR_IO_PENDING) {
        HANDLE waited[2] = {overlapped.hEvent, process};
        const DWORD which = WaitForMultipleObjects(2, waited, FALSE, ms);
        if (which != WAIT_OBJECT_0) CancelIo(pipe);
        // Completed, or cancelled: what it read meanwhile counts.
        if (GetOverlappedResult(pipe, &overlapped, &n, TRUE) && n > 0) {
            result = static_cast<long>(n);
        } else if (which == WAIT_OBJECT_0) {
            result = GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        } else if (which == WAIT_OBJECT_0 + 1) {
            *ended = true;
            result = 0;
        } else if (which == WAIT_TIMEOUT) {
            result = read_timed_out;
        }
    }
    CloseHandle(overlapped.hEvent);
    return result;
}

}  // namespace

ChildOutcome run_collecting_output(const std::string& program, const std::vector<std::string>& arguments,
                                   const ChildLimits& limits, std::string* output) {
    ChildOutcome outcome = {false, false, 0, ""};
    if (!same_program_as_before(program, &outcome.error)) return outcome;
    HANDLE read_end, write_end;
    if (!make_output_pipe(&read_end, &write_end, &outcome.error)) return outcome;
    PROCESS_INFORMATION process = {};
    HANDLE job = nullptr;
    const bool started = start_in_job(program, arguments, GetStdHandle(STD_INPUT_HANDLE), write_end, &process, &job,
                                      &outcome.error);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return outcome;
    }
    const bool timed = limits.seconds > 0.0;
    const Clock::time_point deadline = deadline_after(timed ? limits.seconds : 0.0);
    char text[96];
    std::string failure;
    char buffer[4096];
    for (;;) {
        bool ended = false;
        const long n = read_within(read_end, process.hProcess, buffer, sizeof buffer,
                                   timed ? milliseconds_until(deadline) : INFINITE, &ended);
        if (n > 0) {
            output->append(buffer, static_cast<size_t>(n));
            if (output->size() <= limits.most_bytes) continue;
            output->resize(limits.most_bytes);
            failure = "printed more than " + std::to_string(limits.most_bytes) + " bytes, and was ended";
        } else if (n == read_timed_out) {
            snprintf(text, sizeof text, "did not end within its limit of %g s, and was ended", limits.seconds);
            failure = text;
        } else if (ended) {
            failure = "ended, leaving a process that held its output (ended too)";
        }
        break;
    }
    CloseHandle(read_end);
    if (failure.empty() &&
        WaitForSingleObject(process.hProcess, timed ? milliseconds_until(deadline) : INFINITE) != WAIT_OBJECT_0) {
        snprintf(text, sizeof text, "did not end within its limit of %g s, and was ended", limits.seconds);
        failure = text;
    }
    outcome = end_job(process.hProcess, job);
    if (!failure.empty()) outcome.error = failure;
    return outcome;
}

// Two pipes, one each way; the parent's ends are not inherited, so a second
// linked child cannot hold the first one's input open.
bool start_linked_child(const std::string& program, const std::vector<std::string>& arguments, LinkedChild* child) {
    if (!same_program_as_before(program, &child->error)) return false;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0)) {
        child->error = "no pipe for its input: " + last_error_text();
        return false;
    }
    if (!make_output_pipe(&out_read, &out_write, &child->error)) {
        CloseHandle(in_read);
        CloseHandle(in_write);
        return false;
    }
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION process = {};
    HANDLE job = nullptr;
    const bool started = start_in_job(program, arguments, in_read, out_write, &process, &job, &child->error);
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (!started) {
        CloseHandle(in_write);
        CloseHandle(out_read);
        return false;
    }
    child->started = true;
    child->process = value_of(process.hProcess);
    child->group = value_of(job);
    child->to_child = value_of(in_write);
    child->from_child = value_of(out_read);
    return true;
}

bool send_line(LinkedChild* child, const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    return WriteFile(handle_of(child->to_child), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

long read_from_child(LinkedChild* child, char* buffer, unsigned long size, double seconds) {
    bool ended = false;
    return read_within(handle_of(child->from_child), handle_of(child->process), buffer, size,
                       milliseconds_until(deadline_after(seconds)), &ended);
}

ChildOutcome end_linked_child(LinkedChild* child, double seconds) {
    ChildOutcome outcome = {child->started, false, 0, child->error};
    if (!child->started) return outcome;
    CloseHandle(handle_of(child->to_child));
    CloseHandle(handle_of(child->from_child));
    const HANDLE process = handle_of(child->process);
    const bool ended = WaitForSingleObject(process, milliseconds_until(deadline_after(seconds))) == WAIT_OBJECT_0;
    outcome = end_job(process, handle_of(child->group));
    if (!ended) {
        char text[96];
        snprintf(text, sizeof text, "did not end within its limit of %g s, and was ended", seconds);
        outcome.error = text;
    }
    child->started = false;
    return outcome;
}

bool identify_program(const std::string& path, ProgramIdentity* identity) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    const auto joined = [](DWORD high, DWORD low) { return (static_cast<unsigned long long>(high) << 32) | low; };
    identity->device = info.dwVolumeSerialNumber;
    identity->file = joined(info.nFileIndexHigh, info.nFileIndexLow);
    identity->size = joined(info.nFileSizeHigh, info.nFileSizeLow);
    identity->modified = joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    return true;
}

std::string own_executable(const char* argv0) {
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return argv0;
    std::string own(path, n);
    // A running program can be renamed on Windows, and another put in its
    // place: the file first found there is taken for the one running.
    ProgramIdentity identity;
    if (identify_program(own, &identity)) remember_program(own, identity);
    return own;
}

unsigned long own_process_id() { return GetCurrentProcessId(); }

double thread_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return NAN;
    const auto hundreds = [](const FILETIME& f) {
        return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    return (hundreds(kernel) + hundreds(user)) * 1e-7;
}

// The clock tick GetThreadTimes counts in, as the system keeps it; the
// default 15.625 ms when it will not say.
double thread_cpu_step_seconds() {
    DWORD adjustment = 0, increment = 0;
    BOOL disabled = FALSE;
    if (GetSystemTimeAdjustment(&adjustment, &increment, &disabled) && increment > 0) return increment * 1e-7;
    return 0.015625;
}

namespace {
// The processors this process had before hold_to_current_processor.
DWORD_PTR processors_before = 0;
bool processor_held = false;
}  // namespace

bool hold_to_current_processor() {
    if (processor_held) return true;
    DWORD_PTR process_mask = 0, system_mask = 0;
    const DWORD current = GetCurrentProcessorNumber();
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) || current >= 8 * sizeof(DWORD_PTR)) {
        return false;
    }
    const DWORD_PTR one = static_cast<DWORD_PTR>(1) << current;
    if ((process_mask & one) == 0 || !SetProcessAffinityMask(GetCurrentProcess(), one)) return false;
    processors_before = process_mask;
    processor_held = true;
    return true;
}

void release_processor() {
    if (!processor_held) return;
    SetProcessAffinityMask(GetCurrentProcess(), processors_before);
    processor_held = false;
}

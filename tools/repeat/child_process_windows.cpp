// The repeat tool's child processes on Windows (CreateProcess with the
// child's standard output on a pipe); see tools/repeat/child_process.h.

#include "tools/repeat/child_process.h"

#include <windows.h>

#include <stdint.h>

#include <string>

namespace {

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

// The system's text for the last error, without its line end.
std::string last_error_text() {
    const DWORD error = GetLastError();
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    if (n == 0) return "error " + std::to_string(error);
    return std::string(text, n);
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

}  // namespace

ChildOutcome run_collecting_output(const std::string& program, const std::vector<std::string>& arguments,
                                   std::string* output) {
    ChildOutcome outcome = {false, false, 0, ""};
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        outcome.error = "no pipe for its output: " + last_error_text();
        return outcome;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    std::string line = command_line(arguments);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    if (!started) outcome.error = program + ": " + last_error_text();
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return outcome;
    }
    outcome.started = true;
    char buffer[4096];
    DWORD n;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) output->append(buffer, n);
    CloseHandle(read_end);
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code)) {
        outcome.error = "waiting for it failed: " + last_error_text();
    }
    outcome.code = code;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return outcome;
}

// Two pipes, one each way; the parent's ends are not inherited, so a second
// linked child cannot hold the first one's input open.
bool start_linked_child(const std::string& program, const std::vector<std::string>& arguments, LinkedChild* child) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0)) {
        child->error = "no pipe for its input: " + last_error_text();
        return false;
    }
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        child->error = "no pipe for its output: " + last_error_text();
        CloseHandle(in_read);
        CloseHandle(in_write);
        return false;
    }
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    std::string line = command_line(arguments);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    if (!started) child->error = program + ": " + last_error_text();
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (!started) {
        CloseHandle(in_write);
        CloseHandle(out_read);
        return false;
    }
    CloseHandle(process.hThread);
    child->started = true;
    child->process = value_of(process.hProcess);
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

long read_from_child(LinkedChild* child, char* buffer, unsigned long size) {
    DWORD n = 0;
    if (!ReadFile(handle_of(child->from_child), buffer, size, &n, nullptr)) {
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<long>(n);
}

ChildOutcome end_linked_child(LinkedChild* child) {
    ChildOutcome outcome = {child->started, false, 0, child->error};
    if (!child->started) return outcome;
    CloseHandle(handle_of(child->to_child));
    CloseHandle(handle_of(child->from_child));
    const HANDLE process = handle_of(child->process);
    DWORD code = 0;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) {
        outcome.error = "waiting for it failed: " + last_error_text();
    }
    outcome.code = code;
    CloseHandle(process);
    child->started = false;
    return outcome;
}

std::string own_executable(const char* argv0) {
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return argv0;
    return std::string(path, n);
}

unsigned long own_process_id() { return GetCurrentProcessId(); }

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

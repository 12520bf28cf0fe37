// The repeat tool's child processes on Windows (CreateProcess with the
// child's standard output on a pipe); see tools/child_process.h.

#include "tools/child_process.h"

#include <windows.h>

#include <string>

namespace {

// One argument as the C run-time's parser reads it back: quoted, with
// backslashes doubled before a quote.
void append_quoted(std::string* line, const std::string& argument) {
    // Quotes go round every argument, so an empty one survives as "" and one with spaces stays
    // whole.
    line->push_back('"');
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they mean. Before a quote,
        // one backslash becomes 2 * 1 + 1 = 3, which read back as a backslash and a literal quote;
        // before any other character the count is unchanged.
        line->append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line->push_back(c);
    }
    line->append(2 * backslashes, '\\');
    line->push_back('"');
}

// The system's text for the last error, without its line end.
std::string last_error_text() {
    // Taken first, before another system call can replace it.
    const DWORD error = GetLastError();
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    if (n == 0) return "error " + std::to_string(error);
    return std::string(text, n);
}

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
    // The attributes made both ends inheritable; the child is to get only the write end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line.push_back(' ');
        append_quoted(&line, arguments[i]);
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // Inheritance must be TRUE for the child to receive the handles in startup. The command line
    // is passed as a writable buffer, hence &line[0] and not c_str().
    const BOOL started = CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // The text is fetched before CloseHandle, which could change the last error.
    if (!started) outcome.error = program + ": " + last_error_text();
    // While this copy stayed open, ReadFile would never see the end of the pipe, even after the
    // child had exited.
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
    // The exit code is final only once the process has ended, so the wait comes first; the output
    // is already drained, so the child cannot be stuck writing.
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code)) {
        outcome.error = "waiting for it failed: " + last_error_text();
    }
    outcome.code = code;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return outcome;
}

std::string own_executable(const char* argv0) {
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path too long for the buffer is cut and the buffer's size returned, so n >= sizeof path
    // means an incomplete path.
    if (n == 0 || n >= sizeof path) return argv0;
    return std::string(path, n);
}

unsigned long own_process_id() { return GetCurrentProcessId(); }

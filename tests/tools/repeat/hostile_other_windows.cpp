// A stand-in for another build of branchbench_repeat under Windows (the
// Python one's twin, for the Windows build under wine), hostile as the
// environment's BB_HOSTILE says:
//   handshake silent  never answers its handshake
//   handshake holder  answers, and leaves a process holding its output
//   cold hang         hangs in its cold runs
//   cold flood        prints without end in its cold runs
//   replace           after its first cold run, moves a copy of the file
//                     BB_REPLACE names over it, as a rebuild does
//   cold full         pads its cold run's line to 4096 bytes, its limit exactly
//   draw hang         hangs at its warm block's first draw
// Otherwise it answers as a build would, with BB_HOSTILE_TIME as its time
// and BB_HOSTILE_CPU as the wall and CPU times beside it.
// Each hang first creates the file named by its own path and ".hanging".

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

std::string fault() {
    const char* text = getenv("BB_HOSTILE");
    return text != nullptr ? text : "";
}

void hang() {
    char path[MAX_PATH + 16];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        strcpy(path + n, ".hanging");
        const HANDLE mark = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    }
    Sleep(INFINITE);
}

// A process of its own, this program again, that inherits the standard
// output and keeps it open.
void leave_holder() {
    char path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    char line[] = "holder --hold";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(path, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// A copy of target put in its place, the first time only (a mark beside
// it tells): a running program cannot be replaced, but it can be moved
// away first, as a rebuild does on Windows.
void replace_once(const std::string& target) {
    const std::string mark = target + ".replaced", copy = target + ".new";
    if (GetFileAttributesA(mark.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    const HANDLE h = CreateFileA(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    const std::string away = target + ".old";
    if (CopyFileA(target.c_str(), copy.c_str(), FALSE) && MoveFileExA(target.c_str(), away.c_str(), 0)) {
        MoveFileExA(copy.c_str(), target.c_str(), 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = fault();
    const char* time_text = getenv("BB_HOSTILE_TIME") != nullptr ? getenv("BB_HOSTILE_TIME") : "0.004";
    const char* cpu_text = getenv("BB_HOSTILE_CPU") != nullptr ? getenv("BB_HOSTILE_CPU") : "0.004 0.004";
    if (argc == 2 && strcmp(argv[1], "--hold") == 0) Sleep(INFINITE);
    if (argc == 3 && strcmp(argv[1], "--handshake") == 0) {
        if (what == "handshake silent") hang();
        printf("branchbench_repeat rounds 3\nedition %s ready\nfact\tcpu_brand\t0\tA Made-Up Processor\n", argv[2]);
        fflush(stdout);
        if (what == "handshake holder") leave_holder();
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--cold-run") == 0) {
        if (what == "cold hang") hang();
        if (what == "cold flood") {
            static char line[65536];
            memset(line, '1', sizeof line);
            while (fwrite(line, 1, sizeof line, stdout) == sizeof line) {
            }
            return 1;
        }
        if (what == "cold full") {
            // Bytes as written: no carriage return added to the line end.
            _setmode(_fileno(stdout), _O_BINARY);
            printf("%-4095s\n",
                   (std::string(time_text) + " " + std::to_string(GetCurrentProcessId()) + " 1 " + cpu_text).c_str());
            return fflush(stdout) == 0 ? 0 : 3;
        }
        printf("%s %lu 1 %s\n", time_text, GetCurrentProcessId(), cpu_text);
        const char* target = getenv("BB_REPLACE");
        if (what == "replace" && target != nullptr) replace_once(target);
        return fflush(stdout) == 0 ? 0 : 3;
    }
    if (argc == 4 && strcmp(argv[1], "--warm-serve") == 0) {
        printf("ready %lu\n", GetCurrentProcessId());
        fflush(stdout);
        char line[64];
        while (fgets(line, sizeof line, stdin) != nullptr) {
            if (strncmp(line, "draw", 4) == 0) {
                if (what == "draw hang") hang();
                printf("%s %s\n", time_text, cpu_text);
            } else if (strncmp(line, "end", 3) == 0) {
                printf("figure 1\n");
                return fflush(stdout) == 0 ? 0 : 3;
            }
            fflush(stdout);
        }
        return 3;
    }
    return 2;
}

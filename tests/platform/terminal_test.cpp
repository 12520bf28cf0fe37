// The terminal console in a pseudo-terminal: whichever way the program ends,
// the terminal is left in the mode it had before. And the cursor-position
// reply taken out of the terminal's bytes.

#include "platform/platform.h"
#include "platform/posix/terminal/terminal.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

enum class Ending { ctrl_c_key, hang_up, terminate, exit_normally, exit_process, close_handled };

std::atomic<bool> close_seen{false};

BOOL take_close(DWORD event) {
    if (event != CTRL_CLOSE_EVENT) return FALSE;
    close_seen = true;
    return TRUE;
}

// In a forked child: the pseudo-terminal's slave side becomes its
// controlling terminal and its standard descriptors.
void take_terminal(int master, int slave) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
}

// The program in the child: a console on the terminal, its input polled
// (which puts the terminal into raw mode), then the ending under test.
[[noreturn]] void child_program(Ending ending) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode) || !SetConsoleMode(in, ENABLE_PROCESSED_INPUT)) _exit(90);
    if (ending == Ending::close_handled) SetConsoleCtrlHandler(take_close, TRUE);
    INPUT_RECORD record;
    DWORD n = 0;
    if (!PeekConsoleInputA(in, &record, 1, &n)) _exit(91);
    DWORD written = 0;
    WriteConsoleA(out, "READY\r\n", 7, &written, nullptr);
    if (ending == Ending::close_handled) {
        while (!close_seen) Sleep(10);
        exit(0);
    }
    // Wait for a key, or for the signal to end the process.
    for (;;) {
        if (!ReadConsoleInputA(in, &record, 1, &n)) _exit(92);
        if (n == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
    if (ending == Ending::exit_process) ExitProcess(3);
    exit(0);
}

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Reads what the child writes until marker appears; false at end of output.
bool read_until(int master, const char* marker) {
    std::string seen;
    while (seen.find(marker) == std::string::npos) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) return false;  // a guard against a hung child, not a timing check
        char bytes[256];
        ssize_t got = read(master, bytes, sizeof bytes);
        if (got <= 0) return false;
        seen.append(bytes, static_cast<size_t>(got));
    }
    return true;
}

// The child's wait status once it has ended; meanwhile what it shows is
// read and dropped, so that a full terminal never holds it up. Once the
// terminal ends (every slave closed), the child is simply waited for.
int wait_draining(pid_t pid, int master) {
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, WNOHANG)) == 0) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char bytes[256];
            if (read(master, bytes, sizeof bytes) <= 0) break;
        }
    }
    if (waited == 0) waitpid(pid, &status, 0);
    return status;
}

struct Case {
    const char* name;
    Ending ending;
    bool signalled;
    int code;  // the signal, or the exit status
};

TEST(TerminalConsole, EveryWayOutRestoresTheTerminalMode) {
    const Case cases[] = {
        {"Ctrl+C typed", Ending::ctrl_c_key, true, SIGINT},
        {"hang-up", Ending::hang_up, true, SIGHUP},
        {"termination", Ending::terminate, true, SIGTERM},
        {"normal exit", Ending::exit_normally, false, 0},
        {"ExitProcess", Ending::exit_process, false, 3},
        {"close event taken by a handler", Ending::close_handled, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int master = -1, slave = -1;
        winsize size = {};
        size.ws_row = 24;
        size.ws_col = 80;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        termios before;
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        ASSERT_TRUE(before.c_lflag & ICANON);

        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            take_terminal(master, slave);
            child_program(c.ending);
        }
        ASSERT_TRUE(read_until(master, "READY"));
        termios during;
        ASSERT_EQ(tcgetattr(slave, &during), 0);
        EXPECT_FALSE(during.c_lflag & ICANON) << "the polled console should have left canonical mode";

        switch (c.ending) {
        case Ending::ctrl_c_key: ASSERT_EQ(write(master, "\x03", 1), 1); break;
        case Ending::hang_up: kill(pid, SIGHUP); break;
        case Ending::terminate: kill(pid, SIGTERM); break;
        case Ending::close_handled: kill(pid, SIGHUP); break;
        case Ending::exit_normally:
        case Ending::exit_process: ASSERT_EQ(write(master, "q", 1), 1); break;
        }
        int status = wait_draining(pid, master);
        if (c.signalled) {
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), c.code);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), c.code);
        }
        termios after;
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(same_mode(before, after));
        close(slave);
        close(master);
    }
}

// A stop hands the terminal back as found, and nothing the program's other
// threads do until the resume takes it again: once the job has stopped, the
// shell reads its commands from it. The child reports by its exit status.
bool canonical(int fd) {
    termios mode;
    return tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) != 0;
}

[[noreturn]] void child_stopping() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    INPUT_RECORD record;
    DWORD n = 0;
    if (!SetConsoleMode(in, ENABLE_PROCESSED_INPUT) || !PeekConsoleInputA(in, &record, 1, &n)) _exit(90);
    if (canonical(0)) _exit(91);
    terminal_suspend();
    if (!canonical(0)) _exit(92);
    // What a read woken by the stop signal does before the stop takes hold.
    if (!SetConsoleMode(in, ENABLE_PROCESSED_INPUT) || !PeekConsoleInputA(in, &record, 1, &n)) _exit(90);
    if (!canonical(0)) _exit(93);
    terminal_resume(false);
    if (canonical(0)) _exit(94);
    exit(0);
}

TEST(TerminalConsole, NothingTakesTheTerminalBetweenStopAndResume) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        take_terminal(master, slave);
        child_stopping();
    }
    close(slave);
    int status = wait_draining(pid, master);
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    // 93: the console's mode came back before the resume.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct ReplyCase {
    const char* name;
    std::string bytes;
    bool taken;
    int row, col;
    std::string rest;  // the bytes left; unchanged when nothing was taken
};

TEST(TerminalConsole, CursorReplyIsTakenOnlyWhole) {
    const ReplyCase cases[] = {
        {"plain", "\x1b[12;40R", true, 12, 40, ""},
        {"between keys", "ab\x1b[3;7Rcd", true, 3, 7, "abcd"},
        {"largest kept numbers", "\x1b[99999;99999R", true, 99999, 99999, ""},
        {"leading zeros", "\x1b[0000012;3R", true, 12, 3, ""},
        // Numbers past what is kept: in a 32-bit long the row overflowed; in
        // a 64-bit one it was cut to an int, 4294967297 becoming row 1.
        {"row of ten digits", "\x1b[4294967297;5R", false, 0, 0, "\x1b[4294967297;5R"},
        {"column of eleven digits", "\x1b[1;42949672970R", false, 0, 0, "\x1b[1;42949672970R"},
        {"row of six digits", "\x1b[100000;1R", false, 0, 0, "\x1b[100000;1R"},
        {"an over-long one, then a good one", "\x1b[12345678;1R\x1b[2;3R", true, 2, 3, "\x1b[12345678;1R"},
        {"no row", "\x1b[;5R", false, 0, 0, "\x1b[;5R"},
        {"no column", "\x1b[5;R", false, 0, 0, "\x1b[5;R"},
        {"one number", "\x1b[5R", false, 0, 0, "\x1b[5R"},
        {"three numbers", "\x1b[1;2;3R", false, 0, 0, "\x1b[1;2;3R"},
        {"not ended yet", "\x1b[12;4", false, 0, 0, "\x1b[12;4"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes;
        int row = 0, col = 0;
        EXPECT_EQ(take_cursor_reply(bytes, &row, &col), c.taken);
        EXPECT_EQ(bytes, c.rest);
        if (c.taken) {
            EXPECT_EQ(row, c.row);
            EXPECT_EQ(col, c.col);
        }
    }
}

}  // namespace

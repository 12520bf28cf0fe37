/* Loaded into branchbench_repeat with LD_PRELOAD, to show how it reports a
 * cold run whose process ends badly. BB_CHILD_FAULT chooses, before main:
 *   exit-3       each cold run's process exits with status 3
 *   signal       each cold run's process ends itself with SIGTERM
 *   stop         each cold run's process stops itself with SIGTTOU, as a
 *                write to the terminal under stty tostop stops it
 *   unlink-self  the tool deletes its own executable (a copy made by the
 *                test), so that no cold run's process can be started
 *   log          each cold run's and warm block's process appends a line
 *                "cold|warm EXECUTABLE" to the file BB_CHILD_LOG, in the
 *                order they start */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The argument that names what this process of the tool is, or "". */
static const char* run_kind(void) {
    char arguments[4096];
    FILE* file = fopen("/proc/self/cmdline", "rb");
    if (file == NULL) return 0;
    const size_t n = fread(arguments, 1, sizeof arguments - 1, file);
    fclose(file);
    arguments[n] = '\0';
    for (size_t i = 0; i < n; i += strlen(arguments + i) + 1) {
        if (strcmp(arguments + i, "--cold-run") == 0) return "cold";
        if (strcmp(arguments + i, "--warm-serve") == 0) return "warm";
    }
    return "";
}

static int is_cold_run(void) { return strcmp(run_kind(), "cold") == 0; }

static void log_start(void) {
    const char* log = getenv("BB_CHILD_LOG");
    const char* kind = run_kind();
    char path[4096], line[4200];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (log == NULL || *kind == '\0' || n <= 0) return;
    path[n] = '\0';
    const int length = snprintf(line, sizeof line, "%s %s\n", kind, path);
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    /* One write of one line, which O_APPEND keeps whole. */
    if (write(fd, line, (size_t)length) != length) _exit(99);
    close(fd);
}

__attribute__((constructor)) static void child_fault(void) {
    const char* fault = getenv("BB_CHILD_FAULT");
    if (fault == NULL) return;
    if (strcmp(fault, "log") == 0) {
        log_start();
    } else if (is_cold_run()) {
        if (strcmp(fault, "exit-3") == 0) _exit(3);
        if (strcmp(fault, "signal") == 0) kill(getpid(), SIGTERM);
        if (strcmp(fault, "stop") == 0) kill(getpid(), SIGTTOU);
    } else if (strcmp(fault, "unlink-self") == 0) {
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n > 0) {
            path[n] = '\0';
            unlink(path);
        }
    }
}

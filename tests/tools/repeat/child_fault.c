/* Loaded into branchbench_repeat with LD_PRELOAD, to show how it reports a
 * cold run whose process ends badly. BB_CHILD_FAULT chooses, before main:
 *   exit-3       each cold run's process exits with status 3
 *   signal       each cold run's process ends itself with SIGTERM
 *   unlink-self  the tool deletes its own executable (a copy made by the
 *                test), so that no cold run's process can be started */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int is_cold_run(void) {
    char arguments[4096];
    FILE* file = fopen("/proc/self/cmdline", "rb");
    if (file == NULL) return 0;
    const size_t n = fread(arguments, 1, sizeof arguments - 1, file);
    fclose(file);
    arguments[n] = '\0';
    for (size_t i = 0; i < n; i += strlen(arguments + i) + 1) {
        if (strcmp(arguments + i, "--cold-run") == 0) return 1;
    }
    return 0;
}

__attribute__((constructor)) static void child_fault(void) {
    const char* fault = getenv("BB_CHILD_FAULT");
    if (fault == NULL) return;
    if (is_cold_run()) {
        if (strcmp(fault, "exit-3") == 0) _exit(3);
        if (strcmp(fault, "signal") == 0) kill(getpid(), SIGTERM);
    } else if (strcmp(fault, "unlink-self") == 0) {
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n > 0) {
            path[n] = '\0';
            unlink(path);
        }
    }
}

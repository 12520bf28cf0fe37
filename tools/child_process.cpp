// What is said of a child process on every system; see tools/child_process.h.

#include <stdio.h>

#include "tools/child_process.h"

std::string outcome_text(const ChildOutcome& outcome) {
    if (!outcome.started) return "could not be started: " + outcome.error;
    if (!outcome.error.empty()) return outcome.error;
    char text[64];
    if (outcome.killed) {
        snprintf(text, sizeof text, "was killed by signal %lu", outcome.code);
    } else if (outcome.code >= 0x80000000UL) {
        // A Windows status code, such as 0xC0000005 for an access violation.
        snprintf(text, sizeof text, "exited with status 0x%08lX", outcome.code);
    } else {
        snprintf(text, sizeof text, "exited with status %lu", outcome.code);
    }
    return text;
}

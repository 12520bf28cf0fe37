// What is said of a child process on every system; see tools/repeat/child_process.h.

#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/repeat/child_process.h"

namespace {

// Binds a path to the identity of the file that its later starts must still find there.
struct KnownProgram {
    std::string path;
    ProgramIdentity identity;
};

// Holds at most one entry per path, since both functions that add to it search it first; entries
// stay until the process ends.
std::vector<KnownProgram> known_programs;

// All four must agree: a file rewritten in place can keep its device and file number, and then
// only size or modified tells.
bool same_identity(const ProgramIdentity& a, const ProgramIdentity& b) {
    return a.device == b.device && a.file == b.file && a.size == b.size && a.modified == b.modified;
}

}  // namespace

void remember_program(const std::string& path, const ProgramIdentity& identity) {
    for (KnownProgram& known : known_programs) {
        if (known.path == path) {
            // Overwrites what an earlier start recorded, where same_program_as_before keeps the
            // first identity.
            known.identity = identity;
            return;
        }
    }
    known_programs.push_back(KnownProgram{path, identity});
}

bool same_program_as_before(const std::string& path, std::string* error) {
    ProgramIdentity now;
    // Not there to read: the start itself says why.
    if (!identify_program(path, &now)) return true;
    for (const KnownProgram& known : known_programs) {
        if (known.path != path) continue;
        if (same_identity(known.identity, now)) return true;
        *error = path + " is another file than the one started first in this run (replaced or rebuilt)";
        // The first identity stays recorded, so later starts of this path are refused too until
        // that file is back.
        return false;
    }
    known_programs.push_back(KnownProgram{path, now});
    return true;
}

std::string outcome_text(const ChildOutcome& outcome) {
    // The order matters: code means nothing for a child that never started, and a child ended for
    // passing a limit should be reported by that limit, not by the signal that ended it.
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

bool receive_line(LinkedChild* child, double seconds, std::string* line) {
    // One deadline covers the whole line, so a child that sends it in small pieces gains no time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const size_t end = child->pending.find('\n');
        if (end != std::string::npos) {
            line->assign(child->pending, 0, end);
            if (!line->empty() && line->back() == '\r') line->pop_back();
            // What follows the line end waits for the next call: "a\r\nb" gives "a" and leaves "b"
            // pending.
            child->pending.erase(0, end + 1);
            return true;
        }
        // A child that writes without end would otherwise fill this.
        if (child->pending.size() > longest_child_line) {
            child->error = "sent a line longer than " + std::to_string(longest_child_line) + " bytes";
            return false;
        }
        char buffer[4096];
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        const long n = read_from_child(child, buffer, sizeof buffer, left > 0.0 ? left : 0.0);
        if (n == read_timed_out) {
            char text[96];
            snprintf(text, sizeof text, "did not answer within its limit of %g s", seconds);
            child->error = text;
            return false;
        }
        // At the end of the output, an unfinished last line stays in pending and is not returned.
        if (n <= 0) return false;
        child->pending.append(buffer, static_cast<size_t>(n));
    }
}

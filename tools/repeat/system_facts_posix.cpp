// The system's facts on POSIX systems; see tools/repeat/system_facts.h.

#include <sys/utsname.h>
#include <unistd.h>

#include <string>

#include "tools/repeat/system_facts.h"

// Answers each question with one call to the C library and keeps no state between calls.
bool error_output_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void system_version(std::string* name, std::string* version) {
    struct utsname u;
    if (uname(&u) != 0) {
        *name = "unknown";
        version->clear();
        return;
    }
    *name = u.sysname;
    *version = std::string(u.release) + " " + u.version;
}

std::string system_emulation() { return std::string(); }

// sysconf returns -1 when it cannot tell, and that is passed on as the count.
long logical_processors() { return sysconf(_SC_NPROCESSORS_ONLN); }

// Output files on POSIX systems; see tools/output_file.h.

#include "tools/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// Creates and replaces files through POSIX calls; the stream from fdopen takes over the
// descriptor, so closing the stream closes both.
FILE* create_new_file(const std::string& path) {
    // O_EXCL fails with EEXIST on a taken name, which create_temporary_beside answers with its
    // next number.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "w");
    if (file == nullptr) close(fd);
    return file;
}

bool replace_file(const std::string& from, const std::string& to, std::string* error) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    *error = strerror(errno);
    return false;
}

unsigned long output_file_process_id() { return static_cast<unsigned long>(getpid()); }

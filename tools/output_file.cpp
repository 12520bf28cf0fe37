// The system-neutral half of the output files; see tools/output_file.h.

#include "tools/output_file.h"

#include <errno.h>
#include <string.h>

// Writes output through a temporary file beside its destination, so the destination changes only
// after a complete write. Both the probe and the save take a temporary from the same retry loop:
// for out.json and process 42 the first name is out.json.42-0.tmp. Only EEXIST moves on to the
// next number; another error returns at once with errno set for the caller's message.
FILE* create_temporary_beside(const char* path, std::string* temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = std::string(path) + "." + std::to_string(output_file_process_id()) + "-" +
                     std::to_string(attempt) + ".tmp";
        FILE* file = create_new_file(*temporary);
        if (file != nullptr || errno != EEXIST) return file;
    }
    return nullptr;
}

bool can_write_beside(const char* path) {
    std::string temporary;
    FILE* probe = create_temporary_beside(path, &temporary);
    if (probe == nullptr) {
        fprintf(stderr, "branchbench_repeat: cannot write %s: %s\n", path, strerror(errno));
        return false;
    }
    fclose(probe);
    remove(temporary.c_str());
    return true;
}

bool save_file(const char* path, const std::function<bool(FILE*)>& write) {
    std::string temporary;
    FILE* file = create_temporary_beside(path, &temporary);
    if (file == nullptr) {
        fprintf(stderr, "branchbench_repeat: cannot write %s: %s\n", path, strerror(errno));
        return false;
    }
    const bool written = write(file);
    std::string error;
    // fclose comes first in the test so the file is closed even when write failed; it also flushes
    // buffered data, so its own failure counts as a failed write.
    if (fclose(file) != 0 || !written) {
        error = "writing the file failed";
    } else if (replace_file(temporary, path, &error)) {
        return true;
    }
    remove(temporary.c_str());
    fprintf(stderr, "branchbench_repeat: cannot write %s: %s\n", path, error.c_str());
    return false;
}

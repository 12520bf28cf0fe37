// The system-neutral half of the output files; see tools/common/output_file.h.

#include "tools/common/output_file.h"

#include <errno.h>
#include <string.h>

#include "tools/common/text_escape.h"

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    // An existing file never matches a missing one. Existing files match by device and inode, so
    // two hard links to one file count as the same.
    if (a.exists != b.exists) return false;
    if (a.exists) return a.device == b.device && a.inode == b.inode;
    // An empty resolved path means the name could not be resolved, so two such names are not taken
    // for one file.
    return !a.resolved.empty() && a.resolved == b.resolved;
}

bool check_files(const char* tool, const std::vector<const char*>& outputs, const std::vector<const char*>& inputs,
                 std::vector<OutputFile>* checked) {
    checked->clear();
    for (const char* path : outputs) {
        // Skipped paths leave no record, so positions in checked can differ from those in outputs.
        if (path == nullptr) continue;
        OutputFile output;
        std::string error;
        if (!check_output(path, &output, &error)) {
            fprintf(stderr, "%s: cannot write %s: %s\n", tool, terminal_text(path).c_str(), error.c_str());
            return false;
        }
        for (const OutputFile& earlier : *checked) {
            if (same_file(earlier.identity, output.identity)) {
                fprintf(stderr, "%s: %s and %s are the same file; each output needs a file of its own\n", tool,
                        terminal_text(earlier.path).c_str(), terminal_text(path).c_str());
                return false;
            }
        }
        checked->push_back(output);
    }
    for (const char* path : inputs) {
        if (path == nullptr) continue;
        // Inputs are compared with outputs only, so the same input may be given twice.
        const FileIdentity input = identify_file(path);
        for (const OutputFile& output : *checked) {
            if (same_file(input, output.identity)) {
                fprintf(stderr, "%s: the output %s is the input %s; it would be overwritten\n", tool,
                        terminal_text(output.path).c_str(), terminal_text(path).c_str());
                return false;
            }
        }
    }
    return true;
}

bool writes_standard_output(const std::vector<OutputFile>& outputs) {
    for (const OutputFile& output : outputs) {
        if (output.kind == OutputKind::standard_output) return true;
    }
    return false;
}

std::string temporary_name(const std::string& base, unsigned long process, int attempt, size_t name_max) {
    const std::string suffix = "." + std::to_string(process) + "-" + std::to_string(attempt) + ".tmp";
    size_t keep = base.size();
    if (suffix.size() + keep > name_max) {
        // The base gives way, never the suffix, which keeps attempts distinct. Process 1234,
        // attempt 0 gives ".1234-0.tmp", 11 bytes; with name_max 20, 9 bytes of base remain.
        // base[keep] is the first byte dropped: if it continues a character, the loop backs up to
        // that character's first byte, so the whole character is dropped.
        keep = name_max > suffix.size() ? name_max - suffix.size() : 0;
        // Not inside a UTF-8 sequence: back up over continuation bytes.
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xc0U) == 0x80U) --keep;
    }
    return base.substr(0, keep) + suffix;
}

bool finish_standard_output(const char* tool) {
    // fflush reports only on what was still buffered; ferror also remembers an earlier failed
    // write.
    if (fflush(stdout) == 0 && ferror(stdout) == 0) return true;
    // Saved before fprintf, which may change errno.
    const int error = errno;
    fprintf(stderr, "%s: cannot write the standard output: %s\n", tool, strerror(error));
    return false;
}

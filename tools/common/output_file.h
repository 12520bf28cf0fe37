#pragma once

// The tools' output files. Every output is checked before any work is done,
// and written only once its content is known:
// - a regular file is replaced whole through a temporary beside it, which
//   takes the file's permission bits (and, for root, its owner) and is
//   removed if the process is interrupted; a symlink is followed, so its
//   target is replaced and the link stays a link;
// - a regular file with several names (hard links), one owned by another
//   user, or one in a folder that takes no new file is rewritten in place,
//   so that every name and the owner stay as they were; its new size is
//   reserved before a byte of it changes, so that a full disk leaves it as
//   it was;
// - anything else that exists (a device, a FIFO, a socket) is opened and
//   written directly, and "-" is the standard output; on Windows NUL (and
//   NUL:), CON and the other device names are devices;
// - a folder, a missing folder, a file that could not be opened for writing,
//   a Windows device that cannot be opened and the same file named twice
//   are refused.

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

enum class OutputKind { standard_output, replaced, rewritten_in_place, device };

// What tells two names of one file apart from two files.
struct FileIdentity {
    bool exists = false;
    unsigned long long device = 0, inode = 0;  // where it exists
    std::string resolved;                      // where it does not: the full path, links followed
};

struct OutputFile {
    std::string path;    // as named
    std::string target;  // the file written: path with its symlinks followed
    OutputKind kind = OutputKind::replaced;
    FileIdentity identity;
};

// Whether path can serve as an output file, and how it is to be written.
// False with the reason in *error otherwise.
bool check_output(const char* path, OutputFile* output, std::string* error);

// The identity of an input file (a missing one by its resolved path).
FileIdentity identify_file(const char* path);

bool same_file(const FileIdentity& a, const FileIdentity& b);

// Checks a command line's output files, and that no file is named twice,
// as two outputs or as an output and an input. False, having said why on
// standard error after "TOOL: ", when one is refused. Null paths are
// skipped; *checked gets one record per output path given, in order.
bool check_files(const char* tool, const std::vector<const char*>& outputs, const std::vector<const char*>& inputs,
                 std::vector<OutputFile>* checked);

// Whether one of the checked outputs is the standard output, so that what
// the tool prints goes to standard error instead.
bool writes_standard_output(const std::vector<OutputFile>& outputs);

// With an output on the standard output, what the tool prints goes to
// standard error instead: descriptor 1 then goes there, and the standard
// output itself is kept for that output's content.
void keep_standard_output_for_content();

// Writes output with write, by the rules above. False, having said why on
// standard error after "TOOL: ", when the file could not be written whole; a
// file replaced or rewritten is then left as it was.
bool save_file(const char* tool, const OutputFile& output, const std::function<bool(FILE*)>& write);

// The name of the temporary for the file named base: within name_max bytes
// whatever base's length, a UTF-8 character never cut.
std::string temporary_name(const std::string& base, unsigned long process, int attempt, size_t name_max);

// Puts the null device on any of the standard descriptors 0, 1 and 2 that is
// closed, so that no file or pipe opened later takes its number. Called
// first in main.
void open_missing_standard_descriptors();

// Flushes the standard output. False, having said why on standard error,
// when what was printed did not all reach it.
bool finish_standard_output(const char* tool);

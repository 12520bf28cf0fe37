#pragma once

// The tools' output files: nothing is opened at a file's place until its
// content is known. Each file is written beside it under a name of its own
// and then put in its place in one step, so a file there before stays as it
// was through a usage error, a failed or an interrupted run.

#include <stdio.h>

#include <functional>
#include <string>

// Creates path for writing, only if no file of that name exists; null with
// errno set otherwise.
FILE* create_new_file(const std::string& path);

// Puts the file from in the place of to, replacing a file there in one step.
// Returns false, with the reason in *error, when that cannot be done.
bool replace_file(const std::string& from, const std::string& to, std::string* error);

// This process's identifier, which makes a temporary name its own.
unsigned long output_file_process_id();

// A new file beside path (the same folder, so that it can replace path in
// one step), under a name no other file has; null with errno set when the
// folder takes no new file.
FILE* create_temporary_beside(const char* path, std::string* temporary);

// Whether path's folder takes a new file, tried with a name of its own, so
// that the runs are not made for nothing; nothing is opened at path itself.
bool can_write_beside(const char* path);

// Writes a file with write to a temporary file beside path and puts it in
// path's place only when it is whole; on failure path is left as it was.
bool save_file(const char* path, const std::function<bool(FILE*)>& write);

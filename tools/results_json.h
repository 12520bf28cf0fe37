#pragma once

// The repeat tool's results file (JSON): the facts, every sample and the
// statistics, written and read back in one place.

#include <stdio.h>

#include <string>

#include "tools/repeat_report.h"

// The version of the results file's layout this tool writes; it reads
// that and the one before, and refuses others.
constexpr int results_schema = 3;
constexpr int oldest_read_schema = 2;

// Writes the report's results; returns whether every write went through.
bool write_results_json(FILE* file, const Report& report);

// Reads a results file of this tool for edition. On failure returns false
// with the reason in *error ("not JSON: ...", "of another edition ...").
bool read_results(const char* path, const std::string& edition, Report* saved, std::string* error);

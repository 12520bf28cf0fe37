#pragma once

// The repeat tool's results file (JSON): the facts, every sample and the
// statistics, written and read back in one place.

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/repeat/results.h"

// The version of the results file's layout this tool writes; it reads
// that and the one before, and refuses others.
constexpr int results_schema = 3;
constexpr int oldest_read_schema = 2;

// What a saved file may hold: no more than this tool writes. A mode has at
// most as many samples as a run makes (--repeat and --min-time stop at
// 1,000,000), and a file of two such modes takes about 75 MB.
constexpr size_t most_saved_samples = 1000000;
constexpr size_t largest_saved_mib = 128;
constexpr size_t largest_saved_file = largest_saved_mib << 20;
// A saved sample longer than a day (in seconds) is no drawing's time.
constexpr double longest_saved_sample_s = 86400.0;

// Writes facts as members of an open JSON object, each on a line of its own
// after indent and ending in a comma: a number fact as the number it was
// checked to be, any other as a string.
void write_json_facts(FILE* file, const std::vector<Fact>& facts, const char* indent);

// Writes the report's results; returns whether every write went through.
bool write_results_json(FILE* file, const Report& report);

// Reads a results file of this tool for edition. On failure returns false
// with the reason in *error ("not JSON: ...", "of another edition ...");
// nothing is thrown, and a file beyond the limits above is refused before
// its values are kept.
bool read_results(const char* path, const std::string& edition, Report* saved, std::string* error);

#pragma once

// The repeat tool's results file (JSON): the facts, every sample and the
// statistics, written and read back in one place.

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/repeat/results.h"

// The version of the results files' layout this tool writes; it reads
// that and the ones before down to oldest_read_schema, and refuses others.
constexpr int results_schema = 4;
constexpr int oldest_read_schema = 2;

// What a saved file may hold: no more than this tool writes. A mode has at
// most as many samples as a run makes (--repeat and --min-time stop at
// 1,000,000), and a file of two such modes takes about 75 MB.
constexpr size_t most_saved_samples = 1000000;
constexpr size_t largest_saved_mib = 128;
constexpr size_t largest_saved_file = largest_saved_mib << 20;
// A saved sample longer than a day (in seconds) is no drawing's time.
constexpr double longest_saved_sample_s = 86400.0;
// The finest step of any edition's clock, a nanosecond, in the unit of its
// times (s or ms): a time above 0 but below it was counted by no clock,
// and a ratio to it could grow without bound.
inline double finest_clock_step_in(const std::string& unit) { return unit == "ms" ? 1e-6 : 1e-9; }

// What a results file holds, told by its "kind" member.
enum class ResultsKind { run, comparison, rounds, table };
const char* results_kind_word(ResultsKind kind);

// The first members every results file starts with: "{", schema, kind,
// tool, edition and unit, each line ending in a comma.
void write_json_head(FILE* file, ResultsKind kind, const std::string& edition, const std::string& unit);

// Writes "key": value as a member of an open JSON object, on a line after
// indent and ending in a comma; a value that is no finite number as null,
// with "key_note": note beside it.
void write_json_number(FILE* file, const char* indent, const std::string& key, double value, const std::string& note);

// Writes facts as members of an open JSON object, as write_json_number
// does: a text as a string, a number as the number it was checked to be,
// an unmeasured value as null with its note.
void write_json_facts(FILE* file, const std::vector<Fact>& facts, const char* indent);

// Writes the report's results (a run, or a comparison with a saved run);
// returns whether every write went through.
bool write_results_json(FILE* file, const Report& report);
// The facts as members of a JSON object, one a text, after indent and
// without their commas, as write_json_facts writes them.
std::vector<std::string> fact_members(const std::vector<Fact>& facts, const char* indent);

// A results file read back: its kind and schema, its facts and samples (the
// statistics computed again from them), and what of it was not used, in
// words, for the table to tell.
struct SavedResults {
    ResultsKind kind = ResultsKind::run;
    int schema = 0;
    Report report;
    std::vector<std::string> not_used;
};

// Reads a run's, a comparison's or a rounds file of this tool for edition
// (a rounds file's samples are this build's times, one per round). On
// failure returns false with the reason in *error ("is not JSON: ...", "of
// another edition ..."); nothing is thrown, and a file beyond the limits
// above is refused before its values are kept.
bool read_saved_results(const char* path, const std::string& edition, SavedResults* saved, std::string* error);

// Why a saved file's unit cannot serve the edition, whose times are in
// unit: "give times in 'ms', not in s as the hires edition does".
std::string unit_mismatch(const std::string& saved_unit, const std::string& unit, const std::string& edition);

// Reads a run's results file (a comparison's too) for edition, as
// read_saved_results does; a rounds file is refused, having no run's samples.
bool read_results(const char* path, const std::string& edition, Report* saved, std::string* error);

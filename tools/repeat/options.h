#pragma once

// The repeat tool's command line: every option with its default where the
// field is declared, read through one table. Options take their value as
// --opt=value or --opt value; a file named "-" is the standard output, or,
// read with --compare or --table, the standard input.

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/repeat/runs.h"

struct RepeatOptions {
    Edition edition = Edition::hires;
    RunPlan plan;
    bool cold = true, warm = true;
    // Files to write or read; empty when not asked, "-" for standard output.
    std::string json_path, plot_path, markdown_path, csv_path;
    std::string compare_path;
    bool fail_if_slower_asked = false;
    double fail_if_slower = 0.0;  // per cent
    bool repeat_given = false, warmup_given = false;
    // Rounds against another build (--against).
    std::string against_path;
    int rounds = 0;                                // 0: not given
    double noise_percent = default_noise_percent;  // default_compare_noise_percent with --compare
    bool noise_given = false;
    bool seed_given = false;
    uint64_t seed = 0;
    // Saved runs shown side by side, with no run made (--table).
    std::vector<std::string> table_paths;
    // The options given, by name, in the order given.
    std::vector<std::string> given;
};

// The warm rounds when --rounds is not given (the cold ones are
// default_cold_rounds), and a warm block's warm-up and draws when --warmup
// and --repeat are not: enough draws that the block's least is one that
// kept the processor.
constexpr int default_rounds = 21;
constexpr int default_block_warmup = 2;
constexpr int default_block_draws = 15;

// What reading the command line asks of the program.
enum class ParseOutcome { run, help, version, usage_error };

// Reads argv into *options. On a usage error, *error holds the one line to
// print ("--repeat needs ...").
ParseOutcome parse_repeat_options(int argc, const char* const* argv, RepeatOptions* options, std::string* error);

// A usage error as the tool prints it on standard error, escaped, and the
// status it exits with.
std::string usage_error_line(const std::string& error);
constexpr int usage_error_status = 2;

// The --help text, its defaults printed from the constants, and the
// --version text (the release, the commit and the build date).
std::string repeat_usage();
std::string repeat_version_text();

// Whether a file named path is the standard output (an output) or the
// standard input (a saved file read).
bool is_standard_output(const std::string& path);
bool is_standard_input(const std::string& path);

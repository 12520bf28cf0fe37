#pragma once

// The report's words: every number and fact a format shows, turned into
// text here and nowhere else, so that a ratio, a machine or a build reads
// the same in the text, the Markdown, the CSV and the plot. The rows and
// the plot's model take their text from here; the formats only lay it out
// (and escape it).

#include <string>
#include <vector>

#include "tools/repeat/results.h"
#include "tools/repeat/rounds.h"
#include "tools/repeat/statistics.h"

// A ratio as every format shows it: "1.0234"; "inf", "-inf", "-" for NaN.
std::string ratio_text(double ratio);

// A number for CSV, every digit kept.
std::string exact_text(double value);

// A number with a few significant digits and no exponent: 2.694, 12.35,
// 1234; "inf", "-inf", "-" for NaN.
std::string short_number(double value, int digits = 4);

// A number as printf's %g writes it: "1", "2.5".
std::string plain_number(double value);

// A number with a fixed count of decimals: "12.5".
std::string fixed_text(double value, int decimals);

// A time in the report's unit as the tables show it; "-" for none.
std::string time_text(const std::string& unit, double value);
std::string time_text(const Report& report, double value);

// A time in a unit read at a glance, with 4 significant digits: "12.35 ms",
// "803.2 µs", "1.235 s"; value is in unit ("s" or "ms"); "-" for none.
std::string readable_time(const std::string& unit, double value);

// A ratio of times as a change: "3.2 % slower", "1.5 % faster", "the
// same"; "-" for none.
std::string change_text(double ratio);

// Each side's median of a mode and what their ratio means, the sentence
// every format shows beside a comparison's verdict: "median this build
// 30.00 ms, other build 15.00 ms: 100.0 % slower".
std::string medians_text(const std::string& this_name, double this_median, const std::string& other_name,
                         double other_median, const std::string& unit, double ratio);
// The medians of a mode in rounds: each build's times over the rounds.
std::string medians_text(const RoundsMode& mode, const std::string& unit);
// The medians of a mode compared with a saved run.
std::string medians_text(const Report& report, const ModeComparison& comparison);

// A verdict in the words every report uses: "slower, beyond +-P %",
// "within +-P %", and for inconclusive that more of what was repeated
// (rounds, runs) is needed.
std::string verdict_text(Verdict verdict, double noise_percent, const char* repeated);

// A comparison's verdict: its word ("slower", "faster", "within",
// "inconclusive", or "no verdict" and "no ratio" when none can be called),
// what follows the word, and the two as one text.
struct VerdictWords {
    std::string word;
    std::string detail;
    std::string text;
};
VerdictWords verdict_words(const ModeComparison& comparison, double noise_percent);
VerdictWords verdict_words(const RoundsMode& mode, double noise_percent);

// What spoiled a mode's drawings in rounds: "lost the processor: 3 of 122
// runs (2.5 %); 2 rounds run again".
std::string lost_text(const RoundsMode& mode);
// How long the rounds took: "the comparison took 12.6 s".
std::string took_text(double seconds);

// The text of the fact of key in facts; "?" when there is none.
std::string fact_text(const std::vector<Fact>& facts, const char* key);

// The one reading of the build's tree: "modified", "clean", or what the
// fact said ("unknown"); "?" when it was not recorded.
std::string tree_text(const std::vector<Fact>& facts);

// The system a run ran on: "Linux 6.1.0"; under wine "Windows 10.0.19045
// under wine 8.0 on Linux 6.1.0", not just Windows; any other emulation
// named after it.
std::string system_text(const std::vector<Fact>& facts);

// A run's machine and build in parts, each as the lines below show it:
// processor (with its logical processors), system, compiler, bits,
// flags, and the commit and version when known; keyed so that runs can be
// told apart part by part.
struct RunPart {
    std::string key;  // "processor", "system", "compiler", "bits", "flags", "commit", "version"
    std::string text;
};
std::vector<RunPart> run_parts(const std::vector<Fact>& facts);
// Parts in one line: those of the machine, of the build, and of where the
// build came from, each kind after a semicolon.
std::string parts_text(const std::vector<RunPart>& parts);

// What several runs share, in one line, and each run's own parts (empty
// for a run that has none), as a table shows them: what is common once,
// on each row only what differs.
struct SharedParts {
    std::string common;
    std::vector<std::string> own;
};
SharedParts shared_parts(const std::vector<std::vector<Fact>>& facts);

// What a rounds file's warm times are, as the table names them.
constexpr const char* least_draw_words = "the block's least draw";

// The machine in one line: "Example CPU (8 logical processors), Linux 6.1.0".
std::string machine_text(const std::vector<Fact>& facts);

// The build in one line: compiler, bits, the renderer's flags, then the
// commit (short) with its tree and the version when known: "GCC 12.2.0,
// 64-bit, -O2; commit 0123456789ab (modified), version 1.0.0".
std::string build_text(const std::vector<Fact>& facts);

// The load a run met: "load average at start 1.50, at end 1.75, steal
// time (%) 0.00".
std::string load_line(const std::vector<Fact>& facts);

// A mode's heading in a plot of a run's times, and in a plot of rounds.
std::string mode_heading(const std::string& mode);
std::string rounds_mode_heading(const std::string& mode, const RoundPlan& plan);

// A count with its noun: "1 round", "3 rounds".
std::string count_text(size_t count, const char* one, const char* many);

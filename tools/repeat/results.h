#pragma once

// The repeat tool's results as plain records, and the comparison of a run
// with a saved one. The files and the text are written elsewhere, one
// module per format.

#include <string>
#include <vector>

#include "tools/repeat/statistics.h"

struct ModeResult {
    std::string mode;  // "cold" or "warm"
    std::vector<double> samples;
    std::vector<unsigned long> processes;  // the process that drew each sample
    Statistics stats;
};

// One fact of the machine, system or build, under its JSON name: a text, a
// number, or a value the system did not tell (written as null, with a note).
enum class FactKind { text, number, unmeasured };

struct Fact {
    std::string key;
    FactKind kind;
    std::string text;  // as shown: the text, the number's digits, or why it is unmeasured
    double value;      // a number's value, checked where it entered
};

Fact text_fact(const std::string& key, const std::string& text);
// The number as shown in format (printf), its value the shown one, so that
// the files hold what the text shows.
Fact number_fact(const std::string& key, double value, const char* format = "%.17g");
// A number fact whose text was checked to be a JSON number elsewhere.
Fact number_fact_shown(const std::string& key, double value, const std::string& shown);
Fact unmeasured_fact(const std::string& key, const std::string& note);

// This run's mode against the same mode of a saved run.
struct ModeComparison {
    std::string mode;
    double ratio;               // this run's median over the saved run's
    double low, high;           // the ratio's 95 % interval
    bool defined;               // false when the saved median is 0 (the clock too coarse)
    bool has_interval;          // false with fewer runs than an interval needs
    Verdict verdict;            // of the interval against the report's noise band
    std::string no_interval{};  // why there is none, in words, when defined and not has_interval
};

// The band of noise, in per cent, when --noise is not given: for --against,
// whose rounds share the machine's drift, and for --compare, whose saved run
// cannot: two runs of one build a few seconds apart differ by up to 4 % on
// a shared machine (docs/repeat.md).
constexpr double default_noise_percent = 1.0;
constexpr double default_compare_noise_percent = 3.0;

// Why a ratio that is not finite gets no verdict, in every format.
constexpr const char* not_finite_reason =
    "the ratio or its interval is not finite (the times differ by more than a double holds)";

struct Report {
    std::string edition, unit;
    int warmup;
    std::vector<Fact> facts;
    double noise_percent = default_noise_percent;  // the band a comparison's verdict is called against
    std::vector<ModeResult> results;
    std::vector<std::string> warnings;  // a spread that suggests a busy machine, in either run
    // Filled when compared with a saved run.
    std::string baseline_path;
    std::string baseline_label = "saved run";  // what the other results are: "saved run", "other build"
    std::vector<Fact> baseline_facts;
    std::vector<ModeResult> baseline_results;
    std::vector<ModeComparison> comparisons;
};

// The comparison's interval: the Mann-Whitney interval of the shift of
// the log times (ratio_shift_estimate), taken with 7 runs per mode and run
// or more, each sample from a process of its own (a cold run, a warm block).
constexpr double comparison_level = 0.95;
constexpr int comparison_fewest_runs = 7;  // per mode and run, for an interval
// A mode whose MAD exceeds this share of its median is reported as spread.
constexpr double busy_spread_limit = 0.10;

// The ratio of the runs' times (the Hodges-Lehmann estimate, or the ratio
// of medians where no interval is taken) and its interval for one mode.
ModeComparison compare_mode(const ModeResult& now, const ModeResult& saved, double noise_percent);

// Fills report->comparisons for every mode both runs have, and
// report->warnings for modes of either run spread as a busy machine
// spreads them, or in two humps.
void compare_with_baseline(Report* report);
void note_spread(Report* report);

// The warning of a mode whose samples fall into two humps (two_humps), in
// the words every format shows; whose is "" or "the saved run's ".
std::string two_humps_warning(const char* whose, const ModeResult& m, const Humps& humps);

// The fact of key in facts, or null.
const Fact* fact_named(const std::vector<Fact>& facts, const char* key);

#pragma once

// Two builds of the repeat tool timed in interleaved rounds: each round runs
// both once, in an order drawn from a seed, as a cold process each and as a
// warm block each in a process of its own, the two blocks' draws taken in
// turn. The ratio THIS/OTHER is taken per round, so load that comes and
// goes between rounds falls on both.

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/repeat/results.h"
#include "tools/repeat/statistics.h"

// The line a build of this tool answers the handshake with, first.
constexpr const char* handshake_greeting = "branchbench_repeat rounds 2";

struct RoundPlan {
    std::string edition;
    std::string unit;               // of the edition's times
    int rounds;                     // fixed before the first run
    int block_warmup, block_draws;  // a warm block's warm-up and measured draws
    uint64_t seed;                  // of the builds' order in each round
    bool cold, warm;
    double noise_percent;
    bool progress;
    // The other processes' limits: a floor for every stage, and this
    // build's own time of one drawing, measured in this process.
    double limit_floor_s;
    double drawing_s;
};

// Every stage with another process has a time limit: the floor, plus
// limit_factor times this build's own drawing time for each drawing the
// stage makes (a cold run one, a warm block's start its warm-up, each draw
// one). A stage that passes its limit ends the comparison with status 3.
constexpr double default_limit_floor_s = 60.0;
constexpr double limit_factor = 100.0;
// The environment variable that sets the floor, in seconds (0.1 to 86400).
constexpr const char* limit_floor_variable = "BRANCHBENCH_REPEAT_LIMIT_FLOOR";
double stage_limit(const RoundPlan& plan, double drawings);

// What another process may print: its handshake in all, one of its lines,
// a cold run's output; and the facts it may tell.
constexpr unsigned long most_handshake_bytes = 65536;
constexpr unsigned long most_cold_run_bytes = 4096;
constexpr size_t most_other_facts = 64;

// A time from another process is taken when it is finite, positive and
// under a day (in the edition's unit).
bool time_is_possible(double time, const std::string& unit);

// One round of one mode: each build's time (a warm block's median), and
// which ran first.
struct RoundPair {
    bool this_first;
    double this_time, other_time;
};

struct RoundsMode {
    std::string mode;
    std::vector<RoundPair> pairs;
    std::vector<double> ratios;  // THIS/OTHER per round
    double median_ratio;
    Interval interval;  // 95 % bootstrap over rounds
    Verdict verdict;
};

struct RoundsReport {
    std::string this_path, other_path;
    std::vector<Fact> this_facts, other_facts;
    std::vector<RoundsMode> modes;
};

constexpr int rounds_resamples = 10000;
constexpr uint64_t rounds_bootstrap_seed = 19;

// A seed nobody chose, from the clock and this process.
uint64_t fresh_seed();

// Asks program whether it is a build of this tool that can run edition, and
// for its facts, within seconds. Returns 0; 2, with the reason in *why, when
// it is not or cannot; 3 when it passed a limit or told a fact that cannot
// be taken (a number fact that is no number, a name repeated or not plain).
int ask_handshake(const std::string& program, const std::string& edition, double seconds, std::vector<Fact>* facts,
                  std::string* why);

// Runs the rounds between the two programs. Returns 0, 1 when a figure
// differs in either build (report->modes then holds no time), or 3 when a
// run could not be made; the reason goes to standard error.
int run_rounds(const RoundPlan& plan, RoundsReport* report);

// The rounds' results file (schema 3); their text and the other formats
// are in report/.
bool write_rounds_json(FILE* file, const RoundPlan& plan, const RoundsReport& report, const std::string& unit);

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
    int rounds;                     // fixed before the first run
    int block_warmup, block_draws;  // a warm block's warm-up and measured draws
    uint64_t seed;                  // of the builds' order in each round
    bool cold, warm;
    double noise_percent;
    bool progress;
};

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
// for its facts. Returns false, with the reason in *why, when it is not or
// cannot.
bool ask_handshake(const std::string& program, const std::string& edition, std::vector<Fact>* facts, std::string* why);

// Runs the rounds between the two programs. Returns 0, 1 when a figure
// differs in either build (report->modes then holds no time), or 3 when a
// run could not be made; the reason goes to standard error.
int run_rounds(const RoundPlan& plan, RoundsReport* report);

// The rounds' text report, and their results file (schema 3).
void print_rounds(FILE* out, const RoundPlan& plan, const RoundsReport& report, const std::string& unit);
bool write_rounds_json(FILE* file, const RoundPlan& plan, const RoundsReport& report, const std::string& unit);

#pragma once

// Two builds of the repeat tool timed in interleaved rounds: each round runs
// both once, in an order drawn from a seed, as a cold process each and as a
// warm block each in a process of its own, the two blocks' draws taken in
// turn. The ratio THIS/OTHER is taken per round, so load that comes and
// goes between rounds falls on both.

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/repeat/results.h"
#include "tools/repeat/statistics.h"

// The handshake's greeting and the bound on a cold run's output are in
// runs.h, beside the arguments that ask for them.

struct RoundPlan {
    std::string edition;
    std::string unit;               // of the edition's times
    int rounds;                     // of warm blocks, fixed before the first run
    int cold_rounds;                // of cold runs, fixed before the first run
    int block_warmup, block_draws;  // a warm block's warm-up and measured draws
    uint64_t seed;                  // of the builds' order in each round
    bool cold, warm;
    double noise_percent;
    bool progress;
    // The other processes' limits: a floor for every stage, and this
    // build's own time of one drawing, measured in this process.
    double limit_floor_s;
    double drawing_s;
    // The step of this system's thread CPU clock (thread_cpu_step_seconds).
    double cpu_step_s;
    // Whether each drawing's value may be its CPU time (cpu_clock_is_precise).
    bool value_from_cpu = false;
    // The rounds protocol the other build speaks: 0 for this build's, else
    // an earlier one (older_builds.h); and seconds per unit of the edition's
    // times, by which an earlier build's answers are read.
    int other_protocol = 0;
    double seconds_per_unit = 1.0;
};

// The rounds of cold runs when --rounds is not given: a cold run is one
// drawing in a fresh process, spread more widely than a warm block's
// least draw, and needs more rounds for the same power.
constexpr int default_cold_rounds = 61;

// The level of each mode's interval over its rounds.
constexpr double rounds_level = 0.95;

// A drawing lost the processor when its timed interval's wall time exceeds
// its thread's CPU time, read around the interval, by this much beyond the
// CPU clock's step: another program ran in its place, inside the interval,
// for that long. A loss outside the interval (the CPU clock's own reading
// after it is a system call, where a switch often falls) is not counted:
// the CPU time around the interval holds the interval's and only adds to
// it. interval_s is the interval's wall time in seconds, the edition's
// sample where its clock is fine (hires), or the wall time around it where
// the edition counts whole ticks.
constexpr double lost_processor_s = 0.15e-3;
bool lost_processor(double interval_s, double cpu_s, double cpu_step_s);

// The interval's wall time in seconds, as lost_processor takes it.
double interval_seconds(double sample, const std::string& unit, double wall_s);

// The value a drawing is compared by: its sample, or the thread's CPU time
// around its interval (in the edition's unit) when that is smaller and
// from_cpu holds. The CPU time around the interval is at least what the
// interval really used, so the value sets aside the time another program
// took the processor, never the drawing's own work. The editions print
// their wall time; this is only what the comparison divides.
double comparison_value(double sample, const std::string& unit, double cpu_s, bool from_cpu);

// Whether a thread CPU clock of this step is precise enough to give the
// value: at most a microsecond (Linux's CLOCK_THREAD_CPUTIME_ID counts
// nanoseconds; Windows' GetThreadTimes counts 15.625 ms clock ticks, so
// there the value is the wall time).
constexpr double precise_cpu_step_s = 1e-6;
bool cpu_clock_is_precise(double cpu_step_s);

// Where the value is the wall time (a coarse CPU clock), a cold round in
// which either build's run lost the processor is run again, both builds in
// the round's order, at most this many times; the last pair is kept. Where
// the value sets the lost time aside, no round is run again.
constexpr int most_cold_reruns = 6;

// A mode whose kept rounds hold a drawing that lost the processor with its
// lost time left in its value, in more than this share of its rounds, gets
// no verdict: the machine was too busy for its ratio to be an estimate.
constexpr double most_spoiled_share = 0.25;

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
constexpr size_t most_other_facts = 64;

// A time from another process is taken when it is a normal number from
// the finest step of any clock (a nanosecond) to under a day, in the
// edition's unit: a ratio to it is then finite.
bool time_is_possible(double time, const std::string& unit);

// A drawing's wall and CPU time in seconds, as another process tells them
// beside its sample: taken when finite, the wall time positive and the CPU
// time not negative (a coarse clock may not have moved), both under a day.
bool wall_and_cpu_are_possible(double wall_s, double cpu_s);

// Which of a round's two warm blocks (0: the one that started first) draws
// first at its draw-th turn: A B, B A, A B, ..., so that a steady change of
// the machine's pace within the round falls on both alike.
int warm_side_first(int draw);

// One round of one mode: each build's value (comparison_value; a warm
// block's least), and which ran first.
struct RoundPair {
    bool this_first;
    double this_time, other_time;
};

struct RoundsMode {
    std::string mode;
    std::vector<RoundPair> pairs;
    std::vector<double> ratios;  // THIS/OTHER per round
    // The ratio's estimate: exp of the Hodges-Lehmann estimate of the
    // rounds' log ratios (the median of their Walsh averages), and its
    // Wilcoxon signed-rank 95 % interval; NaN bounds with too few rounds.
    double median_ratio;
    Interval interval;
    Verdict verdict;
    // What the processor's losses did: the drawings timed (cold runs, warm
    // draws, of both builds, runs made again included), those among them
    // that lost the processor, and the cold rounds run again.
    int drawings = 0, lost = 0, run_again = 0;
    // The kept rounds holding a drawing that lost the processor with its
    // lost time in its value (only where the value is the wall time), and,
    // when they are too many for a verdict, why in words.
    int spoiled_rounds = 0;
    std::string too_busy{};
};

struct RoundsReport {
    std::string this_path, other_path;
    std::vector<Fact> this_facts, other_facts;
    std::vector<RoundsMode> modes;
    double seconds = NAN;  // the rounds' wall time, first run to last
};

// A seed nobody chose, from the clock and this process.
uint64_t fresh_seed();

// Asks program whether it is a build of this tool that can run edition, and
// for its facts, within seconds; *protocol is 0 when it speaks this build's
// rounds protocol, else the earlier one it speaks (older_builds.h). Returns 0; 2, with the reason in *why, when
// it is not or cannot; 3 when it passed a limit or told a fact that cannot
// be taken (a number fact that is no number, a name repeated or not plain).
int ask_handshake(const std::string& program, const std::string& edition, double seconds, std::vector<Fact>* facts,
                  int* protocol, std::string* why);

// Runs the rounds between the two programs. Returns 0, 1 when a figure
// differs in either build (report->modes then holds no time), or 3 when a
// run could not be made; the reason goes to standard error.
int run_rounds(const RoundPlan& plan, RoundsReport* report);

// The share of a mode's drawings that lost the processor; NaN for none timed.
double lost_share(const RoundsMode& mode);

// Empty, or why mode's rounds are too spoiled for a verdict (most_spoiled_share).
std::string too_busy_reason(const RoundsMode& mode);

// The rounds' results file; their text and the other formats are in
// report/.
bool write_rounds_json(FILE* file, const RoundPlan& plan, const RoundsReport& report, const std::string& unit);

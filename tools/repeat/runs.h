#pragma once

// The repeat tool's runs of an edition's drawing: cold runs each in a fresh
// process of this program, as an edition's one run is made, and warm runs
// one after the other in this process. The figure is checked after the
// runs, so that no number is reported for a wrong drawing.

#include <string>

#include "tools/repeat/results.h"

enum class Edition { hires, ticks, gui };

struct EditionInfo {
    const char* name;
    const char* unit;  // what the edition prints
};

// The edition's name and unit.
const EditionInfo& edition_info(Edition edition);

// The edition of name; false when there is none.
bool edition_named(const char* name, Edition* edition);

// The measured runs per mode when --repeat is not given.
constexpr int default_repeat = 21;

// How many runs a mode makes: runs measured ones after warmup others, and
// more while less than min_time seconds have passed since the first
// measured one began.
struct RunPlan {
    int runs = default_repeat;
    int warmup = 0;
    double min_time = 0.0;
    bool progress = false;  // a progress line on standard error, for a person watching it
};

// The one cold drawing of a fresh process: prints "SAMPLE PROCESS RIGHT".
// Returns the process's exit status.
int cold_run(Edition edition);

// The argument that makes this program a cold run of the edition named
// after it.
constexpr const char* cold_run_argument = "--cold-run";
// The most a cold run's output may be (rounds.h bounds the rest of what
// another build may print).
constexpr unsigned long most_cold_run_bytes = 4096;

// A warm block of a round against another build, in a process of its own:
// warmup drawings, then "ready PROCESS"; then, for each line "draw" on its
// standard input, one timed drawing and its sample on a line; at "end",
// "figure RIGHT". The parent alternates the two builds' draws this way.
int warm_serve(const char* edition, const char* warmup);
constexpr const char* warm_serve_argument = "--warm-serve";

// The answer to a build that asks to run rounds against this one: the
// greeting, whether the edition can run here, and this build's facts.
int answer_handshake(const char* edition);
constexpr const char* handshake_argument = "--handshake";
// The line a build of this tool answers the handshake with, first.
constexpr const char* handshake_greeting = "branchbench_repeat rounds 3";

// The wall time of one drawing of the edition in this process, in seconds,
// first touch included: what the limits on other processes scale with.
double drawing_seconds(Edition edition);

// A run's warm block: a fresh process of this program that draws
// run_block_warmup times, then run_block_draws timed times; the least of
// those is the block's sample, so that the samples of a mode come each from
// a process of its own and their spread holds the spread between processes.
constexpr int run_block_warmup = 2;
constexpr int run_block_draws = 15;

// Cold runs: each one a fresh process of self drawing once. Warm runs: each
// one a warm block of self. Each returns 0, or the exit status to end with,
// having said why.
int run_cold(Edition edition, const std::string& self, const RunPlan& plan, ModeResult* result);
int run_warm(Edition edition, const std::string& self, const RunPlan& plan, ModeResult* result);

// One warm block in a fresh process of program (this one, given
// warm_serve_argument): run_block_warmup drawings, then run_block_draws
// timed ones; *least is the least draw, as a round's warm block, and
// *process the process's id. Returns 0, 1 for a wrong figure or 3.
int warm_block(Edition edition, const std::string& program, double* least, unsigned long* process);

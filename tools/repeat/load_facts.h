#pragma once

// The machine's load around a run, so that a number can be read with the
// load it met: the load average at the start and end, and on Linux the
// share of processor time the hypervisor stole during the run.

#include <vector>

#include "tools/repeat/results.h"

struct LoadSample {
    bool load_known;
    double load_average;  // the 1-minute load average
    bool ticks_known;
    unsigned long long steal_ticks, all_ticks;  // /proc/stat's first line
};

LoadSample sample_load();

// The facts load_average_start, load_average_end and steal_percent (each
// "not measured" where the system does not tell).
void add_load_facts(const LoadSample& start, const LoadSample& end, std::vector<Fact>* facts);

// Whether a fact is one of the load's, which differ from run to run by
// nature and are shown apart from the machine and build facts.
bool is_load_fact(const std::string& key);

// Their line in the reports is report/words.h's load_line.

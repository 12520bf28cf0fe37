#pragma once

// The facts of the machine, system and build that a number depends on, for
// the repeat tool's header and files.

#include <time.h>

#include <string>
#include <vector>

#include "tools/repeat_report.h"

// The facts, in the order they are shown. performance_counter: the edition
// reads QueryPerformanceCounter (else GetTickCount); renderer_flags: the
// flags that built its renderer; started: when the runs began.
std::vector<Fact> gather_facts(bool performance_counter, const char* renderer_flags, time_t started);

// The words a fact is shown under, for its JSON name.
const char* fact_label(const std::string& key);

// The compiler flags that built the console editions' renderer, or the
// windowed edition's.
const char* renderer_build_flags(bool windowed);

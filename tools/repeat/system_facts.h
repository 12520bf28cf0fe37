#pragma once

// The facts of the machine, system and build that a number depends on, for
// the repeat tool's header and files. What the system itself reports comes
// from one implementation per system, chosen by the build.

#include <time.h>

#include <string>
#include <vector>

#include "tools/repeat/results.h"

// The facts, in the order they are shown. performance_counter: the edition
// reads QueryPerformanceCounter (else GetTickCount); renderer_flags: the
// flags that built its renderer; started: when the runs began.
std::vector<Fact> gather_facts(bool performance_counter, const char* renderer_flags, time_t started);

// The words a fact is shown under, for its JSON name; a name it does not
// know is shown as it is (the text lives as long as key).
const char* fact_label(const std::string& key);

// Whether this tool writes the fact of key as a number (the load's may be
// unmeasured instead); another build's handshake and a saved file must give
// it as one.
bool is_number_fact(const std::string& key);

// The compiler flags that built the console editions' renderer, or the
// windowed edition's.
const char* renderer_build_flags(bool windowed);

// The operating system's name and version, as the system reports them
// (uname; RtlGetVersion on Windows).
void system_version(std::string* name, std::string* version);

// Emulation the system shows, in words ("wine 9.0 on Linux 6.1.0"), or
// empty; the processor's own signs (cpuid) are read elsewhere.
std::string system_emulation();

// The logical processors the system offers.
long logical_processors();

// Whether standard error is a terminal or console that a person watches.
bool error_output_is_terminal();

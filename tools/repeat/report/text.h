#pragma once

// The repeat tool's report as text, for a person at a terminal.

#include <stdio.h>

#include "tools/repeat/results.h"

// The edition, the facts, the statistics table, the warnings and, when
// compared, the comparison and the facts that differ.
void print_text_report(FILE* out, const Report& report);

#pragma once

// The repeat tool's samples as CSV, for spreadsheets and plotting scripts.

#include <stdio.h>

#include "tools/repeat/results.h"

// A header line, then one row per sample of this run:
// mode,run,process,time,unit (run counts from 1 in each mode). Returns
// whether every write went through.
bool write_csv(FILE* file, const Report& report);

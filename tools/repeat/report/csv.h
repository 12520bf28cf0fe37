#pragma once

// The repeat tool's rows as CSV, for spreadsheets and plotting scripts:
// a run's samples (mode,run,process,time,unit), the rounds against another
// build (mode,round,first,this,other,ratio,unit), saved runs' medians
// (mode,run,file,runs,median,ratio,unit, then each run's machine and build).

#include <stdio.h>

#include <string>

#include "tools/repeat/report/rows.h"

// A cell as CSV takes it: control characters shown as terminal_text shows
// them (so no cell holds a line break), quoted with its quotes doubled when
// it holds a comma or a quote, a leading = + - @ (which a spreadsheet would
// run as a formula) kept as text behind a quote mark.
std::string csv_cell(const std::string& text);

// The header line, then one line per row. Returns whether every write went
// through.
bool write_csv(FILE* file, const ReportRows& rows);

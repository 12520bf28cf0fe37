#pragma once

// The repeat tool's report as Markdown (CommonMark with GitHub's tables),
// for a page, an issue or a pull request.

#include <stdio.h>

#include "tools/repeat/report/rows.h"

// The settings, the statistics with the unit in each header, the warnings,
// the comparison (saying which is divided by which), the facts beside the
// other run's or build's with those that differ marked, and the loads.
// Every text is escaped, so that nothing from a file or another process
// becomes markup. Returns whether every write went through.
bool write_markdown(FILE* file, const ReportRows& rows);

#pragma once

// The repeat tool's report as Markdown, for a page or an issue.

#include <stdio.h>

#include "tools/repeat/results.h"

// The statistics table, the warnings, the comparison when there is one, and
// the facts (beside the saved run's when compared). Returns whether every
// write went through.
bool write_markdown(FILE* file, const Report& report);

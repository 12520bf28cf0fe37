// The repeat tool's report as Markdown; see tools/repeat/report/markdown.h.

#include "tools/repeat/report/markdown.h"

#include <string>

#include "tools/repeat/report/rows.h"
#include "tools/common/text_escape.h"

namespace {

// Text for a Markdown table cell: nothing in it becomes markup.
std::string cell_text(const std::string& text) { return markdown_text(text); }

}  // namespace

bool write_markdown(FILE* file, const Report& report) {
    // The heading says the figure is verified without testing it, so the caller must have made
    // that check before it calls.
    fprintf(file, "## branchbench_repeat: %s edition\n\nFigure verified; warm-up %d; times in %s.\n\n",
            cell_text(report.edition).c_str(), report.warmup, cell_text(report.unit).c_str());
    fputs("| mode | runs |", file);
    for (const char* column : statistics_columns) fprintf(file, " %s |", column);
    fputs("\n|---|---:|", file);
    // The alignment row needs a cell for each heading: two fixed ones, then one per statistic. The
    // count, the column names and each row's values must therefore agree, or the table breaks.
    for (int i = 0; i < statistics_column_count; ++i) fputs("---:|", file);
    fputs("\n", file);
    for (const StatisticsRow& row : statistics_rows(report)) {
        fprintf(file, "| %s | %zu |", row.mode.c_str(), row.runs);
        for (const std::string& value : row.values) fprintf(file, " %s |", value.c_str());
        fputs("\n", file);
    }
    for (const std::string& w : report.warnings) fprintf(file, "\nWarning: %s.\n", cell_text(w).c_str());
    // A baseline path marks a report that has a saved run. It decides on both the comparison table
    // and the third column of the facts.
    const bool compared = !report.baseline_path.empty();
    if (compared) {
        fprintf(file, "\n### Compared with %s\n\n", cell_text(report.baseline_path).c_str());
        fputs("The interval covers only the spread within each run, not the load that changes between the runs.\n\n",
              file);
        fputs("| mode | ratio of medians | 95 % interval | verdict |\n|---|---:|---:|---|\n", file);
        for (const ComparisonRow& row : comparison_rows(report)) {
            fprintf(file, "| %s | %s | %s | %s |\n", row.mode.c_str(), row.ratio.c_str(), row.interval.c_str(),
                    cell_text(row.verdict).c_str());
        }
    }
    // The heading, the alignment row and the fact rows below gain their extra cell under the same
    // condition, which keeps their widths equal.
    fprintf(file, "\n### Machine and build\n\n| fact | this run |%s\n|---|---|%s\n", compared ? " saved run |" : "",
            compared ? "---|" : "");
    for (const FactRow& row : fact_rows(report)) {
        fprintf(file, "| %s | %s |", row.label, cell_text(row.now).c_str());
        if (compared) fprintf(file, " %s |", cell_text(row.saved).c_str());
        fputs("\n", file);
    }
    // The stream's error mark stays set once a write fails, so one test at the end covers the
    // writes above.
    return ferror(file) == 0;
}

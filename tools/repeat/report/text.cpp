// The repeat tool's report as text; see tools/repeat/report/text.h.

#include "tools/repeat/report/text.h"

#include "tools/repeat/load_facts.h"
#include "tools/repeat/report/rows.h"
#include "tools/repeat/system_facts.h"
#include "tools/common/text_escape.h"

namespace {

void print_header(FILE* out, const Report& report) {
    fprintf(out, "%s edition, figure verified; warm-up %d; times in %s\n", report.edition.c_str(), report.warmup,
            report.unit.c_str());
    for (const Fact& f : report.facts) fprintf(out, "  %-24s %s\n", fact_label(f.key), terminal_text(f.text).c_str());
}

void print_table(FILE* out, const Report& report) {
    fprintf(out, "%-5s %6s", "mode", "runs");
    for (const char* column : statistics_columns) fprintf(out, " %12s", column);
    fputs("\n", out);
    for (const StatisticsRow& row : statistics_rows(report)) {
        fprintf(out, "%-5s %6zu", row.mode.c_str(), row.runs);
        for (const std::string& value : row.values) fprintf(out, " %12s", value.c_str());
        fputs("\n", out);
    }
    for (const std::string& w : report.warnings) fprintf(out, "warning: %s\n", w.c_str());
}

void print_comparison(FILE* out, const Report& report) {
    fprintf(out,
            "compared with %s (this run's median over the saved run's; 95 %% distribution-free interval from both "
            "runs' order statistics).\n"
            "This interval covers only the spread within each run, not the load that changes between the two runs;\n"
            "for a verdict that does, run both builds in interleaved rounds with --against.\n",
            terminal_text(report.baseline_path).c_str());
    for (const ComparisonRow& row : comparison_rows(report)) {
        if (row.interval != "-") {
            fprintf(out, "  %-5s ratio %s, 95 %% interval %s: %s\n", row.mode.c_str(), row.ratio.c_str(),
                    row.interval.c_str(), row.verdict.c_str());
        } else if (row.ratio != "-") {
            fprintf(out, "  %-5s ratio %s; %s\n", row.mode.c_str(), row.ratio.c_str(), row.verdict.c_str());
        } else {
            fprintf(out, "  %-5s %s\n", row.mode.c_str(), row.verdict.c_str());
        }
    }
    fprintf(out, "load of this run:      %s\nload of the saved run: %s\n", load_line(report.facts).c_str(),
            terminal_text(load_line(report.baseline_facts)).c_str());
    bool differ = false;
    for (const FactRow& row : fact_rows(report)) {
        if (!row.differs) continue;
        if (!differ) fputs("facts that differ (this run / saved run):\n", out);
        differ = true;
        fprintf(out, "  %-24s %s\n  %-24s %s\n", row.label, terminal_text(row.now).c_str(), "",
                terminal_text(row.saved).c_str());
    }
    if (!differ) fputs("the machine and build facts are the same\n", out);
}

}  // namespace

void print_text_report(FILE* out, const Report& report) {
    print_header(out, report);
    print_table(out, report);
    if (!report.baseline_path.empty()) print_comparison(out, report);
    fflush(out);
}

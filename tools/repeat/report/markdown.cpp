// The repeat tool's report as Markdown; see tools/repeat/report/markdown.h.

#include "tools/repeat/report/markdown.h"

#include <string>
#include <utility>

#include "tools/common/text_escape.h"

namespace {

// Every text the layout takes, escaped: nothing in it becomes markup or
// breaks a table.
std::string md(const std::string& text) { return markdown_text(text); }

// Flags in numeric are matched to columns by place, and a column without one is aligned left. An
// empty list therefore aligns the whole table left, and {true} aligns just the first column right.
void table_head(FILE* file, const std::vector<std::string>& columns, const std::vector<bool>& numeric) {
    fputs("|", file);
    for (const std::string& c : columns) fprintf(file, " %s |", md(c).c_str());
    fputs("\n|", file);
    for (size_t i = 0; i < columns.size(); ++i) fputs(i < numeric.size() && numeric[i] ? "---:|" : "---|", file);
    fputs("\n", file);
}

void table_row(FILE* file, const std::vector<std::string>& cells) {
    fputs("|", file);
    for (const std::string& c : cells) fprintf(file, " %s |", md(c).c_str());
    fputs("\n", file);
}

// A setting as a sentence: its first letter a capital, a full stop after it.
std::string sentence(const std::string& text) {
    // Only a plain a to z is raised, so a text that opens with a digit or a non-ASCII letter keeps
    // its start. "cold first" becomes "Cold first.", a text already ending in a full stop gains no
    // second one, and an empty text stays empty.
    std::string out = text;
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out.empty() || out.back() == '.' ? out : out + ".";
}

void write_statistics(FILE* file, const ReportRows& rows) {
    if (rows.statistics.empty()) return;
    std::vector<std::string> columns = {"mode", "runs"};
    for (const char* c : statistics_columns) columns.push_back(std::string(c) + " (" + rows.unit + ")");
    // The mode is text and aligns left; the run count and the values after it are numbers and
    // align right. The unit stands in each value's header, so the cells need not repeat it.
    table_head(file, columns, {false, true, true, true, true, true, true, true});
    for (const StatisticsRow& row : rows.statistics) {
        std::vector<std::string> cells = {row.mode, std::to_string(row.runs)};
        cells.insert(cells.end(), row.values, row.values + statistics_column_count);
        table_row(file, cells);
    }
    fputs("\n", file);
}

void write_comparison(FILE* file, const ReportRows& rows) {
    if (rows.comparisons.empty()) return;
    fprintf(file, "### %s\n\n", md("Compared: " + rows.ratio_of).c_str());
    // Single line breaks let the notes run together as one paragraph. The blank line after them is
    // needed: without it the table's header would be read as more of that paragraph.
    for (const std::string& note : rows.comparison_notes) fprintf(file, "%s\n", md(sentence(note)).c_str());
    fputs("\n", file);
    // The first row decides for the whole table whether the last column exists. The header and
    // each row test this same flag, so they keep equal numbers of cells even where a later row's
    // own text is empty.
    const bool spoiled = !rows.comparisons[0].spoiled.empty();
    std::vector<std::string> head = {"mode",          "verdict", "ratio (" + rows.ratio_of + ")",
                                     "95 % interval", "detail",  "medians"};
    if (spoiled) head.push_back("drawings that lost the processor");
    table_head(file, head, {false, false, true, true, false, false, false});
    for (const ComparisonRow& c : rows.comparisons) {
        std::vector<std::string> cells = {c.mode, c.word, c.ratio, c.interval, c.detail, c.medians};
        if (spoiled) cells.push_back(c.spoiled);
        table_row(file, cells);
    }
    fputs("\n", file);
    if (!rows.took.empty()) fprintf(file, "%s\n\n", md(sentence(rows.took)).c_str());
}

// The facts, folded: a reader opens them when the lead is not enough.
void write_facts(FILE* file, const ReportRows& rows) {
    if (rows.facts.empty() && rows.loads.empty()) return;
    // The blank line after the summary ends the raw HTML block. Without it the lists and tables
    // inside would be shown as plain text instead of being read as Markdown.
    fputs("<details><summary>Machine and build</summary>\n\n", file);
    for (const auto& lines : {std::make_pair("Machine, ", &rows.machines), std::make_pair("Build, ", &rows.builds)}) {
        for (const LabelledLine& l : *lines.second)
            fprintf(file, "- %s: %s\n", md(lines.first + l.label).c_str(), md(l.text).c_str());
    }
    // Ends the list, if one was written, so that the table below is not taken as a continuation of
    // its last item.
    if (!rows.machines.empty() || !rows.builds.empty()) fputs("\n", file);
    // A named saved column means there is a second set of facts to set beside this one. Without it
    // the table has two columns, and neither the saved values nor the differs mark is written.
    const bool beside = !rows.saved_column.empty();
    if (beside) {
        table_head(file, {"fact", rows.now_column, rows.saved_column, "differs"}, {});
        for (const FactRow& f : rows.facts) table_row(file, {f.label, f.now, f.saved, f.differs ? "yes" : ""});
    } else {
        table_head(file, {"fact", rows.now_column}, {});
        for (const FactRow& f : rows.facts) table_row(file, {f.label, f.now});
    }
    fputs("\n", file);
    for (const LabelledLine& l : rows.loads) fprintf(file, "- Load, %s: %s\n", md(l.label).c_str(), md(l.text).c_str());
    if (!rows.loads.empty()) fputs("\n", file);
    fputs("</details>\n\n", file);
}

// The verdicts first, each with both medians and the change, then only the
// facts that differ: what a reader of an issue looks for.
void write_lead(FILE* file, const ReportRows& rows) {
    for (const ComparisonRow& c : rows.comparisons) {
        // The list dash, the asterisks and the long dash are added outside md(), so they keep
        // their meaning while the texts between them are escaped. Escaping the finished line
        // instead would show the asterisks as they are.
        std::string line = "- **" + md(c.mode + ": " + c.word) + "**";
        if (!c.detail.empty()) line += " " + md(c.detail);
        if (!c.medians.empty()) line += " \xE2\x80\x94 " + md(c.medians);
        // A lone "-" in ratio or interval means there is none; the tables print it as a cell, but
        // here the phrase is dropped.
        if (c.ratio != "-") line += md("; ratio " + c.ratio);
        if (c.interval != "-") line += md(", 95 % interval " + c.interval);
        fprintf(file, "%s\n", line.c_str());
    }
    if (!rows.comparisons.empty()) fputs("\n", file);
    // With no second set of facts, stop here; otherwise the empty list of differences below would
    // claim that the facts are the same.
    if (rows.saved_column.empty()) return;
    // Pointers into rows.facts, which is const here and outlives this call, so no row is copied.
    std::vector<const FactRow*> differing;
    for (const FactRow& f : rows.facts) {
        if (f.differs) differing.push_back(&f);
    }
    if (differing.empty()) {
        fputs("The machine and build facts are the same.\n\n", file);
        return;
    }
    table_head(file, {"differs", rows.now_column, rows.saved_column}, {});
    for (const FactRow* f : differing) table_row(file, {f->label, f->now, f->saved});
    fputs("\n", file);
}

// One row per run, named by its file: what of its machine and build the
// others do not share, and its median and ratio per mode; what every run
// shares is said once above, and every fact of every run folded below.
void write_table(FILE* file, const ReportRows& rows) {
    if (rows.runs.empty()) return;
    fputs("### Runs\n\n", file);
    if (!rows.common.empty()) fprintf(file, "%s\n\n", md(sentence("Common to every run: " + rows.common)).c_str());
    std::vector<std::string> head = {"run", "file", "differs"};
    // Two columns per mode, cold then warm. The loop that fills the rows goes through the same
    // modes in the same order, so a change to one list needs the same change in the other and in
    // the alignment flags below.
    for (const char* mode : {"cold", "warm"}) {
        head.push_back(std::string(mode) + " median");
        head.push_back("ratio (run / run 1)");
    }
    table_head(file, head, {true, false, false, true, true, true, true});
    for (size_t i = 0; i < rows.runs.size(); ++i) {
        const TableRunRow& r = rows.runs[i];
        std::vector<std::string> cells = {std::to_string(i + 1), r.path, r.own.empty() ? "-" : r.own};
        for (const char* mode : {"cold", "warm"}) {
            std::string median = "-", ratio = "-";
            for (const TableModeRow& t : rows.table) {
                // Runs in rows.table count from 1 while i counts from 0, so the run at i = 0 takes
                // the entries whose run is 1. A mode the run lacks matches nothing and keeps "-"
                // in both cells.
                if (t.run != i + 1 || t.mode != mode) continue;
                median = t.readable + (t.of.empty() ? "" : " (" + t.of + ")");
                ratio = t.ratio;
            }
            cells.push_back(median);
            cells.push_back(ratio);
        }
        table_row(file, cells);
    }
    fputs("\n", file);
    for (const std::string& note : rows.table_notes) fprintf(file, "%s\n", md(sentence(note)).c_str());
    fputs("\n<details><summary>Each run's machine, build, dates and load</summary>\n\n", file);
    table_head(file,
               {"run", "file", "kind", "machine", "build", "run started (UTC)", "built (UTC)", "load", "not used"},
               {true});
    for (size_t i = 0; i < rows.runs.size(); ++i) {
        const TableRunRow& r = rows.runs[i];
        // Joined with "; " into one cell: "a" and "b" give "a; b", and none gives "-".
        std::string not_used;
        for (const std::string& n : r.not_used) not_used += (not_used.empty() ? "" : "; ") + n;
        table_row(file, {std::to_string(i + 1), r.path, r.kind, r.machine, r.build, r.run_utc, r.build_utc, r.load,
                         not_used.empty() ? "-" : not_used});
    }
    fputs("\n</details>\n\n", file);
}

}  // namespace

bool write_markdown(FILE* file, const ReportRows& rows) {
    fprintf(file, "## %s\n\n", md("branchbench_repeat: " + rows.title).c_str());
    // The lead comes before the settings and the tables, so the verdicts are read first; the long
    // facts come last, folded.
    write_lead(file, rows);
    // The header's parts become one paragraph, each its own sentence: "cold first" and "15 draws"
    // give "Cold first. 15 draws."
    std::string settings;
    for (const std::string& h : rows.header) settings += (settings.empty() ? "" : " ") + sentence(h);
    fprintf(file, "%s\n\n", md(settings).c_str());
    for (const LabelledLine& s : rows.sources) fprintf(file, "- %s: %s\n", md(s.label).c_str(), md(s.text).c_str());
    if (!rows.sources.empty()) fputs("\n", file);
    write_statistics(file, rows);
    for (const std::string& w : rows.warnings) fprintf(file, "Warning: %s.\n\n", md(w).c_str());
    write_comparison(file, rows);
    write_table(file, rows);
    write_facts(file, rows);
    // The stream's error flag stays set once a write has failed, so this one test also covers the
    // writes made in the helpers above, none of which checks its own.
    return ferror(file) == 0;
}

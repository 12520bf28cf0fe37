// The repeat tool's report as text; see tools/repeat/report/text.h.

#include "tools/repeat/report/text.h"

#include <stdlib.h>
#include <string.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <utility>

#include "tools/common/text_escape.h"

namespace {

// Turns a ReportRows into wrapped, indented text lines. lines_of walks the rows in a set order and
// hands each piece to Lines::add, which escapes it, breaks it to text_columns and keeps any
// verdict word beside the line that begins with it. text_lines returns those lines plain, while
// print_text_report writes the same lines and adds colour only at that point. Colour codes
// therefore never pass through the escaping and never count towards a line's width.
constexpr size_t word_width = 12;  // "inconclusive"

// The columns a line takes: one per character (UTF-8 continuation bytes
// take none).
size_t columns_of(const std::string& text) {
    size_t columns = 0;
    for (char c : text) columns += (static_cast<unsigned char>(c) & 0xc0U) != 0x80U ? 1 : 0;
    return columns;
}

// The byte at which the first `columns` characters of text end.
size_t bytes_for(const std::string& text, size_t at, size_t columns) {
    // Stops at the lead byte of the character after the last one wanted, so a multi-byte character
    // is never split. For "aéb" with two columns the loop passes a, both bytes of é, and stops at
    // b: byte 3. Text with fewer characters gives its full size.
    size_t end = at;
    for (size_t seen = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xc0U) != 0x80U && seen++ == columns) break;
    }
    return end;
}

// Pads by columns rather than bytes, so labels with multi-byte characters still line up. Text
// already at or over the width is returned whole, not cut.
std::string padded(const std::string& text, size_t width) {
    const size_t columns = columns_of(text);
    return columns >= width ? text : text + std::string(width - columns, ' ');
}

// The report's lines: every text escaped here, then each line broken at
// spaces into lines of at most text_columns (a word longer than that cut),
// those after the first indented by indent.
struct Lines {
    // Runs parallel to words: push adds one entry to each, and print_text_report reads both by the
    // same index.
    std::vector<std::string> lines;
    std::vector<std::string> words;  // a verdict word at the start of lines[i], or empty

    // Escaping comes before measuring because it can lengthen the text. Each pass pushes one line
    // and erases what it used, so indent must stay below text_columns: with no room left, a pass
    // would use nothing up. Empty text still gives one blank line.
    void add(const std::string& raw, size_t indent, const std::string& word = std::string()) {
        std::string text = terminal_text(raw);
        bool first = true;
        while (true) {
            const std::string lead = first ? std::string() : std::string(indent, ' ');
            if (!first) {
                // The space a line was broken at is still in front of the remainder; it is dropped
                // here so that the indent alone sets the left edge. If only spaces remain, no
                // further line is made.
                const size_t start = text.find_first_not_of(' ');
                text.erase(0, start == std::string::npos ? text.size() : start);
                if (text.empty()) break;
            }
            const size_t room = text_columns - lead.size();
            if (columns_of(text) <= room) {
                push(lead + text, first ? word : std::string());
                break;
            }
            // The search for a space includes the byte just past the room, so a line may fill it
            // exactly. With a room of 10, "alpha beta gamma" has cut at 10, itself a space, and
            // "alpha beta" stays whole.
            size_t cut = bytes_for(text, 0, room);
            // The last space that leaves the line within its room, past the indent.
            const size_t space = text.rfind(' ', cut);
            // On the first line a space within the indent is no place to break: it belongs to the
            // leading blanks or the padded label, and breaking there would leave the label alone
            // on its line. With no usable space the word is cut at the room.
            if (space != std::string::npos && space > (first ? indent : 0)) cut = space;
            push(lead + text.substr(0, cut), first ? word : std::string());
            text.erase(0, cut);
            first = false;
        }
    }

    // Trailing blanks, such as the padding after an empty last cell, are removed. The word is
    // given only with the first line of a text, since continuation lines do not begin with it.
    void push(const std::string& line, const std::string& word) {
        size_t end = line.size();
        while (end > 0 && line[end - 1] == ' ') --end;
        lines.push_back(line.substr(0, end));
        words.push_back(word);
    }
};

// Red, green and yellow as ANSI codes; any other word, the empty one included, gives null and is
// printed without colour.
const char* colour_of(const std::string& word) {
    if (word == "slower") return "\x1b[31m";
    if (word == "faster") return "\x1b[32m";
    if (word == "inconclusive") return "\x1b[33m";
    return nullptr;
}

void add_facts(Lines* out, const ReportRows& rows) {
    const bool beside = !rows.saved_column.empty();
    if (beside) out->add("facts (" + rows.now_column + " / " + rows.saved_column + "; * marks a difference):", 2);
    for (const FactRow& f : rows.facts) {
        // The indent of 27 is the mark (2), the label (24) and a space, so wrapped values stay in
        // the value column. A differing saved value goes on its own line in that same column.
        out->add((f.differs ? "* " : "  ") + padded(f.label, 24) + " " + f.now, 27);
        if (f.differs) out->add("  " + padded("", 24) + " " + f.saved, 27);
    }
}

void add_comparison(Lines* out, const ReportRows& rows) {
    if (rows.comparisons.empty()) return;
    for (const std::string& note : rows.comparison_notes) out->add(note, 0);
    // word_width + 4 is two leading spaces, the word and two more spaces: column 16, where the
    // mode starts in the heading and in each row.
    out->add(padded("  verdict", word_width + 4) + "mode  ratio (" + rows.ratio_of + ")", 0);
    for (const ComparisonRow& c : rows.comparisons) {
        std::string line = "  " + padded(c.word, word_width) + "  " + padded(c.mode, 4) + "  ";
        // A ratio or interval of "-" stands for none and is left out; the detail then follows the
        // mode directly, without the "; ".
        if (c.ratio != "-") line += c.ratio;
        if (c.interval != "-") line += "  95 % interval " + c.interval;
        if (!c.detail.empty()) line += (c.ratio != "-" ? "; " : "") + c.detail;
        out->add(line, word_width + 4, c.word);
        if (!c.medians.empty()) out->add(std::string(word_width + 4, ' ') + c.medians, word_width + 6);
        if (!c.spoiled.empty()) out->add(std::string(word_width + 4, ' ') + c.spoiled, word_width + 6);
    }
    if (!rows.took.empty()) out->add(rows.took, 0);
}

}  // namespace

// An empty NO_COLOR counts as unset, and a missing TERM does not rule colour out. On a terminal,
// NO_COLOR="" with TERM=xterm gives colour, while NO_COLOR=1 does not.
bool colour_wanted(bool terminal, const char* no_color, const char* term) {
    const bool dumb = term != nullptr && strcmp(term, "dumb") == 0;
    return terminal && !dumb && (no_color == nullptr || no_color[0] == '\0');
}

bool colour_for(FILE* out) {
#ifdef _WIN32
    (void)out;
    return false;
#else
    return colour_wanted(isatty(fileno(out)) == 1, getenv("NO_COLOR"), getenv("TERM"));
#endif
}

namespace {

Lines lines_of(const ReportRows& rows) {
    Lines out;
    out.add(rows.title, 2);
    for (const std::string& h : rows.header) out.add(h, 2);
    for (const LabelledLine& s : rows.sources) out.add(padded(s.label + ":", 13) + s.text, 13);
    add_facts(&out, rows);
    // The pairs hold pointers to the vectors in rows, so the three lists share one loop without
    // being copied.
    for (const auto& lines : {std::make_pair("machine, ", &rows.machines), std::make_pair("build, ", &rows.builds),
                              std::make_pair("load, ", &rows.loads)}) {
        for (const LabelledLine& l : *lines.second) out.add(padded(lines.first + l.label + ":", 23) + l.text, 23);
    }
    if (!rows.statistics.empty()) {
        char line[160];
        snprintf(line, sizeof line, "%-4s %7s", "mode", "runs");
        std::string head = line;
        for (const char* column : statistics_columns) {
            snprintf(line, sizeof line, " %10s", column);
            head += line;
        }
        out.add(head, 0);
        for (const StatisticsRow& row : rows.statistics) {
            // The buffer is reused for each cell, so the row is gathered in text. Mode and runs
            // take 12 columns and a space follows, hence the indent of 13 for a wrapped row.
            snprintf(line, sizeof line, "%-4s %7zu", row.mode.c_str(), row.runs);
            std::string text = line;
            for (const std::string& value : row.values) {
                snprintf(line, sizeof line, " %10s", value.c_str());
                text += line;
            }
            out.add(text, 13);
        }
    }
    for (const std::string& w : rows.warnings) out.add("warning: " + w, 9);
    add_comparison(&out, rows);
    if (rows.kind == ReportKind::compared) {
        bool differ = false;
        for (const FactRow& f : rows.facts) differ = differ || f.differs;
        if (!differ) out.add("the machine and build facts are the same", 2);
    }
    for (size_t i = 0; i < rows.runs.size(); ++i) {
        const TableRunRow& r = rows.runs[i];
        out.add("run " + std::to_string(i + 1) + ": " + r.path + " (" + r.kind + " file)", 4);
        out.add("  machine: " + r.machine, 11);
        out.add("  build:   " + r.build, 11);
        out.add("  date:    " + r.run_utc + " (built " + r.build_utc + ")", 11);
        out.add("  " + r.load, 11);
        for (const std::string& n : r.not_used) out.add("  not used: " + n, 12);
    }
    if (!rows.table.empty()) {
        char line[160];
        snprintf(line, sizeof line, "%-4s %4s %8s %14s %8s", "mode", "run", "runs", "median", "ratio");
        out.add(line, 0);
        for (const TableModeRow& t : rows.table) {
            // The five cells and their spaces take 42 columns; two more spaces put the bracketed
            // text at column 44, which is also the indent its wrapped lines get.
            snprintf(line, sizeof line, "%-4s %4zu %8zu %14s %8s", t.mode.c_str(), t.run, t.runs, t.median.c_str(),
                     t.ratio.c_str());
            // A rounds file's warm times are no draws' own.
            out.add(std::string(line) + (t.of.empty() ? "" : "  (" + t.of + ")"), 44);
        }
    }
    for (const std::string& note : rows.table_notes) out.add(note, 0);
    return out;
}

}  // namespace

std::vector<std::string> text_lines(const ReportRows& rows) { return lines_of(rows).lines; }

void print_text_report(FILE* out, const ReportRows& rows, bool colour) {
    const Lines lines = lines_of(rows);
    for (size_t i = 0; i < lines.lines.size(); ++i) {
        const std::string& line = lines.lines[i];
        // Without colour the code stays null, and the test below then skips the comparison, which
        // matters for lines shorter than two bytes.
        const char* code = colour ? colour_of(lines.words[i]) : nullptr;
        // The word is the line's first after its two spaces.
        if (code != nullptr && line.compare(2, lines.words[i].size(), lines.words[i]) == 0) {
            fprintf(out, "  %s%s\x1b[0m%s\n", code, lines.words[i].c_str(), line.c_str() + 2 + lines.words[i].size());
        } else {
            fprintf(out, "%s\n", line.c_str());
        }
    }
    fflush(out);
}

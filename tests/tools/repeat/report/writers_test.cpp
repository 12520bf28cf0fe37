// The writers lay out the same rows: outside text escaped in every format,
// the text within 80 columns with the verdict word first, colour only when
// asked for, Markdown that says what it shows, CSV cells quoted.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/tools/repeat/report/report_fixture.h"
#include "tools/repeat/report/csv.h"
#include "tools/repeat/report/markdown.h"
#include "tools/repeat/report/svg.h"
#include "tools/repeat/report/text.h"

namespace {

#define PLUS_MINUS "\xC2\xB1"

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

size_t columns_of(const std::string& line) {
    size_t columns = 0;
    for (char c : line) columns += (static_cast<unsigned char>(c) & 0xc0U) != 0x80U ? 1 : 0;
    return columns;
}

// The text without its line breaks and spaces: what was laid out, however
// it was broken into lines.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\n') out += c;
    }
    return out;
}

TEST(ReportText, EveryLineWithinEightyColumns) {
    for (const Kind& kind : every_kind()) {
        SCOPED_TRACE(kind.name);
        const std::string text = written([&](FILE* f) { print_text_report(f, kind.rows, false); });
        EXPECT_FALSE(text.empty());
        for (const std::string& line : lines_of(text)) EXPECT_LE(columns_of(line), text_columns) << line;
        // Broken at its spaces or cut, nothing of a long text is lost.
        EXPECT_NE(std::string::npos, squeezed(text).find(squeezed(long_flags)));
    }
}

TEST(ReportText, StatisticsTableALinePerMode) {
    // Its columns fit as they are: a row is never broken.
    const std::vector<std::string> lines = text_lines(run_rows(compared_run()));
    for (const std::string& line : {
             std::string("mode    runs        min     median       mean     stddev        mad        max"),
             std::string("cold       7     20.000     21.000     21.000      0.816      1.000     22.000"),
         }) {
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line;
    }
}

TEST(ReportText, VerdictWordFirst) {
    for (const Kind& kind : every_kind()) {
        SCOPED_TRACE(kind.name);
        const std::vector<std::string> lines = text_lines(kind.rows);
        for (const ComparisonRow& c : kind.rows.comparisons) {
            const std::string lead = "  " + c.word + std::string(12 - c.word.size(), ' ') + "  " + c.mode + "  ";
            int found = 0;
            for (const std::string& line : lines) found += line.compare(0, lead.size(), lead) == 0 ? 1 : 0;
            EXPECT_EQ(1, found) << lead;
        }
    }
    // The lines as the fixture gives them.
    const std::vector<std::string> rounds = text_lines(rounds_rows(rounds_plan(), rounds_report()));
    const std::vector<std::string> expected = {
        "  slower        cold  2.0000  95 % interval 1.9000 to 2.1000; beyond " PLUS_MINUS "1 %",
        "  within        warm  1.0000  95 % interval 0.9990 to 1.0010; " PLUS_MINUS "1 %"};
    for (const std::string& line : expected) {
        EXPECT_NE(rounds.end(), std::find(rounds.begin(), rounds.end(), line)) << line;
    }
}

TEST(ReportText, ColourOnlyWhenAsked) {
    const ReportRows rows = rounds_rows(rounds_plan(), rounds_report());
    const std::string plain = written([&](FILE* f) { print_text_report(f, rows, false); });
    EXPECT_EQ(std::string::npos, plain.find('\x1b'));
    const std::string coloured = written([&](FILE* f) { print_text_report(f, rows, true); });
    EXPECT_NE(std::string::npos, coloured.find("  \x1b[31mslower\x1b[0m        cold  2.0000"));
    // Only the verdict words: without their codes the text is the plain one.
    std::string stripped = coloured;
    for (const char* code : {"\x1b[31m", "\x1b[0m"}) {
        for (size_t at; (at = stripped.find(code)) != std::string::npos;) stripped.erase(at, strlen(code));
    }
    EXPECT_EQ(plain, stripped);
}

TEST(ReportText, ColourOnATerminalWithoutNoColorNorADumbTerm) {
    const struct {
        bool terminal;
        const char* no_color;
        const char* term;
        bool wanted;
    } cases[] = {
        {true, nullptr, "xterm", true}, {true, "", "xterm", true},         {true, "1", "xterm", false},
        {true, "0", "xterm", false},    {false, nullptr, "xterm", false},  {false, "", "xterm", false},
        {true, nullptr, nullptr, true}, {true, nullptr, "", true},         {true, nullptr, "dumb", false},
        {true, "", "dumb", false},      {true, nullptr, "dumb-ish", true}, {false, nullptr, "dumb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.terminal ? "terminal, NO_COLOR " : "no terminal, NO_COLOR ") +
                     (c.no_color != nullptr ? "'" + std::string(c.no_color) + "'" : "unset") + ", TERM " +
                     (c.term != nullptr ? "'" + std::string(c.term) + "'" : "unset"));
        EXPECT_EQ(c.wanted, colour_wanted(c.terminal, c.no_color, c.term));
    }
    // A file is no terminal.
    FILE* file = tmpfile();
    ASSERT_NE(nullptr, file);
    EXPECT_FALSE(colour_for(file));
    fclose(file);
}

TEST(ReportWriters, OutsideTextEscaped) {
    const std::string escaped_markdown =
        "\\_\\_init\\_\\_\\*x\\*\\|\\[a\\](b)&lt;i&gt;&#96;c&#96;\\\\\\x1b\\[31m<br>end";
    for (const Kind& kind : every_kind()) {
        SCOPED_TRACE(kind.name);
        const std::string text = written([&](FILE* f) { print_text_report(f, kind.rows, false); });
        EXPECT_EQ(std::string::npos, text.find('\x1b'));
        // The line break in it is shown, not made.
        EXPECT_EQ(std::string::npos, text.find("\nend"));
        EXPECT_NE(std::string::npos, text.find("\\x1b[31m\\x0aend"));

        const std::string markdown = written([&](FILE* f) { write_markdown(f, kind.rows); });
        EXPECT_EQ(std::string::npos, markdown.find('\x1b'));
        EXPECT_EQ(std::string::npos, markdown.find("__init__"));
        EXPECT_EQ(std::string::npos, markdown.find("<i>"));
        EXPECT_NE(std::string::npos, markdown.find(escaped_markdown));
        // Every row of a table has its header's columns: no cell's text
        // adds one.
        size_t columns = 0;
        for (const std::string& line : lines_of(markdown)) {
            if (line.empty() || line[0] != '|') {
                columns = 0;
                continue;
            }
            size_t pipes = 0;
            for (size_t i = 0; i < line.size(); ++i) pipes += line[i] == '|' && (i == 0 || line[i - 1] != '\\');
            if (columns == 0) columns = pipes;
            EXPECT_EQ(columns, pipes) << line;
        }
    }
}

TEST(ReportMarkdown, SaysWhatItShows) {
    const std::string compared = written([&](FILE* f) { write_markdown(f, run_rows(compared_run())); });
    for (const char* part : {
             "| mode | runs | min (ms) | median (ms) | mean (ms) | stddev (ms) | mad (ms) | max (ms) |",
             "### Compared: this run / saved run",
             "| mode | verdict | ratio (this run / saved run) | 95 % interval | detail |",
             "| cold | slower | 2.1000 | ",
             "| fact | this run | saved run | differs |",
             "| run started (UTC) | 2026-12-15T02:00:00Z | 2026-12-15T02:00:00Z |  |",
             "| renderer flags | ",
             "- Load, this run: load average at start 1.50, at end 1.75, steal time (%) 0.00",
             "- Load, saved run: load average at start 1.50",
         }) {
        EXPECT_NE(std::string::npos, compared.find(part)) << part << "\n" << compared;
    }
    // The processor differs and is marked; the bits do not.
    EXPECT_NE(std::string::npos, compared.find("| processor | Example CPU "));
    EXPECT_NE(std::string::npos, compared.find("end | yes |"));
    EXPECT_NE(std::string::npos, compared.find("| bits | 64 | 64 |  |"));

    const std::string rounds = written(
        [&](FILE* f) { write_markdown(f, rounds_rows(rounds_plan(), rounds_report())); });
    const std::string plus_minus = PLUS_MINUS;
    for (const std::string& part :
         {std::string("| mode | verdict | ratio (this build / other build) | 95 % interval | detail |"),
          "| cold | slower | 2.0000 | 1.9000 to 2.1000 | beyond " + plus_minus + "1 % |",
          std::string("| fact | this build | other build | differs |"),
          std::string("| compiler | GCC 12.2.0 | (not told) | yes |"),
          std::string("- Load, rounds: load average at start 1.50")}) {
        EXPECT_NE(std::string::npos, rounds.find(part)) << part << "\n" << rounds;
    }

    const std::string table = written([&](FILE* f) { write_markdown(f, table_rows(table_runs())); });
    // A row per run, named by its file: what differs, then each mode's
    // median and ratio; a run without a mode has "-" for it.
    for (const char* part :
         {"| run | file | differs | cold median | ratio (run / run 1) | warm median | ratio (run / run 1) |",
          "| 2 | desktop.json | commit 0123456789ab (modified) | 40.00 ms | 2.0000 | 20.00 ms | 2.0000 |",
          "| 3 | warm-only.json | commit ? (unknown) | - | - | 10.00 ms | 1.0000 |",
          "Common to every run: Example CPU "}) {
        EXPECT_NE(std::string::npos, table.find(part)) << part << "\n" << table;
    }
}

TEST(ReportMarkdown, LeadsWithVerdicts) {
    const std::string rounds = written(
        [&](FILE* f) { write_markdown(f, rounds_rows(rounds_plan(), rounds_report())); });
    const std::vector<std::string> lines = lines_of(rounds);
    ASSERT_GT(lines.size(), 4U);
    // Under the title, each mode's verdict with both builds' medians and
    // the change, before anything else.
    EXPECT_EQ(0U, lines[2].find("- **cold: slower** beyond " PLUS_MINUS "1 % \xE2\x80\x94 median this build 30.00 ms, "
                                "other build 15.00 ms: 100.0 % slower; ratio 2.0000"))
        << lines[2];
    EXPECT_EQ(0U, lines[3].find("- **warm: within**")) << lines[3];
    // Up front only the facts that differ; all of them folded below.
    const size_t details = rounds.find("<details><summary>Machine and build</summary>\n\n");
    ASSERT_NE(std::string::npos, details);
    const std::string lead = rounds.substr(0, details);
    EXPECT_NE(std::string::npos, lead.find("| differs | this build | other build |\n|---|---|---|\n| processor | "));
    EXPECT_NE(std::string::npos, lead.find("| compiler | GCC 12.2.0 | (not told) |"));
    EXPECT_EQ(std::string::npos, lead.find("| bits |"));
    EXPECT_NE(std::string::npos, rounds.find("| bits | 64 | 64 |  |", details));
    EXPECT_NE(std::string::npos, rounds.find("</details>", details));
    // The settings as sentences.
    EXPECT_NE(std::string::npos, lead.find("seed 9007199254740991. Warm blocks of 2 warm-up and 5 draws, each "
                                           "block's least taken. Times in s.\n"));
    // Nothing differs: said in one line, no table up front.
    Report same = compared_run();
    same.baseline_facts = same.facts;
    const std::string compared = written([&](FILE* f) { write_markdown(f, run_rows(same)); });
    EXPECT_NE(std::string::npos, compared.find("The machine and build facts are the same.\n"));
    EXPECT_EQ(std::string::npos, compared.find("| differs | this run |"));
}

TEST(ReportTable, WineAndRoundsFile) {
    // A run made under wine, from a rounds file, beside a native one.
    std::vector<TableRun> runs = table_runs();
    runs.resize(2);
    std::vector<Fact>& wine = runs[1].saved.facts;
    for (Fact& f : wine) {
        if (f.key == "os") f.text = "Windows";
    }
    wine.push_back(text_fact("os_version", "6.2.9200"));
    wine.push_back(text_fact("emulation", "wine 8.0 on Linux 6.1.0"));
    runs[1].kind = ResultsKind::rounds;
    const ReportRows rows = table_rows(runs);
    const std::string under_wine = "Windows 6.2.9200 under wine 8.0 on Linux 6.1.0";
    EXPECT_EQ(under_wine, rows.runs[1].own.substr(0, under_wine.size()));
    const std::string text = squeezed(written([&](FILE* f) { print_text_report(f, rows, false); }));
    const std::string markdown = written([&](FILE* f) { write_markdown(f, rows); });
    const std::string svg = squeezed(written([&](FILE* f) { write_rows_plot(f, rows); }));
    const std::string csv = written([&](FILE* f) { write_csv(f, rows); });
    for (const std::string* out : {&text, &svg}) EXPECT_NE(std::string::npos, out->find(squeezed(under_wine)));
    EXPECT_NE(std::string::npos, markdown.find(under_wine));
    EXPECT_NE(std::string::npos, csv.find(",Windows 6.2.9200 under wine 8.0 on Linux 6.1.0,wine 8.0 on Linux 6.1.0,"));
    // The rounds file's warm time is its blocks' least draw, not a median
    // of draws; its cold times are draws of their own.
    EXPECT_NE(std::string::npos, markdown.find("| 20.00 ms (the block's least draw) | 2.0000 |"));
    EXPECT_NE(std::string::npos, text.find(squeezed("2.0000  (the block's least draw)")));
    for (const TableModeRow& t : rows.table) EXPECT_EQ(t.run == 2 && t.mode == "warm", !t.of.empty()) << t.mode;
    EXPECT_NE(std::string::npos, svg.find(squeezed("each time the block&apos;s least draw")));
}

TEST(ReportCsv, CellsQuotedAsNeeded) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"plain.json", "plain.json"},
        {"a,b.json", "\"a,b.json\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        // No line break, no colour sequence.
        {"two\nlines", "two\\x0alines"},
        {"\x1b[31mred,", "\"\\x1b[31mred,\""},
        // A spreadsheet runs a cell that starts with = + - @ as a formula.
        {"=1+1", "'=1+1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"+x,y", "\"'+x,y\""},
        {"-1.5", "-1.5"},
        {"1e-09", "1e-09"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, csv_cell(c.in)) << c.in;
    ReportRows rows;
    rows.csv.columns = {"mode", "file"};
    rows.csv.rows = {{"cold", "a,\"b\".json"}};
    EXPECT_EQ("mode,file\ncold,\"a,\"\"b\"\".json\"\n", written([&](FILE* f) { write_csv(f, rows); }));
    // The table's file names go through it.
    const std::string table = written([&](FILE* f) { write_csv(f, table_rows(table_runs())); });
    EXPECT_NE(std::string::npos, table.find("cold,1,laptop/__init__*x*|[a](b)<i>`c`\\\\x1b[31m\\x0aend.json,3,"));
}

}  // namespace

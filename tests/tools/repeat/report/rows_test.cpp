// The rows every report format lays out: the statistics, the comparison with
// its verdict in words, and the facts beside the saved run's.

#include "tools/repeat/report/rows.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/tools/repeat/report/report_fixture.h"

namespace {

// The sign's two UTF-8 bytes. As a macro it joins the string literals beside it, and it keeps the
// hex escape in a literal of its own: written together, the digit in "\xB1" "1 %" would be read as
// part of the escape.
#define PLUS_MINUS "\xC2\xB1"

// The band is printed without needless zeros, so 1.0 gives "1" and 0.5 gives "0.5". The repeated
// word ("runs" or "rounds") shows only in the inconclusive text, which says what more of is
// needed.
TEST(ReportRows, VerdictWording) {
    const struct {
        Verdict verdict;
        double noise;
        const char* repeated;
        const char* text;
    } cases[] = {
        {Verdict::slower, 1.0, "runs", "slower, beyond " PLUS_MINUS "1 %"},
        {Verdict::faster, 0.5, "runs", "faster, beyond " PLUS_MINUS "0.5 %"},
        {Verdict::within, 2.0, "rounds", "within " PLUS_MINUS "2 %"},
        {Verdict::within, 0.0, "runs", "within " PLUS_MINUS "0 %"},
        {Verdict::inconclusive, 1.0, "rounds",
         "inconclusive: the interval reaches across the " PLUS_MINUS "1 % band's edge; more rounds are needed"},
        {Verdict::inconclusive, 1.0, "runs",
         "inconclusive: the interval reaches across the " PLUS_MINUS "1 % band's edge; more runs are needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, verdict_text(c.verdict, c.noise, c.repeated));
    }
}

// Starts from comparisons already filled in, so that only the wording is under test and no
// interval is computed.
TEST(ReportRows, ComparisonRows) {
    Report report;
    report.noise_percent = 1.0;
    // The two flags decide before the verdict does. The first two entries hold
    // Verdict::inconclusive, yet the first must read "no ratio" and the second "no verdict", each
    // followed by its reason.
    report.comparisons = {
        {"cold", NAN, NAN, NAN, false, false, Verdict::inconclusive},
        {"warm", 1.5, NAN, NAN, true, false, Verdict::inconclusive,
         "too few runs for an interval (7 per mode in each run needed)"},
        {"cold", 1.5, 1.25, 1.75, true, true, Verdict::slower},
        {"warm", 0.99996, 0.9, 1.00004, true, true, Verdict::inconclusive},
    };
    // The verdict is the whole sentence; word and detail are the same sentence in two parts. The
    // parts are joined by a colon where the detail is a reason and by a comma where it is the
    // band, as in "slower, beyond".
    const struct {
        const char *ratio, *interval, *verdict, *word, *detail;
    } expected[] = {
        {"-", "-", "no ratio: the saved run's median is 0 (the clock's step is longer than a drawing)", "no ratio",
         "the saved run's median is 0 (the clock's step is longer than a drawing)"},
        {"1.5000", "-", "no verdict: too few runs for an interval (7 per mode in each run needed)", "no verdict",
         "too few runs for an interval (7 per mode in each run needed)"},
        // A saved run cannot see the machine's drift since: the band is what covers it.
        {"1.5000", "1.2500 to 1.7500", "slower, beyond " PLUS_MINUS "1 %, a band for drift since the saved run",
         "slower", "beyond " PLUS_MINUS "1 %, a band for drift since the saved run"},
        // Four places, rounded.
        {"1.0000", "0.9000 to 1.0000",
         "inconclusive: the interval reaches across the " PLUS_MINUS "1 % band's edge; more runs are needed",
         "inconclusive", "the interval reaches across the " PLUS_MINUS "1 % band's edge; more runs are needed"},
    };
    const std::vector<ComparisonRow> rows = comparison_rows(report);
    // Must stop the test on a wrong count, since the loop uses each row's index to read expected
    // and report.comparisons.
    ASSERT_EQ(4U, rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(report.comparisons[i].mode, rows[i].mode);
        EXPECT_EQ(expected[i].ratio, rows[i].ratio);
        EXPECT_EQ(expected[i].interval, rows[i].interval);
        EXPECT_EQ(expected[i].verdict, rows[i].verdict);
        EXPECT_EQ(expected[i].word, rows[i].word);
        EXPECT_EQ(expected[i].detail, rows[i].detail);
    }
}

TEST(ReportRows, ComparedRunThisOverSaved) {
    // From samples to the row: a run 4 times quicker than the saved one is
    // 0.25 of it, and faster.
    Report report;
    // Seven samples a mode is the fewest that give an interval, as the "too few runs" text in the
    // test above says; with six there would be a ratio but no verdict.
    const std::vector<unsigned long> processes = {1, 2, 3, 4, 5, 6, 7};
    report.results = {ModeResult{"cold", std::vector<double>(7, 1.0), processes, {}}};
    report.baseline_results = {ModeResult{"cold", std::vector<double>(7, 4.0), processes, {}}};
    compare_with_baseline(&report);
    const std::vector<ComparisonRow> rows = comparison_rows(report);
    ASSERT_EQ(1U, rows.size());
    EXPECT_EQ("0.2500", rows[0].ratio);
    // Every sample of a run is the same, so the interval has no width and both its ends are the
    // ratio.
    EXPECT_EQ("0.2500 to 0.2500", rows[0].interval);
    // No noise_percent is set in this test, so the 1 % here also holds the default band in place.
    EXPECT_EQ("faster, beyond " PLUS_MINUS "1 %, a band for drift since the saved run", rows[0].verdict);
}

// Seconds get eight decimal places and milliseconds three, rounded and not cut: 12.3456 becomes
// 12.346. A time that is not a number becomes a dash, while a true zero is still printed as a
// time.
TEST(ReportRows, TimesInTheReportsUnit) {
    Report seconds, milliseconds;
    seconds.unit = "s";
    milliseconds.unit = "ms";
    EXPECT_EQ("0.01234568", time_text(seconds, 0.0123456789));
    EXPECT_EQ("12.346", time_text(milliseconds, 12.3456));
    EXPECT_EQ("0.000", time_text(milliseconds, 0.0));
    EXPECT_EQ("-", time_text(seconds, NAN));
}

// The cold samples are out of order on purpose: sorted they are 1, 2, 4, 9, so the median is (2 +
// 4) / 2 = 3 and the mean 16 / 4 = 4. The distances from the median are 1, 1, 2, 6, which makes
// the mad (1 + 2) / 2 = 1.5.
TEST(ReportRows, StatisticsRows) {
    Report report;
    report.unit = "ms";
    for (const auto& mode : {ModeResult{"cold", {2.0, 9.0, 4.0, 1.0}, {}, {}}, ModeResult{"warm", {7.5}, {}, {}}}) {
        report.results.push_back(mode);
        // The modes are made with empty statistics, so these must be filled in before
        // statistics_rows is called.
        report.results.back().stats = statistics_of(mode.samples);
    }
    const std::vector<StatisticsRow> rows = statistics_rows(report);
    ASSERT_EQ(2U, rows.size());
    EXPECT_EQ("cold", rows[0].mode);
    EXPECT_EQ(4U, rows[0].runs);
    // min, median, mean, stddev (sqrt(38 / 3)), mad, max
    const std::vector<std::string> cold = {"1.000", "3.000", "4.000", "3.559", "1.500", "9.000"};
    EXPECT_EQ(cold, std::vector<std::string>(rows[0].values, rows[0].values + statistics_column_count));
    EXPECT_EQ("warm", rows[1].mode);
    EXPECT_EQ(1U, rows[1].runs);
    // With one sample the standard deviation would divide by n - 1 = 0, so it is shown as a dash.
    // The mad is a real 0, the sample's distance from itself.
    const std::vector<std::string> warm = {"7.500", "7.500", "7.500", "-", "0.000", "7.500"};
    EXPECT_EQ(warm, std::vector<std::string>(rows[1].values, rows[1].values + statistics_column_count));
}

TEST(ReportRows, FactsBesideTheSavedRuns) {
    Report report;
    report.facts = {text_fact("cpu_brand", "Example CPU"),
                    text_fact("os", "Linux"),
                    text_fact("run_utc", "2026-12-15T02:00:00Z"),
                    number_fact("load_average_start", 1.5, "%.1f"),
                    number_fact("bits", 64, "%.0f"),
                    text_fact("newer_fact", "x")};
    // Listed in another order than report.facts, so a saved fact has to be found by its name and
    // not its position. The rows keep the order of report.facts.
    report.baseline_facts = {number_fact("bits", 32, "%.0f"), text_fact("os", "Windows"),
                             text_fact("cpu_brand", "Example CPU"), text_fact("run_utc", "2026-12-14T09:00:00Z"),
                             number_fact("load_average_start", 7.25, "%.2f")};
    const struct {
        const char *label, *now, *saved;
        bool differs;
    } expected[] = {
        {"processor", "Example CPU", "Example CPU", false},
        {"operating system", "Linux", "Windows", true},
        {"run started (UTC)", "2026-12-15T02:00:00Z", "2026-12-14T09:00:00Z", false},  // never a difference
        {"bits", "64", "32", true},
        {"newer_fact", "x", "(not recorded)", true},
    };
    // The load is no fact row: it is shown apart, as a load line.
    const std::vector<FactRow> rows = fact_rows(report);
    // Six facts give five rows, as load_average_start is left out although both runs have it. A
    // fact with no label of its own, such as newer_fact, is shown under its raw name.
    ASSERT_EQ(5U, rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(expected[i].label, rows[i].label);
        EXPECT_EQ(expected[i].now, rows[i].now);
        EXPECT_EQ(expected[i].saved, rows[i].saved);
        EXPECT_EQ(expected[i].differs, rows[i].differs);
    }
    EXPECT_EQ("Linux", fact_text(report.facts, "os"));
    // A fact that is absent reads "?", and the "os" fact does not answer for the longer name.
    EXPECT_EQ("?", fact_text(report.facts, "os_version"));
}

TEST(ReportRows, RatioNamed) {
    const ReportRows rows = run_rows(compared_run());
    EXPECT_EQ(ReportKind::compared, rows.kind);
    EXPECT_EQ("this run / saved run", rows.ratio_of);
    EXPECT_EQ("this run", rows.now_column);
    EXPECT_EQ("saved run", rows.saved_column);
    ASSERT_EQ(2U, rows.comparisons.size());
    // The cold medians are 21 and 10, a ratio of 2.1 and far outside the 1 % band. Warm has five
    // runs against two, below the seven needed in each, so it gets no verdict.
    EXPECT_EQ("slower", rows.comparisons[0].word);
    EXPECT_EQ("no verdict", rows.comparisons[1].word);
    // Both runs' loads, kept out of the facts.
    ASSERT_EQ(2U, rows.loads.size());
    EXPECT_EQ("load average at start 1.50, at end 1.75, steal time (%) 0.00", rows.loads[0].text);
    // The hostile text comes through the rows unchanged. Escaping differs by format and is left to
    // the writers, so a row that escaped it would have it escaped twice.
    EXPECT_EQ("load average at start 1.50, at end " + hostile + ", steal time (%) 0.00", rows.loads[1].text);
    for (const FactRow& f : rows.facts) EXPECT_EQ(std::string::npos, f.label.find("load")) << f.label;
    // A sample per CSV row, every digit kept.
    std::vector<std::vector<std::string>> csv;
    for_each_csv_row(rows, [&](const std::vector<std::string>& row) { csv.push_back(row); });
    // Seven cold and five warm samples of this run; the saved run's samples are not among the
    // rows. The columns are mode, run counted from 1, process, time and unit, and the fixture
    // numbers processes from 100, so the fifth warm run is process 104.
    ASSERT_EQ(12U, csv.size());
    EXPECT_EQ((std::vector<std::string>{"cold", "1", "100", "20", "ms"}), csv[0]);
    EXPECT_EQ((std::vector<std::string>{"warm", "5", "104", "11", "ms"}), csv[11]);
    // A run alone names no other.
    Report alone = compared_run();
    // The empty path alone makes this a plain run: the comparisons and saved facts that
    // compared_run filled in are still in the report and must be passed over.
    alone.baseline_path.clear();
    const ReportRows plain = run_rows(alone);
    EXPECT_EQ(ReportKind::run, plain.kind);
    EXPECT_TRUE(plain.comparisons.empty());
    EXPECT_TRUE(plain.saved_column.empty());
}

TEST(ReportRows, RoundsRows) {
    const ReportRows rows = rounds_rows(rounds_plan(), rounds_report());
    EXPECT_EQ(ReportKind::rounds, rows.kind);
    EXPECT_EQ("this build / other build", rows.ratio_of);
    ASSERT_EQ(2U, rows.comparisons.size());
    const struct {
        // Rounds measure both builds in turn, so unlike the comparison with a saved run the detail
        // says nothing of drift.
        const char *mode, *ratio, *interval, *word, *detail;
    } expected[] = {{"cold", "2.0000", "1.9000 to 2.1000", "slower", "beyond " PLUS_MINUS "1 %"},
                    {"warm", "1.0000", "0.9990 to 1.0010", "within", PLUS_MINUS "1 %"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].mode);
        EXPECT_EQ(expected[i].mode, rows.comparisons[i].mode);
        EXPECT_EQ(expected[i].ratio, rows.comparisons[i].ratio);
        EXPECT_EQ(expected[i].interval, rows.comparisons[i].interval);
        EXPECT_EQ(expected[i].word, rows.comparisons[i].word);
        EXPECT_EQ(expected[i].detail, rows.comparisons[i].detail);
    }
    // The other build's facts beside this build's; one it did not tell.
    bool compiler_seen = false;
    // Without this flag the test would pass even if the compiler row were missing, since the
    // checks inside the loop would then never run.
    for (const FactRow& f : rows.facts) {
        if (f.label == "compiler") {
            compiler_seen = true;
            EXPECT_EQ("(not told)", f.saved);
            EXPECT_TRUE(f.differs);
        }
        if (f.label == "run started (UTC)") {
            EXPECT_FALSE(f.differs);
        }
    }
    EXPECT_TRUE(compiler_seen);
    // One CSV row per round and mode, in the rounds' order.
    EXPECT_EQ((std::vector<std::string>{"mode", "round", "first", "this", "other", "ratio", "unit"}), rows.csv.columns);
    ASSERT_EQ(6U, rows.csv.rows.size());
    // The second round, in which the other build went first. Times are written with up to 17
    // significant digits, enough to read the same double back, which is why 0.04 shows its tail
    // and 0.02 does not.
    EXPECT_EQ((std::vector<std::string>{"cold", "2", "other", "0.040000000000000001", "0.02", "2", "s"}),
              rows.csv.rows[1]);
    EXPECT_EQ("warm", rows.csv.rows[3][0]);
    // The plot: each round's times of both builds, each round's ratio, and
    // the rounds' ratio, interval and verdict.
    ASSERT_TRUE(rows.plot_compares);
    const ComparisonPlot& plot = rows.plot_comparison;
    ASSERT_EQ(2U, plot.modes.size());
    EXPECT_EQ("slower", plot.modes[0].verdict);
    EXPECT_DOUBLE_EQ(1.9, plot.modes[0].interval.low);
    EXPECT_EQ(rounds_report().modes[0].ratios, plot.modes[0].ratios);
    // All plotted rows are gathered into one list, so the test holds each build's times in round
    // order without fixing which group or place they are drawn in.
    std::vector<std::vector<double>> drawn;
    for (const PlotGroup& g : plot.times.groups) {
        for (const PlotRow& r : g.rows) drawn.push_back(r.values);
    }
    EXPECT_NE(drawn.end(), std::find(drawn.begin(), drawn.end(), std::vector<double>{0.02, 0.04, 0.03}));
    EXPECT_NE(drawn.end(), std::find(drawn.begin(), drawn.end(), std::vector<double>{0.01, 0.02, 0.015}));
}

TEST(ReportRows, RoundsOfARatioThatIsNotFiniteGiveNoVerdict) {
    // A round of 86399 s over 5e-324 s overflows: no ratio, no verdict,
    // however far beyond the band.
    RoundsReport report = rounds_report();
    report.modes[0].median_ratio = INFINITY;
    report.modes[0].interval = Interval{INFINITY, INFINITY};
    // The verdict is worked out again from the infinite interval to replace the fixture's own.
    // Whatever it is, the row must say "no verdict", and the warm mode must keep its own.
    report.modes[0].verdict = verdict_of(report.modes[0].interval, 1.0);
    const ReportRows rows = rounds_rows(rounds_plan(), report);
    ASSERT_EQ(2U, rows.comparisons.size());
    EXPECT_EQ("no verdict", rows.comparisons[0].word);
    EXPECT_EQ(not_finite_reason, rows.comparisons[0].detail);
    EXPECT_EQ("within", rows.comparisons[1].word);
}

TEST(ReportRows, TableRowsGroupedByMode) {
    const ReportRows rows = table_rows(table_runs());
    EXPECT_EQ(ReportKind::table, rows.kind);
    const struct {
        const char* mode;
        size_t run, runs;
        const char *median, *ratio;
    } expected[] = {
        {"cold", 1, 3, "0.02000000", "1.0000"}, {"cold", 2, 2, "0.04000000", "2.0000"},
        {"warm", 1, 2, "0.01000000", "1.0000"}, {"warm", 2, 1, "0.02000000", "2.0000"},
        {"warm", 3, 4, "0.01000000", "1.0000"},
    };
    // Two runs have cold samples and three have warm. A run keeps its number from the list of
    // files, so the third is still 3 under warm, and each ratio is to the first run's median of
    // that mode: 0.04 / 0.02 = 2.
    ASSERT_EQ(5U, rows.table.size());
    for (size_t i = 0; i < rows.table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].mode, rows.table[i].mode);
        EXPECT_EQ(expected[i].run, rows.table[i].run);
        EXPECT_EQ(expected[i].runs, rows.table[i].runs);
        EXPECT_EQ(expected[i].median, rows.table[i].median);
        EXPECT_EQ(expected[i].ratio, rows.table[i].ratio);
    }
    // Each run's build: "?" for what its file does not tell.
    ASSERT_EQ(3U, rows.runs.size());
    // The commit is cut to 12 characters. The first run tells nothing of its commit or tree, so
    // that part is left out; the third tells only that its tree is "unknown", so the commit is
    // shown as "?".
    const std::string built = "GCC 12.2.0, 64-bit, " + long_flags + "; ";
    EXPECT_EQ(built + "version 1.0.0", rows.runs[0].build);
    EXPECT_EQ(built + "commit 0123456789ab (modified), version 1.0.0", rows.runs[1].build);
    EXPECT_EQ(built + "commit ? (unknown), version 1.0.0", rows.runs[2].build);
    EXPECT_EQ("?", rows.runs[0].build_utc);
    EXPECT_EQ("2026-12-14T08:00:00Z", rows.runs[1].build_utc);
    EXPECT_EQ("2026-12-15T02:00:00Z", rows.runs[2].run_utc);
    // A row per run and mode for the plot, named after its run.
    ASSERT_FALSE(rows.plot_compares);
    // One group for each mode, cold before warm. The last warm row is named after run 3, so plot
    // names follow the same numbering as the table.
    ASSERT_EQ(2U, rows.plot_times.groups.size());
    ASSERT_EQ(2U, rows.plot_times.groups[0].rows.size());
    EXPECT_EQ("run 1 cold", rows.plot_times.groups[0].rows[0].name);
    EXPECT_EQ("run 3 warm", rows.plot_times.groups[1].rows.back().name);
    ASSERT_EQ(5U, rows.csv.rows.size());
    // The third CSV column is the run's path, hostile text and all, with nothing escaped yet.
    // There is one row per run and mode here, not one per sample.
    EXPECT_EQ(table_runs()[0].path, rows.csv.rows[0][2]);
}

}  // namespace

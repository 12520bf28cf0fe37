// The rows every report format lays out: the statistics, the comparison with
// its verdict in words, and the facts beside the saved run's.

#include "tools/repeat/report/rows.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

namespace {

#define PLUS_MINUS "\xC2\xB1"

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

TEST(ReportRows, ComparisonRows) {
    Report report;
    report.noise_percent = 1.0;
    report.comparisons = {
        {"cold", NAN, NAN, NAN, false, false, Verdict::inconclusive},
        {"warm", 1.5, NAN, NAN, true, false, Verdict::inconclusive},
        {"cold", 1.5, 1.25, 1.75, true, true, Verdict::slower},
        {"warm", 0.99996, 0.9, 1.00004, true, true, Verdict::inconclusive},
    };
    const struct {
        const char *ratio, *interval, *verdict;
    } expected[] = {
        {"-", "-", "no ratio: the saved run's median is 0 (the clock's step is longer than a drawing)"},
        {"1.5000", "-", "too few runs for an interval (7 per mode in each run needed)"},
        {"1.5000", "1.2500 to 1.7500", "slower, beyond " PLUS_MINUS "1 %"},
        // Four places, rounded.
        {"1.0000", "0.9000 to 1.0000",
         "inconclusive: the interval reaches across the " PLUS_MINUS "1 % band's edge; more runs are needed"},
    };
    const std::vector<ComparisonRow> rows = comparison_rows(report);
    ASSERT_EQ(4U, rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(report.comparisons[i].mode, rows[i].mode);
        EXPECT_EQ(expected[i].ratio, rows[i].ratio);
        EXPECT_EQ(expected[i].interval, rows[i].interval);
        EXPECT_EQ(expected[i].verdict, rows[i].verdict);
    }
}

TEST(ReportRows, ComparedRunReadsAsThisOverTheSaved) {
    // From samples to the row: a run 4 times quicker than the saved one is
    // 0.25 of it, and faster.
    Report report;
    report.results = {ModeResult{"cold", std::vector<double>(7, 1.0), {}, {}}};
    report.baseline_results = {ModeResult{"cold", std::vector<double>(7, 4.0), {}, {}}};
    compare_with_baseline(&report);
    const std::vector<ComparisonRow> rows = comparison_rows(report);
    ASSERT_EQ(1U, rows.size());
    EXPECT_EQ("0.2500", rows[0].ratio);
    EXPECT_EQ("0.2500 to 0.2500", rows[0].interval);
    EXPECT_EQ("faster, beyond " PLUS_MINUS "1 %", rows[0].verdict);
}

TEST(ReportRows, TimesInTheReportsUnit) {
    Report seconds, milliseconds;
    seconds.unit = "s";
    milliseconds.unit = "ms";
    EXPECT_EQ("0.012345679", time_text(seconds, 0.0123456789));
    EXPECT_EQ("12.346", time_text(milliseconds, 12.3456));
    EXPECT_EQ("0.000", time_text(milliseconds, 0.0));
    EXPECT_EQ("-", time_text(seconds, NAN));
}

TEST(ReportRows, StatisticsRows) {
    Report report;
    report.unit = "ms";
    for (const auto& mode : {ModeResult{"cold", {2.0, 9.0, 4.0, 1.0}, {}, {}}, ModeResult{"warm", {7.5}, {}, {}}}) {
        report.results.push_back(mode);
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
    const std::vector<std::string> warm = {"7.500", "7.500", "7.500", "-", "0.000", "7.500"};
    EXPECT_EQ(warm, std::vector<std::string>(rows[1].values, rows[1].values + statistics_column_count));
}

TEST(ReportRows, FactsBesideTheSavedRuns) {
    Report report;
    report.facts = {
        {"cpu_brand", "Example CPU", false}, {"os", "Linux", false}, {"run_utc", "2026-12-15T02:00:00Z", false},
        {"load_average_start", "1.5", true}, {"bits", "64", true},   {"newer_fact", "x", false}};
    report.baseline_facts = {{"bits", "32", true},
                             {"os", "Windows", false},
                             {"cpu_brand", "Example CPU", false},
                             {"run_utc", "2026-12-14T09:00:00Z", false},
                             {"load_average_start", "7.25", true}};
    const struct {
        const char *label, *now, *saved;
        bool differs;
    } expected[] = {
        {"processor", "Example CPU", "Example CPU", false},
        {"operating system", "Linux", "Windows", true},
        {"run started (UTC)", "2026-12-15T02:00:00Z", "2026-12-14T09:00:00Z", false},  // never a difference
        {"load average at start", "1.5", "7.25", false},                               // the load is shown apart
        {"bits", "64", "32", true},
        {"newer_fact", "x", "(not recorded)", true},
    };
    const std::vector<FactRow> rows = fact_rows(report);
    ASSERT_EQ(6U, rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_STREQ(expected[i].label, rows[i].label);
        EXPECT_EQ(expected[i].now, rows[i].now);
        EXPECT_EQ(expected[i].saved, rows[i].saved);
        EXPECT_EQ(expected[i].differs, rows[i].differs);
    }
    EXPECT_EQ("Linux", fact_text(report.facts, "os"));
    EXPECT_EQ("?", fact_text(report.facts, "os_version"));
}

}  // namespace

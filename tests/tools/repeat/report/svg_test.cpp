// The plots: the axis's round ticks, one unit in every label, a
// comparison's ratios, interval, band and verdict, the cut axis marked,
// many samples drawn as a summary of bounded size, the rows of several
// saved runs, and text from files escaped.

#include "tools/repeat/report/svg.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tools/repeat/report/plot_model.h"
#include "tools/repeat/table.h"

namespace {

// The micro sign as UTF-8 bytes. As a string literal it joins its neighbours at compile time, so
// MICRO "s" is one text.
#define MICRO "\xC2\xB5"
// Kept as a macro because a hex escape takes in every hex digit after it: written in one literal
// before "2 %", \xB1 would swallow the 2. Joining separate literals avoids that.
#define PLUS_MINUS "\xC2\xB1"

// Each case gives a range and the labels expected inside it. From 0.002857710 to 0.010381644 s the
// step is 2 ms, so the ticks are 4, 6, 8 and 10. Within one axis the labels have the same number
// of decimals, as in 1.00 and 1.05. A range of no width still gets a unit but no ticks.
TEST(PlotAxis, RoundTicks) {
    const struct {
        // unit_seconds is the length in seconds of the unit that lowest and highest are given in:
        // 1.0 for seconds, 0.001 for milliseconds. The label's unit is chosen apart from it.
        double lowest, highest, unit_seconds;
        const char* unit;
        std::vector<std::string> labels;
    } cases[] = {
        // Seconds as the hires edition gives them.
        {0.002857710, 0.010381644, 1.0, "ms", {"4", "6", "8", "10"}},
        {0.00012, 0.00055, 1.0, "\xC2\xB5s", {"200", "300", "400", "500"}},
        {1.20, 1.26, 1.0, "ms", {"1200", "1210", "1220", "1230", "1240", "1250", "1260"}},
        {0.0010, 0.00128, 1.0, "ms", {"1.00", "1.05", "1.10", "1.15", "1.20", "1.25"}},
        // Milliseconds as the tick-count editions give them.
        {3.0, 17.0, 0.001, "ms", {"5", "10", "15"}},
        {0.0, 0.5, 0.001, "\xC2\xB5s", {"0", "100", "200", "300", "400", "500"}},
        {2.0, 2.0, 1.0, "ms", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lowest << " to " << c.highest);
        const AxisTicks axis = round_ticks(c.lowest, c.highest, c.unit_seconds);
        EXPECT_STREQ(c.unit, axis.unit);
        std::vector<std::string> labels;
        for (const AxisTick& tick : axis.ticks) {
            labels.push_back(tick.label);
            // Tick values are compared with the range without a tolerance, so they must be in the
            // caller's unit and must not overshoot either end by rounding.
            EXPECT_GE(tick.value, c.lowest);
            EXPECT_LE(tick.value, c.highest);
        }
        EXPECT_EQ(c.labels, labels);
    }
}

// The labels are scaled but the values are not: the tick labelled 4 (ms) must lie at 0.004 on an
// axis given in seconds, or rows and ticks would be placed on different scales.
TEST(PlotAxis, TickValuesInTheReportsUnit) {
    const AxisTicks axis = round_ticks(0.002857710, 0.010381644, 1.0);
    ASSERT_FALSE(axis.ticks.empty());
    EXPECT_DOUBLE_EQ(0.004, axis.ticks.front().value);
    EXPECT_DOUBLE_EQ(0.010, axis.ticks.back().value);
}

// What a writer wrote, read back from a file of the test's own.
std::string written(const std::function<bool(FILE*)>& write) {
    // A file for each test: ctest runs them at the same time.
    const std::string path = testing::TempDir() + "report_svg_test." +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + ".svg";
    // Opened for writing and reading at once, and in binary so that no line ending is translated.
    // The name comes from the running test, so this helper can be called only from inside a test;
    // a second call in the same test reuses the path, which the first has removed by then.
    FILE* file = fopen(path.c_str(), "w+b");
    // The function returns a value, so a fatal ASSERT cannot be used here. The failure is recorded
    // and the caller goes on with an empty text.
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return "";
    }
    EXPECT_TRUE(write(file));
    // C requires a flush or a repositioning between writing to a stream and reading from it, and
    // the rewind takes the reading back to the first byte.
    fflush(file);
    rewind(file);
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    fclose(file);
    remove(path.c_str());
    return text;
}

// A saved run as --table reads it.
TableRun table_run(const std::string& path, const Report& saved) {
    TableRun run;
    run.path = path;
    run.saved = saved;
    return run;
}

// The order counts: TablePlot.RowsByModeColouredByRun replaces the compiler by its index, 5. A
// fact added before it would make that test change another one.
std::vector<Fact> facts_of(const std::string& brand) {
    return {text_fact("cpu_brand", brand),
            number_fact("logical_processors", 4),
            text_fact("os", "Linux"),
            text_fact("os_version", "6.1.0"),
            text_fact("emulation", "none detected"),
            text_fact("compiler", "GCC 12.2.0"),
            number_fact("bits", 64),
            text_fact("renderer_flags", "-O2"),
            text_fact("run_utc", "2027-01-04T10:00:00Z")};
}

// The statistics are computed from the same samples, so a median drawn from them can be checked
// against the samples a test passed in. The third member holds one 1 for each sample.
ModeResult mode_of(const char* mode, const std::vector<double>& samples) {
    return ModeResult{mode, samples, std::vector<unsigned long>(samples.size(), 1), statistics_of(samples)};
}

// Sets no baseline and no comparisons, so plot_of draws the run times alone until a test adds
// comparisons.
Report run_of(const char* unit, const std::vector<double>& cold, const std::vector<double>& warm) {
    Report report;
    // The unit is made a std::string so that its text is compared, not its address. Seconds go
    // with the hires edition, and any other unit with ticks.
    report.edition = std::string(unit) == "s" ? "hires" : "ticks";
    report.unit = unit;
    report.warmup = 0;
    report.facts = facts_of("Test Processor");
    report.results = {mode_of("cold", cold), mode_of("warm", warm)};
    return report;
}

std::string plot_of(const Report& report) {
    return written([&](FILE* f) {
        // The comparisons decide which plot is drawn, not the baseline: a report with a saved run
        // but an empty comparisons list gets the plot without ratios.
        return report.comparisons.empty() ? write_svg_plot(f, run_times_plot(report))
                                          : write_svg_plot(f, run_comparison_plot(report));
    });
}

// The text of every text element, its entities read.
std::vector<std::string> texts_of(const std::string& svg) {
    std::vector<std::string> texts;
    // Matches only text elements that hold plain text. One with an element nested inside would be
    // passed over.
    const std::regex text("<text[^>]*>([^<]*)</text>");
    // The ampersand must be read last. Read first, an escaped "&amp;lt;" would become "&lt;" and
    // then "<", and a text that was escaped correctly would come back changed.
    const std::pair<std::regex, const char*> entities[] = {{std::regex("&apos;"), "'"},
                                                           {std::regex("&quot;"), "\""},
                                                           {std::regex("&lt;"), "<"},
                                                           {std::regex("&gt;"), ">"},
                                                           {std::regex("&amp;"), "&"}};
    for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it) {
        std::string read = (*it)[1];
        for (const auto& entity : entities) read = std::regex_replace(read, entity.first, entity.second);
        texts.push_back(read);
    }
    return texts;
}

// The words of a text: letters, with an apostrophe or a micro sign.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // Runs one step past the end, where a space stands in for the missing character, so that a
    // word at the very end is also pushed.
    for (size_t i = 0; i <= text.size(); ++i) {
        // As unsigned char, because isalpha is undefined for negative values and a plain char may
        // be signed; the comparisons with 0xC2 and 0xB5 need it as well.
        const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
        // Without the apostrophe, "run's" would split and leave a lone "s", which the caller would
        // take for the unit of seconds. "median 416.2 µs" gives "median" and "µs".
        if (isalpha(c) || c == '\'' || c == 0xC2 || c == 0xB5) {
            word += static_cast<char>(c);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// The attribute name of every element of the class, as numbers.
std::vector<double> attribute_values(const std::string& svg, const std::string& element_class, const std::string& name,
                                     const std::string& row = "") {
    std::vector<double> values;
    // The class must be the element's first attribute and match in full, so "ratio" does not also
    // find "ratios".
    const std::regex element("<[a-z]+ class=\"" + element_class + "\"[^>]*>");
    // The space in front keeps a name from matching the tail of a longer attribute.
    const std::regex attribute(" " + name + "=\"([^\"]*)\"");
    for (std::sregex_iterator it(svg.begin(), svg.end(), element), end; it != end; ++it) {
        const std::string tag = it->str();
        // The row is compared with its quotes, so "cold" does not take in "this cold" or "saved
        // cold". An empty row means no filter.
        if (!row.empty() && tag.find("data-row=\"" + row + "\"") == std::string::npos) continue;
        std::smatch m;
        // An element without the attribute adds nothing, so the result can be shorter than the
        // number of elements. Tests that index into it check its size first or use at().
        if (std::regex_search(tag, m, attribute)) values.push_back(strtod(m[1].str().c_str(), nullptr));
    }
    return values;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(Plot, OneUnitInEveryLabel) {
    const struct {
        const char* what;
        Report report;
        const char* unit;
        // The expected medians, cold then warm, with four significant digits. Two samples give
        // their mean: 0.00041234 and 0.00042 s make 416.17, shown as 416.2 µs. A median of zero is
        // shown as a bare 0.
        std::vector<std::string> medians;
    } cases[] = {
        {"hires, milliseconds",
         run_of("s", {0.0027612154, 0.0031, 0.0029}, {0.0024, 0.00251234, 0.0025}),
         "ms",
         {"median 2.900 ms", "median 2.500 ms"}},
        {"hires, microseconds",
         run_of("s", {0.00041234, 0.00042}, {0.00040}),
         MICRO "s",
         {"median 416.2 " MICRO "s", "median 400.0 " MICRO "s"}},
        {"ticks", run_of("ms", {3, 4, 17}, {15, 16, 16}), "ms", {"median 4.000 ms", "median 16.00 ms"}},
        {"ticks, all 0", run_of("ms", {0, 0}, {0}), "ms", {"median 0 ms", "median 0 ms"}},
    };
    // The spellings of a time unit to look for. A word of the plot found in this list must be the
    // case's own unit, so a label left in seconds on a millisecond plot fails.
    const std::vector<std::string> units = {"s", "ms", "\xC2\xB5s", "us", "ns", "sec", "second", "seconds"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Report report = c.report;
        // A saved run to compare with, so that the ratio panel is drawn too.
        report.baseline_path = "saved.json";
        // The run is compared with a copy of itself, so the saved rows must show the same medians
        // as this run's rows.
        report.baseline_facts = report.facts;
        report.baseline_results = report.results;
        compare_with_baseline(&report);
        const std::string svg = plot_of(report);
        EXPECT_NE(std::string::npos, svg.find("data-unit=\"" + std::string(c.unit) + "\""));
        std::vector<std::string> medians;
        for (const std::string& text : texts_of(svg)) {
            // rfind from position 0 matches only at the start, so a text with "median" further in
            // is not counted.
            if (text.rfind("median ", 0) == 0) medians.push_back(text);
            for (const std::string& word : words_of(text)) {
                if (std::find(units.begin(), units.end(), word) != units.end()) {
                    EXPECT_EQ(c.unit, word) << "in " << text;
                }
            }
        }
        // Each mode's median beside this run's row and beside the saved run's.
        EXPECT_EQ((std::vector<std::string>{c.medians[0], c.medians[0], c.medians[1], c.medians[1]}), medians);
        EXPECT_NE(std::string::npos, svg.find(std::string("times in ") + c.unit + "</text>"));
    }
}

// Builds one mode whose pairs agree with its ratios, while the interval and verdict are passed in
// rather than computed. The tests then depend on the drawing alone and not on the statistics.
RoundsMode rounds_mode(const char* mode, const std::vector<double>& ratios, Interval interval, Verdict verdict) {
    RoundsMode m;
    m.mode = mode;
    for (size_t i = 0; i < ratios.size(); ++i) {
        // The other build's time rises by 0.0001 s a round, so the rounds have different times.
        // With a first ratio of 1.05, round 0 pairs 0.002625 s with 0.0025 s.
        const double other = 0.0025 + 0.0001 * static_cast<double>(i);
        m.pairs.push_back(RoundPair{i % 2 == 0, other * ratios[i], other});
    }
    m.ratios = ratios;
    m.median_ratio = median_of(ratios);
    m.interval = interval;
    m.verdict = verdict;
    return m;
}

TEST(Plot, RoundsComparison) {
    // The braces zero the fields that the test does not set.
    RoundPlan plan{};
    plan.edition = "hires";
    plan.unit = "s";
    plan.rounds = 5;
    plan.block_warmup = 2;
    plan.block_draws = 5;
    plan.noise_percent = 2.0;
    RoundsReport report;
    report.this_path = "/builds/new/branchbench_repeat";
    report.other_path = "/builds/old/branchbench_repeat";
    report.this_facts = facts_of("Test Processor");
    report.other_facts = facts_of("Test Processor");
    // The medians follow from the ratios: sorted, cold has 1.05 in the middle and warm 1.0, which
    // the captions below give as "5.0 % slower" and "the same".
    report.modes = {rounds_mode("cold", {1.05, 1.04, 1.06, 1.03, 1.05}, {1.035, 1.058}, Verdict::slower),
                    rounds_mode("warm", {0.99, 1.0, 1.01, 1.002, 0.998}, {0.994, 1.004}, Verdict::within)};
    const ComparisonPlot plot = rounds_plot(plan, report);
    const std::string svg = written([&](FILE* f) { return write_svg_plot(f, plot); });
    for (const RoundsMode& m : report.modes) {
        SCOPED_TRACE(m.mode);
        std::vector<double> ratios = attribute_values(svg, "ratio", "data-value", m.mode);
        // Both lists are sorted, so the order in which the points are drawn is left free. The
        // values are then compared exactly, which needs them written with enough digits to read
        // back as the same double.
        std::sort(ratios.begin(), ratios.end());
        std::vector<double> expected = m.ratios;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, ratios);
        EXPECT_EQ(std::vector<double>{m.median_ratio}, attribute_values(svg, "median-ratio", "data-value", m.mode));
        EXPECT_EQ(std::vector<double>{m.interval.low}, attribute_values(svg, "interval", "data-low", m.mode));
        EXPECT_EQ(std::vector<double>{m.interval.high}, attribute_values(svg, "interval", "data-high", m.mode));
        // Each build's time of each round, in milliseconds.
        std::vector<double> mine = attribute_values(svg, "sample", "data-value", "this " + m.mode);
        ASSERT_EQ(m.pairs.size(), mine.size());
        // The points of a build come in the order of the rounds, and their values are in the
        // plot's unit: 0.002625 s is written as 2.625. The tolerance covers the rounding of that
        // conversion.
        EXPECT_NEAR(m.pairs[0].this_time * 1000.0, mine[0], 1e-12);
        EXPECT_EQ(m.pairs.size(), attribute_values(svg, "sample", "data-value", "other " + m.mode).size());
    }
    // The band of ±2 % behind each mode's row.
    for (double low : attribute_values(svg, "band", "data-low")) EXPECT_DOUBLE_EQ(0.98, low);
    for (double high : attribute_values(svg, "band", "data-high")) EXPECT_DOUBLE_EQ(1.02, high);
    // The two loops above pass when no band is drawn at all, so the count is what proves that
    // there is one for each of the two modes.
    EXPECT_EQ(2U, attribute_values(svg, "band", "data-low").size());
    // The ">" and "<" at the ends hold the caption to its full text: nothing may come before or
    // after it in its element.
    EXPECT_NE(std::string::npos, svg.find(">cold: slower, beyond " PLUS_MINUS
                                          "2 %; ratio 1.0500, 95 % interval 1.0350 to 1.0580 (5.0 % slower)<"));
    EXPECT_NE(std::string::npos,
              svg.find(">warm: within " PLUS_MINUS "2 %; ratio 1.0000, 95 % interval 0.9940 to 1.0040 (the same)<"));
    EXPECT_NE(std::string::npos, svg.find("data-verdict=\"slower\""));
    EXPECT_NE(std::string::npos, svg.find("/builds/old/branchbench_repeat"));
}

// Seven of the eight ratios lie between 0.99 and 1.02 and one at 0.2103. An axis stretched to
// reach it would squeeze the others and the 1 % band together.
TEST(Plot, OutlierRoundClippedAndNamed) {
    RoundPlan plan{};
    plan.edition = "hires";
    plan.unit = "s";
    plan.rounds = 8;
    plan.noise_percent = 1.0;
    RoundsReport report;
    report.modes = {
        rounds_mode("cold", {1.01, 0.99, 1.0, 1.02, 0.2103, 1.0, 0.995, 1.005}, {0.99, 1.01}, Verdict::inconclusive)};
    const std::string svg = written([&](FILE* f) { return write_svg_plot(f, rounds_plot(plan, report)); });
    // The axis holds the band and the other rounds, not the far one.
    const std::vector<double> low = attribute_values(svg, "ratios", "data-min");
    ASSERT_EQ(1U, low.size());
    EXPECT_GT(low[0], 0.9);
    std::smatch beyond;
    // The pattern relies on the attributes being written in this order, with data-beyond straight
    // after the value.
    const std::regex far_ratio("class=\"ratio\" data-row=\"cold\" data-value=\"([^\"]*)\" data-beyond=\"true\"");
    ASSERT_TRUE(std::regex_search(svg, beyond, far_ratio));
    EXPECT_EQ(0.2103, strtod(beyond[1].str().c_str(), nullptr));
    // Just one point may be marked as beyond, while the count below shows that all eight are still
    // drawn and none is dropped.
    EXPECT_EQ(1, std::distance(std::sregex_iterator(svg.begin(), svg.end(), far_ratio), std::sregex_iterator()));
    EXPECT_EQ(8U, attribute_values(svg, "ratio", "data-value", "cold").size());
    EXPECT_NE(std::string::npos, svg.find("; 1 round beyond the axis: 0.2103<"));
}

TEST(Plot, OutlierTimeClippedAndNamed) {
    // One cold drawing that lost the processor, among points and among a
    // density: it sets no axis, is drawn at the axis's end and named.
    for (const size_t count : {size_t{20}, size_t{2000}}) {
        SCOPED_TRACE(count);
        std::vector<double> cold;
        // The ordinary samples repeat 2.00 to 2.09, so the 11.0 added after them is the single far
        // value and the axis must end below 2.5.
        for (size_t i = 0; i < count; ++i) cold.push_back(2.0 + 0.01 * static_cast<double>(i % 10));
        cold.push_back(11.0);
        const std::string svg = plot_of(run_of("ms", cold, {1.9, 1.95, 2.0, 1.92}));
        const std::vector<double> high = attribute_values(svg, "times", "data-max");
        ASSERT_EQ(1U, high.size());
        EXPECT_LT(high[0], 2.5);
        if (count <= plot_point_limit) {
            const std::regex far("class=\"sample\" data-row=\"cold\" data-value=\"11\" data-beyond=\"true\"");
            EXPECT_TRUE(std::regex_search(svg, far));
            EXPECT_EQ(count + 1, attribute_values(svg, "sample", "data-value", "cold").size());
        } else {
            // In a summarised row there is no point to mark, but the summary's maximum must still
            // be the true 11 and not the axis's end.
            EXPECT_EQ(std::vector<double>{11.0}, attribute_values(svg, "summary", "data-max", "cold"));
        }
        // The texts are joined with spaces so that a note broken over several text elements can be
        // found as one string.
        std::string texts;
        for (const std::string& text : texts_of(svg)) texts += text + " ";
        EXPECT_NE(std::string::npos,
                  texts.find("; beyond the axis, at its ends (ms): this run cold: 11.00; the axis is cut"))
            << texts;
        // The warm row has none to name.
        EXPECT_EQ(std::string::npos, texts.find("warm: 1."));
    }
}

TEST(Plot, SavedFileComparison) {
    Report report = run_of("s", {0.0030, 0.0031}, {0.0025, 0.0026});
    report.noise_percent = 1.0;
    report.baseline_path = "saved.json";
    report.baseline_facts = report.facts;
    report.baseline_results = report.results;
    // Filled by hand instead of by compare_with_baseline, so the numbers to find are known. The
    // warm entry has NAN for its interval and carries the reason that the plot must show in place
    // of a verdict.
    report.comparisons = {{"cold", 1.02, 1.012, 1.031, true, true, Verdict::slower},
                          {"warm", 1.5, NAN, NAN, true, false, Verdict::inconclusive,
                           "too few runs for an interval (7 per mode in each run needed)"}};
    const std::string svg = plot_of(report);
    EXPECT_EQ(std::vector<double>{1.02}, attribute_values(svg, "median-ratio", "data-value", "cold"));
    EXPECT_EQ(std::vector<double>{1.012}, attribute_values(svg, "interval", "data-low", "cold"));
    EXPECT_EQ(std::vector<double>{1.031}, attribute_values(svg, "interval", "data-high", "cold"));
    // The text is left open after "(2.0 %", so the wording that follows is not checked here.
    EXPECT_NE(std::string::npos,
              svg.find(">cold: slower, beyond " PLUS_MINUS
                       "1 %, a band for drift since the saved run; ratio 1.0200, 95 % interval 1.0120 to 1.0310 "
                       "(2.0 %"))
        << svg;
    // Too few runs: the ratio, and no interval.
    EXPECT_EQ(std::vector<double>{1.5}, attribute_values(svg, "median-ratio", "data-value", "warm"));
    EXPECT_TRUE(attribute_values(svg, "interval", "data-low", "warm").empty());
    EXPECT_NE(std::string::npos, svg.find(">warm: no verdict: too few runs for an interval"));
    // The band comes from the noise of 1 %: 1 - 0.01 = 0.99. With at(), a missing band throws and
    // fails the test instead of reading past the end.
    EXPECT_DOUBLE_EQ(0.99, attribute_values(svg, "band", "data-low").at(0));
    // Without a comparison, no ratio panel.
    report.comparisons.clear();
    EXPECT_EQ(std::string::npos, plot_of(report).find("class=\"ratios\""));
}

// A cut time axis shows in three ways that must agree: one mark, the words in the axis label and a
// data-min above zero. Without a cut, the mark and the words are absent and the axis starts at
// zero.
TEST(Plot, CutAxisMarked) {
    const struct {
        const char* what;
        Report report;
        // Whether the axis should start above zero. Samples from 0.0001 to 0.0030 s begin close
        // enough to zero to include it, while 0.0025 to 0.0100 s do not, although widely spread.
        bool time_cut;
    } cases[] = {
        {"close together", run_of("s", {0.00250, 0.00255}, {0.00260}), true},
        {"far from zero, widely spread", run_of("s", {0.0025, 0.0040}, {0.0100}), true},
        {"from near zero", run_of("s", {0.0001, 0.0030}, {0.0020}), false},
        {"ticks from zero", run_of("ms", {0, 1}, {0}), false},
        {"all equal", run_of("ms", {4, 4}, {4}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string svg = plot_of(c.report);
        EXPECT_EQ(c.time_cut ? 1U : 0U, count_of(svg, "class=\"axis-cut\" data-axis=\"time\""));
        std::string label;
        for (const std::string& text : texts_of(svg)) {
            if (text.find("time of one drawing") == 0) label = text;
        }
        // If no label is found, the string stays empty and the find fails, so a cut case reports
        // it.
        EXPECT_EQ(c.time_cut, label.find("the axis is cut: it starts at ") != std::string::npos) << label;
        const std::vector<double> low = attribute_values(svg, "times", "data-min");
        ASSERT_EQ(1U, low.size());
        EXPECT_EQ(c.time_cut, low[0] > 0.0);
    }
    // The ratio axis too: near 1 it is cut, over a wide range it is not.
    for (const bool cut : {true, false}) {
        Report report = run_of("s", {0.0030, 0.0031}, {0.0025, 0.0026});
        report.baseline_results = report.results;
        // An interval of 1.01 to 1.03 leaves zero far away and the axis is cut. One of 0.2 to 3.0
        // reaches down near zero, so the axis starts there.
        report.comparisons = {
            {"cold", cut ? 1.02 : 2.5, cut ? 1.01 : 0.2, cut ? 1.03 : 3.0, true, true, Verdict::slower}};
        const std::string svg = plot_of(report);
        EXPECT_EQ(cut ? 1U : 0U, count_of(svg, "class=\"axis-cut\" data-axis=\"ratio\"")) << cut;
    }
}

std::vector<double> spread_samples(size_t count, double centre) {
    std::vector<double> samples;
    // A fixed seed gives the same samples on each run, and the same sequence for each centre,
    // scaled.
    uint64_t state = 7;
    for (size_t i = 0; i < count; ++i) {
        // Dropping 11 bits leaves 53, as many as a double holds exactly. Divided by 2 to the power
        // 53, they give a value from 0 up to but not including 1.
        const double u = static_cast<double>(next_random(&state) >> 11) / 9007199254740992.0;
        // Squaring crowds the samples towards the centre, which is their lowest value and not
        // their middle. They stay below 1.2 times the centre: u = 0.5 gives 1.05 times.
        samples.push_back(centre * (1.0 + 0.2 * u * u));
    }
    return samples;
}

TEST(Plot, ManySamplesSummarised) {
    const size_t many = 100000;
    Report report = run_of("s", spread_samples(many, 0.0030), spread_samples(many, 0.0025));
    report.baseline_path = "saved.json";
    report.baseline_facts = report.facts;
    report.baseline_results = report.results;
    compare_with_baseline(&report);
    const std::string svg = plot_of(report);
    // Four rows of 100000 samples in under 2000000 bytes leave fewer than 5 bytes a sample, too
    // few for an element each. The size can stay within this only if the rows are summarised.
    EXPECT_LT(svg.size(), 2000000U);
    EXPECT_EQ(0U, count_of(svg, "class=\"sample\""));
    // Each row's quantiles, in milliseconds.
    std::vector<double> sorted = report.results[0].samples;
    std::sort(sorted.begin(), sorted.end());
    // Between the two samples nearest each quantile.
    for (const auto& q : {std::make_pair("data-q25", 0.25), std::make_pair("data-q75", 0.75)}) {
        // For the lower quartile 0.25 * 99999 = 24999.75, so the value must lie between
        // sorted[24999] and sorted[25000]. The check holds whichever way the quantile is
        // interpolated between the two.
        const size_t below = static_cast<size_t>(q.second * (many - 1));
        const double value = attribute_values(svg, "summary", q.first, "cold").at(0);
        EXPECT_GE(value, sorted[below] * 1000.0 - 1e-12) << q.first;
        EXPECT_LE(value, sorted[below + 1] * 1000.0 + 1e-12) << q.first;
    }
    // One density for each row: cold and warm, each for this run and the saved one.
    EXPECT_EQ(4U, count_of(svg, "class=\"density\""));
    EXPECT_NEAR(report.results[0].stats.median * 1000.0, attribute_values(svg, "summary", "data-q50", "cold").at(0),
                1e-12);
    EXPECT_EQ(std::vector<double>{static_cast<double>(many)},
              attribute_values(svg, "summary", "data-count", "saved warm"));

    // Up to the limit every sample is a point; one more and the row is summed up.
    for (const size_t count : {plot_point_limit, plot_point_limit + 1}) {
        const std::string small = plot_of(run_of("s", spread_samples(count, 0.0030), {0.0025}));
        const bool every = count <= plot_point_limit;
        EXPECT_EQ(every ? count : 0U, attribute_values(small, "sample", "data-value", "cold").size()) << count;
        EXPECT_EQ(every ? 0U : 1U, count_of(small, "class=\"summary\"")) << count;
    }
}

TEST(Plot, OutsideTextEscaped) {
    // Mixes markup and both kinds of quote with bytes that may not stand in XML text or would
    // disturb its display: control characters, a byte that is never valid UTF-8, the noncharacter
    // U+FFFF and the right-to-left override U+202E.
    const std::string hostile =
        "<script>alert(1)</script> & \"quoted\" 'single' \x1b[31m\x07\n\xff \xEF\xBF\xBF \xE2\x80\xAEright";
    Report report = run_of("s", {0.0030, 0.0031}, {0.0025});
    report.facts = facts_of(hostile);
    // The same string goes in through the facts and through the file name, as both reach the plot
    // from outside.
    report.baseline_path = "saved" + hostile + ".json";
    report.baseline_facts = facts_of(hostile);
    report.baseline_results = report.results;
    compare_with_baseline(&report);
    std::vector<TableRun> runs = {table_run("first" + hostile + ".json", report), table_run("second.json", report)};
    for (const std::string& svg :
         {plot_of(report), written([&](FILE* f) { return write_svg_plot(f, table_plot(runs)); })}) {
        // None of these may appear as it was given. The newline is not in the list; it is covered
        // by the \x0a in the text expected below.
        for (const char* raw :
             {"<script>", "\"quoted\"", "'single'", "\x1b", "\x07", "\xff", "\xEF\xBF\xBF", "\xE2\x80\xAE"}) {
            EXPECT_EQ(std::string::npos, svg.find(raw)) << raw;
        }
        // Markup characters become entities, while the bytes that cannot be shown become a visible
        // \x and two lower-case hex digits each. The letters after them stay as they were.
        EXPECT_NE(std::string::npos, svg.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;quoted&quot; "
                                              "&apos;single&apos; \\x1b[31m\\x07\\x0a\\xff \\xef\\xbf\\xbf "
                                              "\\xe2\\x80\\xaeright"));
    }
}

TEST(TablePlot, RowsByModeColouredByRun) {
    Report first = run_of("s", {0.0030, 0.0031}, {0.0025});
    Report second = first;
    second.facts = facts_of("Second Processor");
    second.facts.push_back(text_fact("build_commit", "0123abcd"));
    // Index 5 is the compiler in the list that facts_of returns.
    second.facts[5].text = "clang 14.0.6";
    // This run has no cold result, so the two groups differ in size and a row's place in its group
    // no longer has to be its run's number.
    Report warm_only = first;
    warm_only.results.erase(warm_only.results.begin());
    const std::vector<TableRun> runs = {table_run("laptop.json", first), table_run("desktop.json", second),
                                        table_run("ci.json", warm_only)};
    const TimesPlot plot = table_plot(runs);
    ASSERT_EQ(2U, plot.groups.size());
    const struct {
        const char* heading;
        std::vector<std::string> names;
        // The colour is the run's index among the files, counted from 0, while the names count
        // from 1. Run 3 keeps colour 2 although it is missing from the cold group.
        std::vector<int> colours;
    } expected[] = {{"cold", {"run 1 cold", "run 2 cold"}, {0, 1}},
                    {"warm", {"run 1 warm", "run 2 warm", "run 3 warm"}, {0, 1, 2}}};
    for (size_t g = 0; g < 2; ++g) {
        const PlotGroup& group = plot.groups[g];
        EXPECT_EQ(expected[g].heading, group.heading);
        std::vector<std::string> names;
        std::vector<int> colours;
        for (const PlotRow& row : group.rows) {
            names.push_back(row.name);
            colours.push_back(row.colour);
        }
        EXPECT_EQ(expected[g].names, names);
        EXPECT_EQ(expected[g].colours, colours);
        // Each row is named by its file and captioned with what of its
        // run the others do not share.
        EXPECT_EQ("desktop.json", group.rows[1].label);
        // The caption leaves out the system, bits and flags, which are the same in all three runs.
        // The commit appears only here because the other runs have no build_commit.
        EXPECT_EQ("Second Processor (4 logical processors); clang 14.0.6; commit 0123abcd", group.rows[1].caption);
        EXPECT_EQ("Test Processor (4 logical processors); GCC 12.2.0", group.rows[0].caption);
    }
    // What every run shares, once.
    EXPECT_EQ(std::vector<std::string>{"common to every run: Linux 6.1.0; 64-bit, -O2"}, plot.lines);
    ASSERT_EQ(3U, plot.legend.size());
    EXPECT_EQ("desktop.json", plot.legend[1].text);
    // Three runs, three colours, the same in the legend and the rows.
    const std::string svg = written([&](FILE* f) { return write_svg_plot(f, plot); });
    // Captures the run's number and its fill, which must be six upper-case hex digits, from the
    // points of both modes.
    const std::regex fill("class=\"sample\" data-row=\"run ([0-9]) [a-z]+\"[^>]* fill=\"(#[0-9A-F]{6})\"");
    // A set for each run: a run drawn in different colours in its cold and warm rows would end up
    // with more than one entry.
    std::map<std::string, std::set<std::string>> colours_of_run;
    for (std::sregex_iterator it(svg.begin(), svg.end(), fill), end; it != end; ++it) {
        colours_of_run[(*it)[1]].insert((*it)[2]);
    }
    ASSERT_EQ(3U, colours_of_run.size());
    std::set<std::string> all;
    for (const auto& run : colours_of_run) {
        EXPECT_EQ(1U, run.second.size()) << "run " << run.first;
        const std::string colour = *run.second.begin();
        all.insert(colour);
        EXPECT_TRUE(std::regex_search(svg, std::regex("class=\"key\"[^>]* fill=\"" + colour + "\""))) << colour;
    }
    // Three entries mean that no two runs share a colour; a repeated one would have merged in the
    // set.
    EXPECT_EQ(3U, all.size());
}

}  // namespace

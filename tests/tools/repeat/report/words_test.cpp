// The report's words: ratios, numbers, the build's tree read one way, the
// system under wine named as such, the machine and build lines.

#include "tools/repeat/report/words.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

namespace {

// Pins the exact wording of the helpers that turn numbers and facts into report text. Number cases
// sit in a table of finished strings. The tests of machine and build text build a vector of facts
// by hand and pass it to the function under test, so what they expect does not depend on the
// machine running them. A fact left out of the vector stands for one not recorded. The tests share
// no state and can run in any order.
TEST(ReportWords, Numbers) {
    // Both strings are built while the table is initialised, so the helpers have already run when
    // the loop starts. Ratios keep four decimals (0.80649 gives 0.8065) while short numbers keep
    // four significant digits (0.000123456 gives 0.0001235). A change is the ratio's distance from
    // 1 in percent: 1.032 is 3.2 % slower, 0.985 is 1.5 % faster, and 1.0004 is only 0.04 % off.
    const struct {
        std::string got, want;
    } cases[] = {
        {ratio_text(1.5), "1.5000"},
        {ratio_text(0.80649), "0.8065"},
        {ratio_text(INFINITY), "inf"},
        {ratio_text(-INFINITY), "-inf"},
        {ratio_text(NAN), "-"},
        {short_number(2.69412), "2.694"},
        {short_number(12.3456), "12.35"},
        {short_number(1234.4), "1234"},
        {short_number(0.000123456), "0.0001235"},
        {short_number(NAN), "-"},
        {time_text("s", 0.0123456789), "0.01234568"},
        {time_text("ms", 12.34567), "12.346"},
        {time_text("ms", NAN), "-"},
        {exact_text(0.1), "0.10000000000000001"},
        {plain_number(1.0), "1"},
        {count_text(1, "round", "rounds"), "1 round"},
        {count_text(0, "round", "rounds"), "0 rounds"},
        {change_text(1.032), "3.2 % slower"},
        {change_text(0.985), "1.5 % faster"},
        {change_text(1.0), "the same"},
        // Medians a hair apart while the ratio leans the other way: no direction.
        {change_text(1.0004), "the same to 0.1 %"},
        {change_text(0.9996), "the same to 0.1 %"},
        {change_text(NAN), "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, c.got);
}

TEST(ReportWords, BuildTree) {
    // A recorded "unknown" and a missing fact stay apart: the first reads "unknown", the second
    // "?".
    const struct {
        const char* told;  // nullptr: not recorded
        const char* tree;
    } cases[] = {
        {"yes", "modified"}, {"true", "modified"}, {"1", "modified"},      {"no", "clean"},
        {"false", "clean"},  {"0", "clean"},       {"unknown", "unknown"}, {nullptr, "?"},
    };
    for (const auto& c : cases) {
        // Stays empty for the nullptr row, which is how an unrecorded tree reaches tree_text.
        std::vector<Fact> facts;
        if (c.told != nullptr) facts.push_back(text_fact("build_tree_modified", c.told));
        EXPECT_EQ(c.tree, tree_text(facts)) << (c.told != nullptr ? c.told : "(none)");
    }
}

TEST(ReportWords, SystemUnderEmulation) {
    // "none detected" adds nothing to the line. The wine row is joined with "under", while another
    // emulation is put in brackets with its label. A missing version is dropped without a
    // placeholder.
    const struct {
        const char *os, *version, *emulation, *text;
    } cases[] = {
        {"Linux", "6.1.0", "none detected", "Linux 6.1.0"},
        {"Linux", nullptr, nullptr, "Linux"},
        {"Windows", "6.2.9200", "wine 8.0 on Linux 6.1.0", "Windows 6.2.9200 under wine 8.0 on Linux 6.1.0"},
        {"Linux", "6.1.0", "KVMKVMKVM", "Linux 6.1.0 (emulation: KVMKVMKVM)"},
    };
    for (const auto& c : cases) {
        std::vector<Fact> facts = {text_fact("os", c.os)};
        if (c.version != nullptr) facts.push_back(text_fact("os_version", c.version));
        if (c.emulation != nullptr) facts.push_back(text_fact("emulation", c.emulation));
        EXPECT_EQ(c.text, system_text(facts));
    }
}

TEST(ReportWords, MachineAndBuildLines) {
    // The same vector grows through the test, so each expected line holds only for the facts added
    // so far; moving a push_back changes what the later checks see.
    std::vector<Fact> facts = {text_fact("cpu_brand", "Example CPU"),
                               number_fact("logical_processors", 8),
                               text_fact("os", "Linux"),
                               text_fact("compiler", "GCC 12.2.0"),
                               number_fact("bits", 32),
                               text_fact("renderer_flags", "-O1")};
    EXPECT_EQ("Example CPU (8 logical processors), Linux", machine_text(facts));
    EXPECT_EQ("GCC 12.2.0, 32-bit, -O1", build_text(facts));
    // The commit is cut to its first 12 characters, so 0123456789abcdef0123 reads 0123456789ab.
    // With no tree fact yet, no bracket follows it.
    facts.push_back(text_fact("build_commit", "0123456789abcdef0123"));
    EXPECT_EQ("GCC 12.2.0, 32-bit, -O1; commit 0123456789ab", build_text(facts));
    facts.push_back(text_fact("build_tree_modified", "no"));
    facts.push_back(text_fact("tool_version", "1.2.0"));
    EXPECT_EQ("GCC 12.2.0, 32-bit, -O1; commit 0123456789ab (clean), version 1.2.0", build_text(facts));
    // What a file does not tell reads "?".
    EXPECT_EQ("? (? logical processors), ?", machine_text({}));
}

TEST(ReportWords, SharedPartsSaidOnceEachRunsOwnOnItsRow) {
    // Only compiler, flags and system vary between runs; processor, processor count and bits are
    // fixed and so land in the common part.
    const auto run = [](const char* compiler, const char* flags, const char* os) {
        return std::vector<Fact>{text_fact("cpu_brand", "Example CPU"),
                                 number_fact("logical_processors", 8),
                                 text_fact("os", os),
                                 text_fact("compiler", compiler),
                                 number_fact("bits", 64),
                                 text_fact("renderer_flags", flags)};
    };
    // Flags are compared word by word, not by position: the third run puts -g first, yet -g and
    // -Wall are still found common to all three, leaving each run its own -O word.
    const SharedParts parts = shared_parts({run("GCC 12.2.0", "-O2 -g -Wall", "Linux"),
                                            run("GCC 12.2.0", "-O1 -g -Wall", "Linux"),
                                            run("clang 14.0.6", "-g -O2 -Wall", "Linux")});
    EXPECT_EQ("Example CPU (8 logical processors), Linux; 64-bit, -g -Wall", parts.common);
    EXPECT_EQ((std::vector<std::string>{"GCC 12.2.0, -O2", "GCC 12.2.0, -O1", "clang 14.0.6, -O2"}), parts.own);
    // Nothing differs: all of it common, no row with anything of its own.
    const SharedParts same = shared_parts({run("GCC 12.2.0", "-O2", "Linux"), run("GCC 12.2.0", "-O2", "Linux")});
    EXPECT_EQ("Example CPU (8 logical processors), Linux; GCC 12.2.0, 64-bit, -O2", same.common);
    // There is still one entry per run, empty here, so an index into own keeps matching the run's
    // index.
    EXPECT_EQ((std::vector<std::string>{"", ""}), same.own);
    // Flags with no word in common are each run's own whole.
    const SharedParts apart = shared_parts({run("GCC 12.2.0", "-O2", "Linux"), run("GCC 12.2.0", "-O1", "Windows")});
    // The system differs, so it leaves the common machine part; in each run's own text a semicolon
    // then parts it from the flags.
    EXPECT_EQ("Example CPU (8 logical processors); GCC 12.2.0, 64-bit", apart.common);
    EXPECT_EQ((std::vector<std::string>{"Linux; -O2", "Windows; -O1"}), apart.own);
}

// Each load fact written one way, wherever the fact came from.
TEST(ReportWords, LoadLine) {
    // The line is formatted from a fact's value with two decimals, not from its shown text: "12"
    // comes out as 12.00 and 0.375 as 0.38. An unmeasured fact gives its own text, while an absent
    // one reads "not recorded".
    const struct {
        std::vector<Fact> facts;
        const char* line;
    } rows[] = {
        // Measured now: two places.
        {{number_fact("load_average_start", 3.3, "%.2f"), number_fact("load_average_end", 2.0, "%.2f"),
          number_fact("steal_percent", 0.0, "%.2f")},
         "load average at start 3.30, at end 2.00, steal time (%) 0.00"},
        // Read back from a saved file, whose JSON keeps 3.30 as 3.3, or told by another build.
        {{number_fact_shown("load_average_start", 3.3, "3.3"), number_fact_shown("load_average_end", 12.0, "12"),
          number_fact_shown("steal_percent", 0.375, "0.375")},
         "load average at start 3.30, at end 12.00, steal time (%) 0.38"},
        // Not measured, or not in the file.
        {{unmeasured_fact("load_average_start", "not measured"), number_fact_shown("load_average_end", 1.5, "1.5")},
         "load average at start not measured, at end 1.50, steal time (%) not recorded"},
    };
    for (const auto& r : rows) EXPECT_EQ(load_line(r.facts), r.line);
}

}  // namespace

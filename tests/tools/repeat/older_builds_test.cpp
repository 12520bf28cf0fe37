// Earlier builds' greetings and answers, read as this build's.

#include "tools/repeat/older_builds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OlderBuilds, GreetingsNameTheProtocolsThisToolReads) {
    const struct {
        const char* greeting;
        int protocol;
    } rows[] = {
        {"branchbench_repeat rounds 2", 2}, {"branchbench_repeat rounds 3", 3},  {"branchbench_repeat rounds 1", 0},
        {"branchbench_repeat rounds 4", 0}, {"branchbench_repeat rounds 2 ", 0}, {"branchbench_repeat rounds 02", 0},
        {"branchbench_repeat rounds ", 0},  {"branchbench_repeat", 0},           {"", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(rounds_protocol_of(r.greeting), r.protocol) << '\'' << r.greeting << '\'';
}

TEST(OlderBuilds, AnswersReadAsThisBuilds) {
    const struct {
        int protocol;
        bool cold;
        const char* line;
        double seconds_per_unit;
        const char* present;
    } rows[] = {
        // rounds 2 tells no wall or CPU time: both given as the sample, in seconds.
        {2, true, "0.004 1234 1", 1.0, "0.004 1234 1 0.0040000000000000001 0.0040000000000000001"},
        {2, true, "12 77 0", 1e-3, "12 77 0 0.012 0.012"},
        {2, false, "0.004", 1.0, "0.004 0.0040000000000000001 0.0040000000000000001"},
        {2, false, "9", 1e-3, "9 0.0090000000000000011 0.0090000000000000011"},
        // Lines without the protocol's fields are left for the reader to refuse.
        {2, true, "0.004 1234", 1.0, "0.004 1234"},
        {2, true, "0.004 1234 1 0.004 0.004", 1.0, "0.004 1234 1 0.004 0.004"},
        {2, false, "0.004 0.004", 1.0, "0.004 0.004"},
        {2, false, "", 1.0, ""},
        // A sample that is no number stays none, beside itself, for the reader to refuse.
        {2, false, "x", 1.0, "x x x"},
        // rounds 3 answers as this build does.
        {3, true, "0.004 1234 1 0.005 0.004", 1.0, "0.004 1234 1 0.005 0.004"},
        {3, false, "0.004", 1.0, "0.004"},
    };
    for (const auto& r : rows) {
        const std::string present = r.cold ? cold_answer_as_present(r.protocol, r.line, r.seconds_per_unit)
                                           : draw_answer_as_present(r.protocol, r.line, r.seconds_per_unit);
        EXPECT_EQ(present, r.present) << r.protocol << ' ' << r.line;
    }
}

TEST(OlderBuilds, OnlyLaterProtocolsTellCpuTime) {
    EXPECT_FALSE(protocol_tells_cpu_time(2));
    EXPECT_TRUE(protocol_tells_cpu_time(3));
}

}  // namespace

// The repeat tool's command line: values it must refuse.

#include "tools/repeat_options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the whole command line through parse_repeat_options to check that --seed takes plain
// decimal digits over the full range of 64 bits, 0 to 2^64 - 1, and refuses anything else instead
// of wrapping or skipping characters.
TEST(RepeatOptions, Seed) {
    const struct {
        const char* value;
        bool taken;
        unsigned long long seed;
    } cases[] = {
        {"7", true, 7},
        {"0", true, 0},
        {"18446744073709551615", true, 18446744073709551615ULL},
        {"18446744073709551616", false, 0},
        // strtoull takes blanks and a sign first, and -1 as 2^64 - 1.
        {"\t-1", false, 0},
        {"\n1", false, 0},
        {" 1", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1 ", false, 0},
        {"0x10", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // The count of 5 passed below includes the program's name.
        const char* argv[] = {"branchbench_repeat", "--against", "other", "--seed", c.value};
        RepeatOptions o;
        std::string error;
        const ParseOutcome outcome = parse_repeat_options(5, argv, &o, &error);
        EXPECT_EQ(outcome == ParseOutcome::run, c.taken) << '"' << c.value << "\" " << error;
        // The seed is checked only where the value is taken; the 0 in the refused rows is never
        // compared.
        if (c.taken) {
            EXPECT_EQ(o.seed, c.seed) << c.value;
        }
    }
}

}  // namespace

// The plot's axis: round ticks, in milliseconds or microseconds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/repeat/report/svg.h"

namespace {

// Checks that round_ticks puts evenly spaced round ticks inside a range and labels them in
// milliseconds or microseconds, whichever unit the range itself is in. Labels and tick values are
// checked apart, because the values stay in the range's own unit.
TEST(PlotAxis, RoundTicksInAUnitReadAtAGlance) {
    const struct {
        // unit_seconds is the length of one unit in seconds: with 0.001, a lowest of 3.0 is 3 ms
        // and the first tick is 5.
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
            // No tick may lie outside the range, so 2.86 to 10.38 ms starts at 4 and ends at 10. A
            // range of no width gives no ticks.
            EXPECT_GE(tick.value, c.lowest);
            EXPECT_LE(tick.value, c.highest);
        }
        EXPECT_EQ(c.labels, labels);
    }
}

TEST(PlotAxis, TickValuesStayInTheReportsUnit) {
    const AxisTicks axis = round_ticks(0.002857710, 0.010381644, 1.0);
    // Calling front or back on an empty vector is undefined, so the test ends here if there are no
    // ticks.
    ASSERT_FALSE(axis.ticks.empty());
    // The tick labelled 4 (ms) has the value 0.004, as the range was given in seconds.
    EXPECT_DOUBLE_EQ(0.004, axis.ticks.front().value);
    EXPECT_DOUBLE_EQ(0.010, axis.ticks.back().value);
}

}  // namespace

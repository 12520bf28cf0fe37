// The load line: each load fact written one way, wherever the fact came from.

#include "tools/repeat/load_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/repeat/results.h"

namespace {

TEST(LoadFacts, TheLoadLineWritesEachNumberOneWay) {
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

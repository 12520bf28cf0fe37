// The progress line's time left, from the pace of the steps done.

#include "tools/repeat/progress.h"

#include <gtest/gtest.h>

#include <math.h>

namespace {

TEST(Progress, TimeLeftByThePaceSoFar) {
    const struct {
        double elapsed_s;
        int done, total;
        const char* text;
    } rows[] = {
        {0.0, 0, 10, ""},  // no pace before the first step
        {2.0, 1, 10, ", about 18 s left"},
        {2.0, 4, 10, ", about 3 s left"},
        {0.1, 1, 3, ", about 1 s left"},  // never "0 s" while a step is left
        {9.0, 9, 10, ", about 1 s left"},
        {9.0, 10, 10, ""},  // all done
        {30.0, 1, 10, ", about 5 min left"},
        {1800.0, 1, 10, ", about 4.5 h left"},
        {NAN, 1, 10, ""},
        {-1.0, 1, 10, ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(time_left_text(r.elapsed_s, r.done, r.total), r.text) << r.elapsed_s << ' ' << r.done;
    }
}

}  // namespace

// A plain run's warm block, against a stand-in for this program's warm
// process whose draws are known.

#include "tools/repeat/runs.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// A shell script that answers as a warm process does: ready, one time per
// draw from times in turn, then the figure's check.
std::string stand_in(const std::string& name, const std::vector<std::string>& times, const char* figure) {
    const std::string path = testing::TempDir() + name;
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr) return "";
    fprintf(f, "#!/bin/sh\necho 'ready 4242'\nset --");
    for (const std::string& t : times) fprintf(f, " %s", t.c_str());
    fprintf(f,
            "\nwhile read line; do\n"
            "  case $line in\n"
            "    draw) echo \"$1 0.001\"; shift ;;\n"
            "    end) echo '%s'; exit 0 ;;\n"
            "  esac\n"
            "done\nexit 9\n",
            figure);
    fclose(f);
    chmod(path.c_str(), 0755);
    return path;
}

TEST(WarmBlock, ItsTimeIsItsLeastDraw) {
    // The least neither the first, the last, the median nor the greatest
    // draw, so that taking any of those shows.
    std::vector<std::string> times(run_block_draws, "0.0050");
    times[0] = "0.0030";
    times[run_block_draws - 1] = "0.0040";
    times[7] = "0.0020";
    times[9] = "0.0090";
    const struct {
        const char* name;
        const char* figure;
        int status;
    } rows[] = {{"warm_block_right", "figure 1", 0}, {"warm_block_wrong", "figure 0", 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string program = stand_in(r.name, times, r.figure);
        ASSERT_FALSE(program.empty());
        double least = 0.0;
        unsigned long process = 0;
        EXPECT_EQ(r.status, warm_block(Edition::hires, program, &least, &process));
        if (r.status == 0) {
            EXPECT_EQ(0.002, least);
            EXPECT_EQ(4242ul, process);
        }
        remove(program.c_str());
    }
}

}  // namespace

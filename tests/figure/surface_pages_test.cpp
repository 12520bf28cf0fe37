// What start-up did to the console figure's surface before any drawing: it
// sits on a large-page boundary, nothing of it is in memory yet (the first
// drawing still meets its pages), it is all zero, and it is advised large
// pages where the system offers them on request.

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "figure/figure.h"
#include "tests/support/large_pages_offered.h"

namespace {

constexpr uintptr_t large_page = uintptr_t{2} * 1024 * 1024;

// The VmFlags of every mapping that overlaps [low, high).
std::vector<std::string> flags_over(uintptr_t low, uintptr_t high) {
    std::vector<std::string> flags;
    bool overlaps = false;
    FILE* f = fopen("/proc/self/smaps", "r");
    char line[512];
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
        unsigned long a, b;
        if (strncmp(line, "VmFlags:", 8) == 0) {
            if (overlaps) flags.push_back(std::string(line + 8));
        } else if (sscanf(line, "%lx-%lx ", &a, &b) == 2) {  // a mapping's first line
            overlaps = a < high && low < b;
        }
    }
    if (f != nullptr) fclose(f);
    return flags;
}

TEST(SurfacePages, StartUpAdvisesTheUntouchedZeroSurface) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(figure_surface.cell);
    const size_t bytes = sizeof figure_surface;
    EXPECT_EQ(start % large_page, 0u) << "surface at " << std::hex << start;

    // Before anything reads it: reading maps the shared zero page.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> vec(bytes / page);
    ASSERT_EQ(mincore(figure_surface.cell, bytes, vec.data()), 0);
    size_t resident = 0;
    for (unsigned char v : vec) resident += v & 1;
    EXPECT_EQ(resident, 0u) << "start-up must not fault the surface in";

    const std::vector<std::string> flags = flags_over(start, start + bytes);
    ASSERT_FALSE(flags.empty());
    for (const std::string& f : flags) {
        const bool advised = (" " + f).find(" hg") != std::string::npos;
        EXPECT_EQ(advised, large_pages_offered()) << f;
    }

    for (int32_t i = 0; i < surface_cells; ++i) {
        ASSERT_EQ(figure_surface.cell[i], 0u) << "cell " << i;
    }
}

}  // namespace

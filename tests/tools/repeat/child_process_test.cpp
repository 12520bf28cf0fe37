// Holding the repeat tool to one processor for a round, and giving back
// what it had before.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <string>

#include "tools/repeat/child_process.h"

namespace {

// The processors this process may run on, as a list of their numbers.
std::string allowed_processors() {
    std::string list;
#ifdef _WIN32
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return "unknown";
    for (unsigned i = 0; i < 8 * sizeof process_mask; ++i) {
        if ((process_mask >> i) & 1) list += std::to_string(i) + " ";
    }
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) list += std::to_string(i) + " ";
    }
#endif
    return list;
}

TEST(ProcessorHold, HoldsToOneProcessorAndGivesBackTheOthers) {
    const std::string before = allowed_processors();
    ASSERT_NE(before, "unknown");
    const bool held = hold_to_current_processor();
#ifndef _WIN32
    // Linux always lets a process narrow its own processors.
    EXPECT_TRUE(held);
#endif
    const std::string during = allowed_processors();
    if (held) {
        EXPECT_EQ(during.find(' '), during.size() - 1) << "held to: " << during;
        EXPECT_NE((" " + before).find(" " + during), std::string::npos) << during << " is not among " << before;
        // A second hold changes nothing and needs no second release.
        EXPECT_TRUE(hold_to_current_processor());
        EXPECT_EQ(allowed_processors(), during);
    } else {
        EXPECT_EQ(during, before);
    }
    release_processor();
    EXPECT_EQ(allowed_processors(), before);
    // A release without a hold leaves the processors alone.
    release_processor();
    EXPECT_EQ(allowed_processors(), before);
}

}  // namespace

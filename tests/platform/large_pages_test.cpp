// Large pages on request: which part of a range may have them, and what the
// advice does to a mapping (and does not: touch or fault in anything).

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/posix/large_pages.h"
#include "tests/support/large_pages_offered.h"

namespace {

constexpr uintptr_t MiB = uintptr_t{1024} * 1024;

TEST(LargePageSpan, FromTheFirstBoundaryInsideToTheBoundaryAfterTheEnd) {
    struct Case {
        uintptr_t start;
        size_t bytes;
        uintptr_t first, last;
    } cases[] = {
        {16 * MiB, 3 * MiB, 16 * MiB, 20 * MiB},                // aligned, ends inside a page
        {16 * MiB, 4 * MiB, 16 * MiB, 20 * MiB},                // ends on a boundary
        {16 * MiB + 4096, 3 * MiB, 18 * MiB, 20 * MiB},         // starts just after one
        {16 * MiB + 4096, 2 * MiB - 8192, 18 * MiB, 18 * MiB},  // no boundary before its end
        {18 * MiB - 4096, 4096, 18 * MiB, 18 * MiB},            // ends on the first boundary
        {18 * MiB - 4096, 4097, 18 * MiB, 20 * MiB},            // one byte past it
    };
    for (const Case& c : cases) {
        LargePageSpan span = large_page_span(c.start, c.bytes, 2 * MiB);
        EXPECT_EQ(span.first, c.first) << std::hex << c.start << " + " << c.bytes;
        EXPECT_EQ(span.last, c.last) << std::hex << c.start << " + " << c.bytes;
    }
}

// The mapping holding address: its end and its flags, from /proc/self/smaps.
struct Mapping {
    uintptr_t low = 0, high = 0;
    std::string flags;
};

Mapping mapping_of(const void* address) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    Mapping m, current;
    bool inside = false;
    FILE* f = fopen("/proc/self/smaps", "r");
    char line[512];
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
        unsigned long low, high;
        char perms[8];
        if (sscanf(line, "%lx-%lx %7s", &low, &high, perms) == 3) {  // a mapping's first line
            inside = low <= a && a < high;
            if (inside) m.low = low, m.high = high;
        } else if (inside && strncmp(line, "VmFlags:", 8) == 0) {
            m.flags = line + 8;
        }
    }
    if (f != nullptr) fclose(f);
    return m;
}

bool has_flag(const Mapping& m, const char* flag) {
    return (" " + m.flags + " ").find(std::string(" ") + flag + " ") != std::string::npos ||
           (" " + m.flags).find(std::string(" ") + flag + "\n") != std::string::npos;
}

size_t resident_pages(const void* start, size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::string vec((bytes + page - 1) / page, '\0');
    if (mincore(const_cast<void*>(start), bytes, reinterpret_cast<unsigned char*>(vec.data())) != 0) return SIZE_MAX;
    size_t n = 0;
    for (char c : vec) n += c & 1;
    return n;
}

// A 3 MiB anonymous mapping that starts on a 2 MiB boundary, with the
// address space after it either free or held by a mapping of another kind.
struct Fixture {
    char* region = nullptr;   // the 3 MiB
    char* reserve = nullptr;  // what was set aside to find an aligned place
    size_t reserve_bytes = 8 * MiB;

    explicit Fixture(bool neighbour) {
        reserve = static_cast<char*>(mmap(nullptr, reserve_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (reserve == MAP_FAILED) return;
        char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(reserve) + 2 * MiB - 1) & ~(2 * MiB - 1));
        // Free everything after the 3 MiB, or keep the next MiB as an
        // inaccessible neighbour that cannot merge with it.
        munmap(aligned + 3 * MiB + (neighbour ? MiB : 0),
               reserve + reserve_bytes - (aligned + 3 * MiB + (neighbour ? MiB : 0)));
        region = static_cast<char*>(
            mmap(aligned, 3 * MiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0));
    }
    ~Fixture() {
        if (reserve != MAP_FAILED) munmap(reserve, reserve_bytes);
    }
};

TEST(AdviseLargePages, AdvisesTheRangeAndReservesTheRestOfItsLastLargePageWithoutTouchingIt) {
    Fixture f(false);
    ASSERT_NE(f.region, MAP_FAILED);
    const bool offered = large_pages_offered();

    EXPECT_EQ(advise_large_pages(f.region, 3 * MiB), offered);

    Mapping m = mapping_of(f.region);
    EXPECT_EQ(m.low, reinterpret_cast<uintptr_t>(f.region));
    if (offered) {
        EXPECT_TRUE(has_flag(m, "hg")) << m.flags;
        EXPECT_EQ(m.high, reinterpret_cast<uintptr_t>(f.region) + 4 * MiB) << "the last large page is one mapping";
    } else {
        EXPECT_FALSE(has_flag(m, "hg")) << m.flags;
        EXPECT_EQ(m.high, reinterpret_cast<uintptr_t>(f.region) + 3 * MiB) << "nothing changes";
    }
    EXPECT_EQ(resident_pages(f.region, m.high - m.low), 0u) << "advice faults nothing in";
}

TEST(AdviseLargePages, LeavesAnotherMappingAfterTheRangeAlone) {
    Fixture f(true);
    ASSERT_NE(f.region, MAP_FAILED);
    if (!large_pages_offered()) GTEST_SKIP() << "no large pages on request here";

    EXPECT_TRUE(advise_large_pages(f.region, 3 * MiB));

    // The first large page is advised; the partial one keeps small pages.
    Mapping first = mapping_of(f.region);
    EXPECT_TRUE(has_flag(first, "hg")) << first.flags;
    EXPECT_EQ(first.high, reinterpret_cast<uintptr_t>(f.region) + 2 * MiB);
    Mapping rest = mapping_of(f.region + 2 * MiB);
    EXPECT_FALSE(has_flag(rest, "hg")) << rest.flags;
    EXPECT_EQ(rest.high, reinterpret_cast<uintptr_t>(f.region) + 3 * MiB);
    Mapping neighbour = mapping_of(f.region + 3 * MiB);
    EXPECT_FALSE(has_flag(neighbour, "rd")) << "still inaccessible: " << neighbour.flags;
    EXPECT_FALSE(has_flag(neighbour, "hg")) << neighbour.flags;
}

TEST(AdviseLargePages, ARangeWithoutALargePageBoundaryIsLeftAsItIs) {
    Fixture f(false);
    ASSERT_NE(f.region, MAP_FAILED);
    EXPECT_FALSE(advise_large_pages(f.region + 4096, 2 * MiB - 8192));
    EXPECT_FALSE(has_flag(mapping_of(f.region), "hg"));
}

}  // namespace

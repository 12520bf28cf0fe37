#include "platform/posix/large_pages.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The transparent-huge-page size, or 0 when the system gives none on
// request: no such support, or the mode is "never".
size_t requestable_large_page() {
    char text[128] = {};
    int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0 || strstr(text, "[never]") != nullptr) return 0;

    char size_text[32] = {};
    fd = open("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    n = read(fd, size_text, sizeof size_text - 1);
    close(fd);
    if (n <= 0) return 0;
    unsigned long long size = strtoull(size_text, nullptr, 10);
    // A power of two well above the small page, or nothing.
    if (size < 65536 || (size & (size - 1)) != 0) return 0;
    return static_cast<size_t>(size);
}

// The end of the mapping that holds address, from /proc/self/maps; 0 when
// it cannot be read.
uintptr_t end_of_mapping_holding(uintptr_t address) {
    FILE* maps = fopen("/proc/self/maps", "re");
    if (maps == nullptr) return 0;
    uintptr_t found = 0;
    char line[512];
    bool line_start = true;  // a line longer than the buffer arrives in parts
    while (found == 0 && fgets(line, sizeof line, maps) != nullptr) {
        unsigned long low, high;
        if (line_start && sscanf(line, "%lx-%lx", &low, &high) == 2 && low <= address && address < high) {
            found = high;
        }
        line_start = strchr(line, '\n') != nullptr;
    }
    fclose(maps);
    return found;
}

uintptr_t round_up(uintptr_t value, uintptr_t step) { return (value + step - 1) & ~(step - 1); }
uintptr_t round_down(uintptr_t value, uintptr_t step) { return value & ~(step - 1); }

}  // namespace

LargePageSpan large_page_span(uintptr_t start, size_t bytes, size_t large_page) {
    const uintptr_t end = start + bytes;
    const uintptr_t first = round_up(start, large_page);
    if (first >= end) return {first, first};
    return {first, round_up(end, large_page)};
}

bool advise_large_pages(void* start, size_t bytes) {
    const size_t large_page = requestable_large_page();
    const long small_page = sysconf(_SC_PAGESIZE);
    if (large_page == 0 || small_page <= 0) return false;

    const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
    const uintptr_t end = begin + bytes;
    LargePageSpan span = large_page_span(begin, bytes, large_page);
    if (span.first == span.last) return false;
    const int saved_errno = errno;

    // The last large page reaches past the range. The mapping that holds
    // the range's last byte (for static data, the rest of it) counts as far
    // as it goes; what follows it up to the boundary is reserved, adjacent,
    // so that the system merges it into that mapping and the whole large
    // page can be one. Addresses that another mapping holds are left alone,
    // and the last partial large page then keeps the small ones.
    uintptr_t mapped_end = end_of_mapping_holding(end - 1);
    if (mapped_end == 0) mapped_end = round_up(end, static_cast<uintptr_t>(small_page));
    if (mapped_end > span.last) mapped_end = span.last;
    if (span.last > mapped_end) {
        const size_t rest = span.last - mapped_end;
        void* wanted = reinterpret_cast<void*>(mapped_end);
        void* got = mmap(wanted, rest, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1,
                         0);
        if (got != wanted) {
            // Older systems take the address as a hint only.
            if (got != MAP_FAILED) munmap(got, rest);
            span.last = round_down(end, large_page);
        }
    }
    if (span.last <= span.first) {
        errno = saved_errno;
        return false;
    }
    const bool advised = madvise(reinterpret_cast<void*>(span.first), span.last - span.first, MADV_HUGEPAGE) == 0;
    errno = saved_errno;
    return advised;
}

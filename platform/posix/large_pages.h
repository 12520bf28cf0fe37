#pragma once

// Large pages for big zero-initialised static data, on request.

#include <stddef.h>
#include <stdint.h>

// The part of [start, start + bytes) that may be given large pages of
// large_page bytes: from the first large-page boundary at or after start up
// to the boundary at or after its end. Empty (first == last) when the range
// holds no boundary before its end.
struct LargePageSpan {
    uintptr_t first, last;
};
LargePageSpan large_page_span(uintptr_t start, size_t bytes, size_t large_page);

// Asks the system to back [start, start + bytes) with large pages where it
// offers them on request (Linux transparent huge pages in "madvise" or
// "always" mode). When the range ends inside a large page, the rest of that
// page after the range's mapping is reserved, never touched, so that the
// whole page can be one mapping; if that cannot be had, the last partial
// page keeps the small ones. Nothing is touched, faulted in or printed: the
// memory is still provided and zeroed by the system on its first write.
// Returns whether any part of the range was advised.
bool advise_large_pages(void* start, size_t bytes);

#pragma once

// Whether this machine gives large pages on request, read from the system
// here rather than asked of the code under test.

#include <stdio.h>
#include <string.h>

inline bool large_pages_offered() {
    FILE* f = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (f == nullptr) return false;
    char text[128] = {};
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    return n > 0 && strstr(text, "[never]") == nullptr;
}

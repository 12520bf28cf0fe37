// Our POSIX heaps in what only they promise: the answers to handles and
// blocks a Windows program must not pass (Windows leaves them undefined),
// the last-error codes, a HEAP_REALLOC_IN_PLACE_ONLY growth, and the lock
// around a heap's list of blocks.

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <thread>
#include <vector>

// The impossible sizes of heap_test.cpp reach malloc: under AddressSanitizer
// it must answer null, as the C library does, instead of ending the program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(HeapPosix, RefusedHandlesAndBlocks) {
    HANDLE heap = HeapCreate(0, 4096, 0);
    ASSERT_NE(heap, nullptr);
    struct Case {
        const char* name;
        std::function<bool()> refused;  // the call, and whether it gave its refusal
        DWORD error;                    // ERROR_SUCCESS: no error is set
    };
    const Case cases[] = {
        {"free a null block", [&] { return HeapFree(heap, 0, nullptr) == TRUE; }, ERROR_SUCCESS},
        {"free into a null heap", [&] { return HeapFree(nullptr, 0, &heap) == FALSE; }, ERROR_INVALID_HANDLE},
        {"destroy the process heap", [] { return HeapDestroy(GetProcessHeap()) == FALSE; }, ERROR_INVALID_HANDLE},
        {"destroy null", [] { return HeapDestroy(nullptr) == FALSE; }, ERROR_INVALID_HANDLE},
        {"allocate from null", [] { return HeapAlloc(nullptr, 0, 8) == nullptr; }, ERROR_NOT_ENOUGH_MEMORY},
        {"reallocate null", [&] { return HeapReAlloc(heap, 0, nullptr, 8) == nullptr; }, ERROR_NOT_ENOUGH_MEMORY},
        {"too large", [&] { return HeapAlloc(heap, 0, static_cast<SIZE_T>(-1)) == nullptr; }, ERROR_NOT_ENOUGH_MEMORY},
        {"more than memory", [&] { return HeapAlloc(heap, 0, static_cast<SIZE_T>(-1) - 4095) == nullptr; },
         ERROR_NOT_ENOUGH_MEMORY},
        {"size of null", [&] { return HeapSize(heap, 0, nullptr) == static_cast<SIZE_T>(-1); }, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_TRUE(c.refused()) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_TRUE(HeapDestroy(heap));
}

// Growth in place is never possible here; the block stays as it was.
TEST(HeapPosix, InPlaceGrowthFails) {
    HANDLE heap = HeapCreate(0, 4096, 0);
    ASSERT_NE(heap, nullptr);
    char* block = static_cast<char*>(HeapAlloc(heap, 0, 16));
    ASSERT_NE(block, nullptr);
    memset(block, 0x42, 16);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, block, 17), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(HeapSize(heap, 0, block), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0x42);
    EXPECT_TRUE(HeapDestroy(heap));
}

// Two threads allocating, growing and freeing on one heap: without the
// heap's lock its block list breaks, and HeapDestroy then walks it.
TEST(HeapPosix, OneHeapTwoThreads) {
    HANDLE heap = HeapCreate(0, 4096, 0);
    ASSERT_NE(heap, nullptr);
    auto churn = [heap] {
        std::vector<void*> blocks;
        for (int i = 0; i < 5000; ++i) {
            blocks.push_back(HeapAlloc(heap, 0, static_cast<SIZE_T>(8 + i % 100)));
            if (i % 3 == 0) blocks.back() = HeapReAlloc(heap, 0, blocks.back(), 300);
            if (i % 2 == 1) {
                HeapFree(heap, 0, blocks[blocks.size() / 2]);
                blocks.erase(blocks.begin() + static_cast<long>(blocks.size() / 2));
            }
        }
    };
    std::thread other(churn);
    churn();
    other.join();
    EXPECT_TRUE(HeapDestroy(heap));
}

}  // namespace

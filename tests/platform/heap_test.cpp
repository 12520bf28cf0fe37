// Private heaps, called directly: sizes, zeroing, growing and shrinking,
// failure, and a heap that owns its blocks. Every row here is what the
// system's heaps do too: this file runs against our POSIX layer natively and
// under qemu-i386, and against the system's heaps under wine. Rows only our
// layer can answer are in heap_posix_test.cpp.

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

class Heaps : public testing::Test {
protected:
    HANDLE heap = nullptr;

    void SetUp() override {
        heap = HeapCreate(0, 4096, 0);
        ASSERT_NE(heap, nullptr);
    }

    void TearDown() override {
        if (heap != nullptr) {
            EXPECT_TRUE(HeapDestroy(heap));
        }
    }
};

bool all_bytes(const void* block, size_t from, size_t to, unsigned char value) {
    const unsigned char* p = static_cast<const unsigned char*>(block);
    for (size_t i = from; i < to; ++i) {
        if (p[i] != value) return false;
    }
    return true;
}

TEST_F(Heaps, BlocksOfEverySize) {
    const SIZE_T sizes[] = {0, 1, 7, 16, 4095, 4096, 1 << 20};
    for (SIZE_T size : sizes) {
        void* block = HeapAlloc(heap, 0, size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (2 * sizeof(void*)), 0u) << size;
        EXPECT_EQ(HeapSize(heap, 0, block), size);
        memset(block, 0x5a, size);
        EXPECT_TRUE(HeapFree(heap, 0, block)) << size;
    }
}

// HeapValidate tells a live block from one given back; the windowed
// edition's memory tests rely on it to see that an array was released.
TEST_F(Heaps, ValidateKnowsLiveBlocksOnly) {
    void* kept = HeapAlloc(heap, 0, 40);
    void* freed = HeapAlloc(heap, 0, 40);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(freed, nullptr);
    EXPECT_TRUE(HeapValidate(heap, 0, freed));
    EXPECT_TRUE(HeapFree(heap, 0, freed));
    EXPECT_TRUE(HeapValidate(heap, 0, kept));
    EXPECT_FALSE(HeapValidate(heap, 0, freed));
    EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
    EXPECT_TRUE(HeapFree(heap, 0, kept));
}

// A block just given back is the first one reused: without zeroing, its
// old bytes would show.
TEST_F(Heaps, ZeroMemoryFlagZeroes) {
    const SIZE_T sizes[] = {1, 64, 5000};
    for (SIZE_T size : sizes) {
        void* dirty = HeapAlloc(heap, 0, size);
        ASSERT_NE(dirty, nullptr);
        memset(dirty, 0xab, size);
        HeapFree(heap, 0, dirty);
        void* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, size);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(all_bytes(block, 0, size, 0)) << size;
        HeapFree(heap, 0, block);
    }
}

// Growing and shrinking keep the bytes both sizes share; with
// HEAP_ZERO_MEMORY the bytes added are zero.
TEST_F(Heaps, ReAllocKeepsContents) {
    struct ReAllocCase {
        SIZE_T from, to;
        DWORD flags;
    };
    const ReAllocCase cases[] = {
        {16, 4096, 0},
        {4096, 16, 0},
        {16, 4096, HEAP_ZERO_MEMORY},
        {1, 100000, HEAP_ZERO_MEMORY},
        {100, 0, 0},
        {0, 100, HEAP_ZERO_MEMORY},
        {64, 64, 0},
    };
    for (const ReAllocCase& c : cases) {
        void* block = HeapAlloc(heap, 0, c.from);
        ASSERT_NE(block, nullptr);
        memset(block, 0xc3, c.from);
        void* moved = HeapReAlloc(heap, c.flags, block, c.to);
        ASSERT_NE(moved, nullptr) << c.from << " to " << c.to;
        EXPECT_EQ(HeapSize(heap, 0, moved), c.to);
        SIZE_T kept = c.from < c.to ? c.from : c.to;
        EXPECT_TRUE(all_bytes(moved, 0, kept, 0xc3)) << c.from << " to " << c.to;
        if (c.flags & HEAP_ZERO_MEMORY) {
            EXPECT_TRUE(all_bytes(moved, kept, c.to, 0)) << c.from << " to " << c.to;
        }
        memset(moved, 0x11, c.to);
        EXPECT_TRUE(HeapFree(heap, 0, moved));
    }
}

// What a shrink gave up is not kept: growing again zeroes from the smaller
// size on.
TEST_F(Heaps, ZeroingAfterAShrinkStartsAtTheSmallerSize) {
    const DWORD shrink_flags[] = {0, HEAP_REALLOC_IN_PLACE_ONLY};
    for (DWORD flags : shrink_flags) {
        char* block = static_cast<char*>(HeapAlloc(heap, 0, 64));
        ASSERT_NE(block, nullptr);
        memset(block, 0xaa, 64);
        block = static_cast<char*>(HeapReAlloc(heap, flags, block, 8));
        ASSERT_NE(block, nullptr);
        block = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 64));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(all_bytes(block, 0, 8, 0xaa)) << flags;
        EXPECT_TRUE(all_bytes(block, 8, 64, 0)) << flags;
        HeapFree(heap, 0, block);
    }
}

TEST_F(Heaps, ShrinkInPlaceKeepsTheBlock) {
    void* block = HeapAlloc(heap, 0, 256);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, block, 32), block);
    EXPECT_EQ(HeapSize(heap, 0, block), 32u);
    HeapFree(heap, 0, block);
}

// Requests no heap can satisfy fail with null; the block a failed HeapReAlloc
// was given stays as it was.
TEST_F(Heaps, ImpossibleSizesFail) {
    const SIZE_T impossible[] = {static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1) - 4095,
                                 static_cast<SIZE_T>(-1) / 4 * 3};
    void* block = HeapAlloc(heap, 0, 32);
    ASSERT_NE(block, nullptr);
    memset(block, 0x77, 32);
    for (SIZE_T size : impossible) {
        EXPECT_EQ(HeapAlloc(heap, 0, size), nullptr) << size;
        EXPECT_EQ(HeapAlloc(heap, HEAP_ZERO_MEMORY, size), nullptr) << size;
        EXPECT_EQ(HeapReAlloc(heap, 0, block, size), nullptr) << size;
        EXPECT_EQ(HeapSize(heap, 0, block), 32u);
        EXPECT_TRUE(all_bytes(block, 0, 32, 0x77));
    }
    EXPECT_TRUE(HeapFree(heap, 0, block));
}

// HeapDestroy gives back every block still allocated (the sanitizer build's
// leak check fails the program otherwise); blocks of other heaps stay.
TEST(HeapOwnership, DestroyReleasesItsBlocksOnly) {
    HANDLE doomed = HeapCreate(0, 4096, 0);
    HANDLE kept = HeapCreate(0, 4096, 0);
    ASSERT_NE(doomed, nullptr);
    ASSERT_NE(kept, nullptr);
    std::vector<char*> survivors;
    for (int i = 0; i < 100; ++i) {
        HeapAlloc(doomed, 0, static_cast<SIZE_T>(16) + static_cast<SIZE_T>(i) * 40);
        char* block = static_cast<char*>(HeapAlloc(kept, 0, 24));
        ASSERT_NE(block, nullptr);
        memset(block, i, 24);
        survivors.push_back(block);
    }
    // Freed out of order, so that a block from the middle of the list goes.
    HeapFree(kept, 0, survivors[50]);
    survivors.erase(survivors.begin() + 50);
    EXPECT_TRUE(HeapDestroy(doomed));
    for (size_t i = 0; i < survivors.size(); ++i) {
        int value = static_cast<int>(i < 50 ? i : i + 1);
        EXPECT_TRUE(all_bytes(survivors[i], 0, 24, static_cast<unsigned char>(value))) << i;
    }
    EXPECT_TRUE(HeapDestroy(kept));
}

TEST(HeapOwnership, ProcessHeapServes) {
    HANDLE process = GetProcessHeap();
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(GetProcessHeap(), process);
    void* block = HeapAlloc(process, HEAP_ZERO_MEMORY, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(all_bytes(block, 0, 100, 0));
    block = HeapReAlloc(process, 0, block, 1000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapSize(process, 0, block), 1000u);
    EXPECT_TRUE(HeapFree(process, 0, block));
}

}  // namespace

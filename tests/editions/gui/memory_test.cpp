// The windowed edition's memory: ScratchText growth and its failure, and
// arrays with their header, strides and zeroed elements.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "editions/gui/memory.h"

namespace {

using gui::ArrayDescriptor;
using gui::ArrayHeader;
gui::ScratchText& scratch_text = gui::memory_state.scratch_text;
using gui::ScratchText;

class Memory : public ::testing::Test {
protected:
    void SetUp() override {
        gui::memory_state.program_heap = HeapCreate(0, 4096, 0);
        ASSERT_NE(gui::memory_state.program_heap, nullptr);
        gui::scratch_init();
        ASSERT_NE(scratch_text.base, nullptr);
    }
    void TearDown() override {
        HeapDestroy(gui::memory_state.scratch_heap);
        HeapDestroy(gui::memory_state.program_heap);
        gui::memory_state = gui::MemoryState{};
    }
    static SIZE_T scratch_block_size() { return HeapSize(gui::memory_state.scratch_heap, 0, scratch_text.base); }
};

TEST_F(Memory, ScratchStartsWithSixteenBytes) {
    EXPECT_EQ(scratch_text.position, 0);
    EXPECT_EQ(scratch_text.capacity, 16);
    EXPECT_EQ(scratch_block_size(), 16u);
}

TEST_F(Memory, ScratchGrowsWhenAReservationReachesTheSlack) {
    struct Case {
        int32_t size;
        int32_t capacity;  // afterwards
        SIZE_T block;
    };
    const Case cases[] = {
        {11, 16, 16},        // 0 + 11 < 16 - 4
        {12, 16396, 16401},  // reaches the slack: need + 16384, block 5 more
        {32, 16416, 16421},  // format_int64's reservation on a fresh block
        {4096, 20480, 20485},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        char* p = gui::scratch_reserve(c.size, 0);
        EXPECT_EQ(p, scratch_text.base) << c.size;
        EXPECT_EQ(scratch_text.position, c.size) << c.size;
        EXPECT_EQ(scratch_text.capacity, c.capacity) << c.size;
        EXPECT_EQ(scratch_block_size(), c.block) << c.size;
    }
}

TEST_F(Memory, ScratchReleaseReturnsThePosition) {
    gui::scratch_reserve(32, 0);
    EXPECT_EQ(gui::scratch_release(31), 1);
    EXPECT_EQ(scratch_text.position, 1);
}

TEST_F(Memory, EnlargingAReservationKeepsItsBytes) {
    // A reservation at offset a, then the same one enlarged from a: the test
    // uses the position, the result starts at a.
    const int32_t a = 100;
    gui::scratch_reserve(a, 0);
    char* p = gui::scratch_reserve(4096, a);
    ASSERT_EQ(scratch_text.position, a + 4096);
    const int32_t capacity_before = scratch_text.capacity;
    for (int32_t i = 0; i < 4096; ++i) p[i] = static_cast<char>(i * 7);

    const int32_t n = 10000;
    // (a + 4096) + (n + 4096) >= capacity - 4: grows to that sum + 16384.
    ASSERT_GE((a + 4096) + (n + 4096), capacity_before - 4);
    char* q = gui::scratch_reserve(n + 4096, a);
    EXPECT_EQ(q, scratch_text.base + a);
    EXPECT_EQ(scratch_text.position, a + n + 4096);
    EXPECT_EQ(scratch_text.capacity, (a + 4096) + (n + 4096) + 16384);
    for (int32_t i = 0; i < 4096; ++i) ASSERT_EQ(q[i], static_cast<char>(i * 7)) << i;

    // Enlarging within the block does not grow it.
    char* base = scratch_text.base;
    gui::scratch_reserve(n + 4096 + 8, a);
    EXPECT_EQ(scratch_text.base, base);
    EXPECT_EQ(scratch_text.position, a + n + 4096 + 8);
}

// When the block cannot grow it stays where it is, and the reservation ends
// before the slack of the old block: nothing may be written past it.
TEST_F(Memory, ScratchThatCannotGrowGrantsWhatItHolds) {
    struct Case {
        const char* what;
        int32_t position, size, at;
        int32_t granted;
    };
    const Case cases[] = {
        {"fresh block, 32 bytes", 0, 32, 0, 11},         {"reservation already fits below the slack", 4, 6, 4, 6},
        {"behind a text in use", 6, 32, 6, 5},           {"enlarging from below the position", 9, 40, 2, 9},
        {"nothing left before the slack", 11, 8, 11, 0},
    };
    for (const Case& c : cases) {
        // A 16-byte ScratchText inside a guarded test block, on a heap that is gone.
        std::vector<unsigned char> block(64, 0xAA);
        ScratchText saved = scratch_text;
        HANDLE saved_heap = gui::memory_state.scratch_heap;
        gui::memory_state.scratch_heap = nullptr;
        scratch_text = {reinterpret_cast<char*>(block.data()), c.position, 16};

        char* p = gui::scratch_reserve(c.size, c.at);
        EXPECT_EQ(p, reinterpret_cast<char*>(block.data()) + c.at) << c.what;
        EXPECT_EQ(scratch_text.base, reinterpret_cast<char*>(block.data())) << c.what;
        EXPECT_EQ(scratch_text.capacity, 16) << c.what;
        EXPECT_EQ(scratch_text.position - c.at, c.granted) << c.what;
        // The producer's text fills the grant, its zero byte follows.
        memset(p, 'x', static_cast<size_t>(scratch_text.position - c.at));
        p[scratch_text.position - c.at] = 0;
        for (size_t i = 16; i < block.size(); ++i) ASSERT_EQ(block[i], 0xAA) << c.what << " byte " << i;

        scratch_text = saved;
        gui::memory_state.scratch_heap = saved_heap;
    }
}

TEST_F(Memory, ScratchNeedBeyondThirtyTwoBitsIsAFailedGrowth) {
    char* base = scratch_text.base;
    char* p = gui::scratch_reserve(INT32_MAX - 100, 0);
    EXPECT_EQ(p, base);
    EXPECT_EQ(scratch_text.base, base);
    EXPECT_EQ(scratch_text.capacity, 16);
    EXPECT_EQ(scratch_text.position, 11);
}

TEST_F(Memory, GridHeaderStridesAndZeroedBlock) {
    ArrayDescriptor grid = {nullptr, {1024, 768}};
    void* elements = gui::grid_alloc(2, 4, 9, nullptr, &grid);
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(grid.slot, elements);
    EXPECT_EQ(grid.strides[0], 768);
    EXPECT_EQ(grid.strides[1], 1);

    const ArrayHeader* header = gui::array_header(elements);
    EXPECT_EQ(header->dimensions, 2);
    EXPECT_EQ(header->element_size, 4);
    EXPECT_EQ(header->structure_map, nullptr);
    EXPECT_EQ(header->owner_slot, &grid.slot);
    EXPECT_EQ(header->count, 786432);
    EXPECT_EQ(header->type_code, 9);
    // 24 header bytes on 32-bit targets (3,145,756 in all), two more pointer
    // bytes per pointer word on 64-bit ones.
    EXPECT_EQ(reinterpret_cast<const char*>(elements) - reinterpret_cast<const char*>(header),
              static_cast<ptrdiff_t>(sizeof(ArrayHeader)));
    EXPECT_EQ(HeapSize(gui::memory_state.program_heap, 0, header), sizeof(ArrayHeader) + size_t{786433} * 4);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(HeapSize(gui::memory_state.program_heap, 0, header), 3145756u);
    }

    const uint32_t* cells = static_cast<const uint32_t*>(elements);
    int32_t non_zero = 0;
    for (int32_t i = 0; i < 786433; ++i) non_zero += cells[i] != 0;
    EXPECT_EQ(non_zero, 0);
}

// The heap does not zero its blocks: a block that a dirty one was freed into
// shows whether the element area is cleared.
TEST_F(Memory, SingleDimensionOverADirtyBlock) {
    const int32_t n = 100;
    void* dirty = HeapAlloc(gui::memory_state.program_heap, 0, sizeof(ArrayHeader) + (static_cast<size_t>(n) + 1) * 8);
    memset(dirty, 0xFF, sizeof(ArrayHeader) + (static_cast<size_t>(n) + 1) * 8);
    HeapFree(gui::memory_state.program_heap, 0, dirty);

    ArrayDescriptor list = {nullptr, {n, 0}};
    void* elements = gui::grid_alloc(1, 8, 3, nullptr, &list);
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(list.strides[0], 1);
    const ArrayHeader* header = gui::array_header(elements);
    EXPECT_EQ(header->dimensions, 1);
    EXPECT_EQ(header->element_size, 8);
    EXPECT_EQ(header->count, n);
    EXPECT_EQ(header->type_code, 3);
    const unsigned char* bytes = static_cast<const unsigned char*>(elements);
    for (int32_t i = 0; i < (n + 1) * 8; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(Memory, ReplacingAnArrayReleasesTheOldOneFirst) {
    ArrayDescriptor list = {nullptr, {50, 0}};
    void* first = gui::grid_alloc(1, 4, 9, nullptr, &list);
    ASSERT_NE(first, nullptr);
    static_cast<uint32_t*>(first)[7] = 0xDEADBEEF;

    list.sizes[0] = 60;
    void* second = gui::grid_alloc(1, 4, 9, nullptr, &list);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list.slot, second);
    EXPECT_EQ(gui::array_header(second)->owner_slot, &list.slot);
    EXPECT_EQ(gui::array_header(second)->count, 60);
    EXPECT_EQ(static_cast<uint32_t*>(second)[7], 0u);

    // When the new block cannot be had, the old array is gone all the same:
    // the owner is left holding none rather than the old one.
    HANDLE heap = gui::memory_state.program_heap;
    gui::memory_state.program_heap = nullptr;
    list.sizes[0] = 50;
    EXPECT_EQ(gui::grid_alloc(1, 4, 9, nullptr, &list), nullptr);
    EXPECT_EQ(list.slot, nullptr);
    gui::memory_state.program_heap = heap;

    void* third = gui::grid_alloc(1, 4, 9, nullptr, &list);
    ASSERT_NE(third, nullptr);
    gui::array_release(third);
    EXPECT_EQ(list.slot, nullptr);
    gui::array_release(nullptr);  // nothing to release
}

// Refused sizes still cost the owner the array it held: its block goes back
// to the program heap and the slot is cleared before the sizes are looked
// at; the descriptor holds the strides of the refused sizes.
TEST_F(Memory, RefusedSizesReleaseTheArrayHeldBefore) {
    struct Case {
        const char* what;
        int32_t dimensions, size0, size1, element_size;
        int32_t stride0, stride1;  // the words afterwards
    };
    const Case cases[] = {
        {"count beyond 32 bits", 2, 65536, 65536, 4, 65536, 1},
        {"block beyond 32 bits", 1, 600000000, 77, 4, 1, 77},
        {"negative first size", 2, -4, 10, 4, 10, 1},
        {"negative last size", 2, 4, -10, 4, -10, 1},
        {"negative element size", 1, 8, 77, -4, 1, 77},
        {"no dimension: words untouched", 0, 8, 77, 4, 8, 77},
        {"more dimensions than words: untouched", 3, 8, 77, 4, 8, 77},
    };
    for (const Case& c : cases) {
        ArrayDescriptor d = {nullptr, {50, 3}};
        void* held = gui::grid_alloc(2, 4, 9, nullptr, &d);
        ASSERT_NE(held, nullptr) << c.what;
        ArrayHeader* block = gui::array_header(held);
        ASSERT_TRUE(HeapValidate(gui::memory_state.program_heap, 0, block)) << c.what;

        d.sizes[0] = c.size0;
        d.sizes[1] = c.size1;
        EXPECT_EQ(gui::grid_alloc(c.dimensions, c.element_size, 9, nullptr, &d), nullptr) << c.what;
        EXPECT_EQ(d.slot, nullptr) << c.what;
        EXPECT_FALSE(HeapValidate(gui::memory_state.program_heap, 0, block)) << c.what << ": old block kept";
        EXPECT_EQ(d.strides[0], c.stride0) << c.what;
        EXPECT_EQ(d.strides[1], c.stride1) << c.what;
    }
}

TEST_F(Memory, NoArrayWithoutABlock) {
    struct Case {
        const char* what;
        int32_t dimensions, size0, size1, element_size;
    };
    const Case cases[] = {
        {"count beyond 32 bits", 2, 65536, 65536, 4},
        {"block beyond 32 bits", 1, 600000000, 0, 4},
        {"negative size", 2, -4, 10, 4},
    };
    for (const Case& c : cases) {
        ArrayDescriptor d = {nullptr, {c.size0, c.size1}};
        EXPECT_EQ(gui::grid_alloc(c.dimensions, c.element_size, 9, nullptr, &d), nullptr) << c.what;
        EXPECT_EQ(d.slot, nullptr) << c.what;
    }
    // Without a program heap there is no block; the slot stays null.
    HANDLE heap = gui::memory_state.program_heap;
    gui::memory_state.program_heap = nullptr;
    ArrayDescriptor d = {nullptr, {4, 4}};
    EXPECT_EQ(gui::grid_alloc(2, 4, 9, nullptr, &d), nullptr);
    EXPECT_EQ(d.slot, nullptr);
    gui::memory_state.program_heap = heap;
}

}  // namespace

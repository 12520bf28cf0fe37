#pragma once

// Memory of the windowed edition: two private heaps, one growable block for
// temporary texts, and arrays that carry a header in front of their elements.
//
// Pointers are 32-bit in the Windows deliverable and 64-bit in the win64 and
// native builds: the records below keep a pointer-sized word wherever they
// hold an address, so their byte sizes differ between the two.

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

namespace gui {

// Every temporary text of a statement is built here, one behind the other.
// Bytes below position belong to texts still in use. A reservation always
// ends at least scratch_slack bytes before the block's end, so a producer can
// store a zero byte right after a text that fills its whole reservation.
struct ScratchText {
    char* base;        // moves when the block grows; null if it never existed
    int32_t position;  // first free byte, from base
    int32_t capacity;  // what the growth test compares with; the block is never smaller
};

// The memory services' process-wide state, zero at process start; a test
// starts afresh with one assignment of MemoryState{}.
struct MemoryState {
    HANDLE program_heap;       // created by the run sequence first and destroyed last; owns
                               // the grid and the console services' short-lived blocks
    HANDLE scratch_heap;       // created by scratch_init; holds only the ScratchText block
    ScratchText scratch_text;  // where every temporary text of a statement is built
};

extern MemoryState memory_state;

static_assert(offsetof(MemoryState, program_heap) == 0, "the program heap's handle lies at the record's address");

constexpr int32_t scratch_slack = 5;
constexpr int32_t scratch_start_capacity = 16;
constexpr int32_t scratch_growth = 16384;

void scratch_init();

// Reserves size bytes at offset at (at most the current position) and moves
// the position to their end. When the block cannot grow it stays as it is and
// the reservation shrinks to what the block holds before its slack: the grant
// is always memory_state.scratch_text.position - at afterwards, and producers write no
// more than that. Null when there is no block at all.
char* scratch_reserve(int32_t size, int32_t at);

// Gives back the last count bytes of the reservations; returns the new position.
int32_t scratch_release(int32_t count);

// An owner's variable for an array: the address of element 0 (null while it
// holds none), then one word per dimension, first dimension first. The owner
// stores the sizes there; grid_alloc replaces them by the strides, so the
// same words carry two names, one for each use. An owner of fewer
// dimensions leaves the later words unused.
constexpr int32_t array_max_dimensions = 2;

struct ArrayDescriptor {
    void* slot;
    union {
        int32_t sizes[array_max_dimensions];    // before grid_alloc: each dimension's size
        int32_t strides[array_max_dimensions];  // afterwards: each dimension's stride, in elements
    };
};

// Directly in front of element 0 of every array; the element area holds
// count + 1 elements, the last one beyond every index the strides produce.
struct ArrayHeader {
    int32_t dimensions;
    int32_t element_size;
    const void* structure_map;  // fields of record elements that need care; none here
    void** owner_slot;          // the owner's descriptor slot, cleared on release
    int32_t count;              // product of the dimension sizes
    int32_t type_code;          // the owner's, stored and never interpreted
};

static_assert(sizeof(void*) != 4 || sizeof(ArrayHeader) == 24, "the 32-bit header is six 32-bit words");

inline ArrayHeader* array_header(void* elements) { return reinterpret_cast<ArrayHeader*>(elements) - 1; }

// Creates the zero-filled array whose sizes the descriptor holds, replaces
// them with the strides and returns element 0. An array the descriptor held
// before is released first, whatever the new sizes. Null when the block
// cannot be had or the sizes are refused (negative, or a block the 32-bit
// header cannot describe): the slot is then null and the descriptor holds
// the strides all the same. A dimension count outside 1 to
// array_max_dimensions leaves the size words untouched.
void* grid_alloc(int32_t dimensions, int32_t element_size, int32_t type_code, const void* map,
                 ArrayDescriptor* descriptor);

// A one-dimensional array of count zeroed elements (plus one) owned by slot.
void* array_create(int32_t element_size, int32_t count, int32_t type_code, const void* map, void** slot);

// Clears the owner's slot and frees the block; nothing for null.
void array_release(void* elements);

}  // namespace gui

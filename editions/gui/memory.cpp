// The windowed edition's memory services: the two heaps' handles,
// ScratchText with its reserve-and-release protocol, and arrays with a header
// in front of their zeroed elements (grid_alloc, array_create,
// array_release).
//
// Contract: every block comes from HeapAlloc with flags 0 and goes back with
// HeapFree; a reservation never ends closer than scratch_slack bytes to the
// block's end, and when ScratchText cannot grow the grant shrinks instead.
// An array's element area holds count + 1 zeroed elements; sizes whose block
// the 32-bit header cannot describe get no array. Everything runs on the run
// sequence's one thread; nothing here is locked.

#include "editions/gui/memory.h"

#include <string.h>

namespace gui {

MemoryState memory_state;

void scratch_init() {
    HANDLE& heap = memory_state.scratch_heap;
    ScratchText& scratch = memory_state.scratch_text;
    heap = HeapCreate(0, 4096, 0);
    scratch.position = 0;
    scratch.capacity = scratch_start_capacity;
    // A null heap handle faults in HeapAlloc on Windows: without a heap there
    // is no block, and a block of capacity 0 grants nothing.
    scratch.base = heap ? static_cast<char*>(HeapAlloc(heap, 0, scratch_start_capacity)) : nullptr;
    if (scratch.base == nullptr) scratch.capacity = 0;
}

char* scratch_reserve(int32_t size, int32_t at) {
    ScratchText& scratch = memory_state.scratch_text;
    // 64-bit sums: a need beyond the signed 32-bit range is a growth that fails.
    if (int64_t{scratch.position} + size >= int64_t{scratch.capacity} - (scratch_slack - 1)) {
        const int64_t capacity = int64_t{scratch.position} + size + scratch_growth;
        char* grown = nullptr;
        if (memory_state.scratch_heap != nullptr && scratch.base != nullptr && capacity + scratch_slack <= INT32_MAX) {
            grown = static_cast<char*>(
                HeapReAlloc(memory_state.scratch_heap, 0, scratch.base, static_cast<SIZE_T>(capacity + scratch_slack)));
        }
        if (grown != nullptr) {
            scratch.base = grown;
            scratch.capacity = static_cast<int32_t>(capacity);
        } else {
            // Keep the old block; the reservation gets what it holds, slack kept.
            const int32_t fits = scratch.capacity - scratch_slack - at;
            if (size > fits) size = fits > 0 ? fits : 0;
        }
    }
    if (scratch.base == nullptr) return nullptr;
    scratch.position = at + size;
    return scratch.base + at;
}

int32_t scratch_release(int32_t count) {
    memory_state.scratch_text.position -= count;
    return memory_state.scratch_text.position;
}

void* grid_alloc(int32_t dimensions, int32_t element_size, int32_t type_code, const void* map,
                 ArrayDescriptor* descriptor) {
    // The descriptor has words for at most array_max_dimensions sizes; a call
    // naming more (or none) gets no array, and the words stay as they are.
    const bool described = dimensions >= 1 && dimensions <= array_max_dimensions;
    int64_t count = 1;
    bool representable = described && element_size >= 0;
    for (int32_t i = 0; described && i < dimensions; ++i) {
        if (descriptor->sizes[i] < 0) representable = false;
        if (representable) count *= descriptor->sizes[i];
        if (count > INT32_MAX) representable = false;
        // The sizes after i are still sizes: replacement runs first to last.
        int32_t stride = 1;
        for (int32_t j = i + 1; j < dimensions; ++j) stride *= descriptor->sizes[j];
        descriptor->strides[i] = stride;
    }
    // The owner loses the array it held, whatever becomes of the new one.
    array_release(descriptor->slot);
    // Sizes whose block the 32-bit header cannot describe get no array.
    if (!representable || 24 + (count + 1) * element_size > INT32_MAX) return nullptr;

    void* elements = array_create(element_size, static_cast<int32_t>(count), type_code, map, &descriptor->slot);
    if (elements == nullptr) return nullptr;
    array_header(elements)->dimensions = dimensions;
    return elements;
}

void* array_create(int32_t element_size, int32_t count, int32_t type_code, const void* map, void** slot) {
    array_release(*slot);
    if (memory_state.program_heap == nullptr) return nullptr;
    const SIZE_T area = static_cast<SIZE_T>(count + 1) * static_cast<SIZE_T>(element_size);
    ArrayHeader* header = static_cast<ArrayHeader*>(
        HeapAlloc(memory_state.program_heap, 0, sizeof(ArrayHeader) + area));
    if (header == nullptr) return nullptr;
    header->dimensions = 1;
    header->element_size = element_size;
    header->structure_map = map;
    header->owner_slot = slot;
    header->count = count;
    header->type_code = type_code;
    memset(header + 1, 0, area);
    *slot = header + 1;
    return header + 1;
}

void array_release(void* elements) {
    if (elements == nullptr) return;
    ArrayHeader* header = array_header(elements);
    *header->owner_slot = nullptr;
    // Without the program heap the block cannot be given back; it stays
    // until the process ends.
    if (memory_state.program_heap != nullptr) HeapFree(memory_state.program_heap, 0, header);
}

}  // namespace gui

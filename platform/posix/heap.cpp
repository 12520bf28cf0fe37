// Private heaps and critical sections on POSIX. A heap owns its blocks: each
// block sits on the heap's list, and HeapDestroy frees every block at once.

#include "platform/posix/handle_object.h"

#include <string.h>

namespace {

// In front of every block; 16 bytes on 32-bit and 32 on 64-bit targets keep
// the caller's memory aligned as malloc's own.
struct alignas(16) BlockHeader {
    // Null in the heap's first block, which is how unlink_block knows to move the heap's first
    // pointer.
    BlockHeader* prev;
    BlockHeader* next;
    // The caller's byte count, without the header.
    SIZE_T size;
};

struct Heap {
    // Guards first and the prev and next links of the blocks on the list.
    pthread_mutex_t lock;
    BlockHeader* first;
};

// Undoes the header + 1 that HeapAlloc and HeapReAlloc return, so it holds only for pointers they
// gave out.
BlockHeader* header_of(LPCVOID block) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(BlockHeader));
}

// Adds at the front, so the cost does not grow with the heap. The caller holds the heap's lock, as
// for unlink_block.
void link_block(Heap* heap, BlockHeader* header) {
    header->prev = nullptr;
    header->next = heap->first;
    if (heap->first) heap->first->prev = header;
    heap->first = header;
}

// The block's own links are left as they were; it must be freed or linked again before anything
// follows them.
void unlink_block(Heap* heap, BlockHeader* header) {
    if (header->prev) {
        header->prev->next = header->next;
    } else {
        heap->first = header->next;
    }
    if (header->next) header->next->prev = header->prev;
}

// Subtracts from the maximum instead of adding to bytes, since the sum could wrap. With a 16-byte
// header and 32-bit sizes, 0xFFFFFFF0 + 16 would be 0 and allocate next to nothing.
bool size_fits(SIZE_T bytes) { return bytes <= static_cast<SIZE_T>(-1) - sizeof(BlockHeader); }

// Statically initialised and not from malloc, which is why HeapDestroy must refuse it.
Heap process_heap = {PTHREAD_MUTEX_INITIALIZER, nullptr};

}  // namespace

// The options and both sizes are ignored: a heap starts empty and each block comes from malloc or
// calloc.
HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T) {
    Heap* heap = static_cast<Heap*>(malloc(sizeof(Heap)));
    if (heap == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pthread_mutex_init(&heap->lock, nullptr);
    heap->first = nullptr;
    return heap;
}

HANDLE GetProcessHeap(void) { return &process_heap; }

BOOL HeapDestroy(HANDLE handle) {
    Heap* heap = static_cast<Heap*>(handle);
    if (heap == nullptr || heap == &process_heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The lock is not taken, so no other thread may still be using the heap. Every pointer into it
    // is dead afterwards.
    BlockHeader* block = heap->first;
    while (block) {
        // Read before the free, which takes the link away with the block.
        BlockHeader* next = block->next;
        free(block);
        block = next;
    }
    pthread_mutex_destroy(&heap->lock);
    free(heap);
    return TRUE;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
    Heap* heap = static_cast<Heap*>(handle);
    if (heap == nullptr || !size_fits(bytes)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    BlockHeader* header = static_cast<BlockHeader*>((flags & HEAP_ZERO_MEMORY) ? calloc(1, sizeof(BlockHeader) + bytes)
                                                                               : malloc(sizeof(BlockHeader) + bytes));
    if (header == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // No lock is needed yet: the block is unknown to other threads until it is linked.
    header->size = bytes;
    pthread_mutex_lock(&heap->lock);
    link_block(heap, header);
    pthread_mutex_unlock(&heap->lock);
    return header + 1;
}

// Unlike realloc, a null block is a failure here, not a new allocation.
LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID block, SIZE_T bytes) {
    Heap* heap = static_cast<Heap*>(handle);
    if (heap == nullptr || block == nullptr || !size_fits(bytes)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    BlockHeader* header = header_of(block);
    SIZE_T old_size = header->size;
    // In place, a block can only shrink, and only its recorded size changes. Growing again later
    // is measured against that smaller size.
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
        if (bytes > old_size) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        header->size = bytes;
        return block;
    }
    pthread_mutex_lock(&heap->lock);
    // Unlinked before realloc, which may move the block and leave its neighbours pointing at freed
    // memory. The lock is held until the block is linked again, so no other thread finds the list
    // without it.
    unlink_block(heap, header);
    BlockHeader* moved = static_cast<BlockHeader*>(realloc(header, sizeof(BlockHeader) + bytes));
    if (moved == nullptr) {
        // The old block stays valid and stays on the heap.
        link_block(heap, header);
        pthread_mutex_unlock(&heap->lock);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    moved->size = bytes;
    link_block(heap, moved);
    pthread_mutex_unlock(&heap->lock);
    // Only the added bytes are cleared: growing from 24 to 40 zeroes offsets 24 to 39. old_size
    // had to be saved earlier, as the header now holds the new size.
    if ((flags & HEAP_ZERO_MEMORY) && bytes > old_size) {
        memset(reinterpret_cast<char*>(moved + 1) + old_size, 0, bytes - old_size);
    }
    return moved + 1;
}

BOOL HeapFree(HANDLE handle, DWORD, LPVOID block) {
    Heap* heap = static_cast<Heap*>(handle);
    // Freeing null succeeds whatever the heap handle is, so this test comes before the handle's.
    if (block == nullptr) return TRUE;
    if (heap == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BlockHeader* header = header_of(block);
    pthread_mutex_lock(&heap->lock);
    unlink_block(heap, header);
    pthread_mutex_unlock(&heap->lock);
    // Once unlinked, the block can't be reached through the heap, so the free needs no lock.
    free(header);
    return TRUE;
}

SIZE_T HeapSize(HANDLE, DWORD, LPCVOID block) {
    // The maximum SIZE_T is the failure value, since 0 is a valid block size.
    if (block == nullptr) return static_cast<SIZE_T>(-1);
    return header_of(block)->size;
}

// Whether block is one of the heap's live blocks; with a null block, whether
// the heap's list holds together. Freed blocks are only compared, never read.
BOOL HeapValidate(HANDLE handle, DWORD, LPCVOID block) {
    Heap* heap = static_cast<Heap*>(handle);
    if (heap == nullptr) return FALSE;
    pthread_mutex_lock(&heap->lock);
    // A null block starts out valid and only a broken link can change that; any other block starts
    // invalid until the walk meets it.
    bool valid = block == nullptr;
    const BlockHeader* wanted = block ? header_of(block) : nullptr;
    const BlockHeader* previous = nullptr;
    for (const BlockHeader* b = heap->first; b != nullptr; previous = b, b = b->next) {
        // Each block must point back to the one just visited, null for the first. A mismatch fails
        // the call even if the wanted block was already found, and ends the walk before a doubtful
        // link is followed.
        if (b->prev != previous) {
            valid = false;
            break;
        }
        if (b == wanted) valid = true;
    }
    pthread_mutex_unlock(&heap->lock);
    return valid ? TRUE : FALSE;
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    // Windows critical sections may be entered again by their owner.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(&section->mutex); }

void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(&section->mutex); }

void DeleteCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_destroy(&section->mutex); }

// The standard handle table: a descriptor that is not open is a missing
// handle, as on Windows; one that is a terminal stays unresolved until it is
// first asked for, so a program that never asks leaves the terminal alone.

#include "platform/posix/std_handles.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

struct StdHandles {
    HandleObject files[3];  // the standard descriptors as file handles
    HANDLE handles[3];      // what GetStdHandle gives, by slot
    bool unresolved[3];     // a terminal descriptor not yet made a console
    bool ready;             // the table has been filled from the descriptors
};

StdHandles table = {{{HandleKind::file, 0}, {HandleKind::file, 1}, {HandleKind::file, 2}}, {}, {}, false};

void fill_table() {
    if (table.ready) return;
    table.ready = true;
    for (int i = 0; i < 3; ++i) {
        table.handles[i] = fcntl(i, F_GETFD) == -1 ? nullptr : &table.files[i];
        table.unresolved[i] = table.handles[i] != nullptr && isatty(i);
    }
}

}  // namespace

int std_slot(DWORD which) {
    if (which == STD_INPUT_HANDLE) return 0;
    if (which == STD_OUTPUT_HANDLE) return 1;
    if (which == STD_ERROR_HANDLE) return 2;
    return -1;
}

HANDLE std_handle_peek(int slot) {
    fill_table();
    return table.unresolved[slot] ? nullptr : table.handles[slot];
}

bool std_handle_take_unresolved(int slot) {
    fill_table();
    bool unresolved = table.unresolved[slot];
    table.unresolved[slot] = false;
    return unresolved;
}

void std_handle_set(int slot, HANDLE handle) {
    fill_table();
    table.handles[slot] = handle;
    table.unresolved[slot] = false;
}

bool is_std_file_object(const HandleObject* object) { return object >= &table.files[0] && object <= &table.files[2]; }

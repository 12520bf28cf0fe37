#pragma once

// The console run-time's process-wide state as one record. Internal: only
// console_runtime.cpp and its test support (runtime_test_support.cpp)
// include this; the editions go through console_runtime.h.
// A fresh record is the state at process start.

#include <stdint.h>

#include <atomic>

#include "console_runtime/runtime_internal.h"

namespace console_runtime_internal {

// key_hit: atomic, since control_event_handler sets it on a thread of its
// own; copied by value, so that the whole record can be assigned.
struct KeyHitFlag {
    std::atomic<bool> flag{false};

    KeyHitFlag() = default;
    KeyHitFlag(const KeyHitFlag& other) : flag(other.flag.load()) {}
    KeyHitFlag& operator=(const KeyHitFlag& other) {
        flag.store(other.flag.load());
        return *this;
    }
};

struct RuntimeState {
    // The standard handles, fetched once by acquire_std_handles; never closed.
    HANDLE input_handle = nullptr;
    HANDLE output_handle = nullptr;
    // acquire_std_handles has run.
    bool handles_fetched = false;

    // The cells screen_write may use; all zero when the output is not a console.
    TextRegion text_region = {0, 0, 0, 0};
    // text_region has been read once (at the first print).
    bool region_filled = false;
    // Rows of the visible window at the first console-path write; 0 until then.
    int32_t text_window_height = 0;
    // A line advance deferred after the last cell of the bottom row was filled.
    bool pending_newline = false;

    // A key, or a close, logoff or shutdown event, has ended the wait;
    // shared with control_event_handler.
    KeyHitFlag key_hit;
    // Decimal value typed on the keypad while Alt alone is held. Unsigned, so
    // that a long run of digits wraps instead of overflowing; only whether it
    // is 0 matters.
    uint32_t alt_code = 0;
    // The first poll has registered the control handler and its at-exit step.
    bool handler_registered = false;
};

extern RuntimeState runtime;

}  // namespace console_runtime_internal

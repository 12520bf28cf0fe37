#pragma once

// The signals that end a tool on POSIX systems (Ctrl+C, SIGTERM, SIGHUP),
// blocked together wherever an ending must wait: while a temporary is
// named or a file is rewritten in place, while a child is started.

#include <signal.h>

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int ending_signal_count = 3;

// Blocks the ending signals; returns the mask before, to be put back.
sigset_t block_ending_signals();

// Whether an ending signal is pending that the mask before would deliver.
bool ending_signal_pending(const sigset_t& before);

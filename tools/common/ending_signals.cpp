// The ending signals; see tools/common/ending_signals.h.

#include "tools/common/ending_signals.h"

sigset_t block_ending_signals() {
    sigset_t set, old;
    sigemptyset(&set);
    for (int s : ending_signals) sigaddset(&set, s);
    // SIG_BLOCK only adds to the mask, so after a nested call, putting old back leaves the signals
    // blocked.
    sigprocmask(SIG_BLOCK, &set, &old);
    return old;
}

bool ending_signal_pending(const sigset_t& before) {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int s : ending_signals) {
        // A signal that before already blocks would stay pending once restored, so it does not
        // count.
        if (sigismember(&pending, s) == 1 && sigismember(&before, s) == 0) return true;
    }
    return false;
}

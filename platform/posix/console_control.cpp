// Console control handlers.

#include "platform/posix/console.h"

#include <pthread.h>

#include <vector>

namespace {

pthread_mutex_t handlers_lock = PTHREAD_MUTEX_INITIALIZER;
std::vector<PHANDLER_ROUTINE> handlers;
bool ignore_ctrl_c = false;

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    pthread_mutex_lock(&handlers_lock);
    BOOL ok = TRUE;
    if (handler == nullptr) {
        ignore_ctrl_c = add != FALSE;
    } else if (add) {
        handlers.push_back(handler);
    } else {
        ok = FALSE;
        for (size_t i = handlers.size(); i-- > 0;) {
            if (handlers[i] == handler) {
                handlers.erase(handlers.begin() + static_cast<long>(i));
                ok = TRUE;
                break;
            }
        }
    }
    pthread_mutex_unlock(&handlers_lock);
    if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
    return ok;
}

void control_events_start() {}
void terminal_restore() {}

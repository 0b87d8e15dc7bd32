#include "cli/stop_signal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace tranchette::cli {

namespace {

std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch a lock-free atomic");

#ifdef _WIN32
// Runs on a thread the system starts for the event. Returning TRUE keeps the default handler,
// which would end the process at once, from running.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        stop_flag.store(true);
        return TRUE;
    }
    return FALSE;
}
#else
extern "C" void on_stop_signal(int) {
    stop_flag.store(true);
}
#endif

} // namespace

const std::atomic<bool>& stop_requested() {
    return stop_flag;
}

bool install_stop_handlers() {
#ifdef _WIN32
    return SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
#else
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes start again rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    bool installed = true;
    for (const int signal : {SIGINT, SIGTERM}) {
        installed = sigaction(signal, &action, nullptr) == 0 && installed;
    }
    return installed;
#endif
}

} // namespace tranchette::cli

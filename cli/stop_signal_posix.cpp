#include "cli/stop_signal.h"

#include "cli/stop_flag.h"

#include <csignal>

namespace tranchette::cli {

namespace {

extern "C" void on_stop_signal(int) {
    stop_flag.store(true);
}

} // namespace

bool install_stop_handlers() {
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
}

} // namespace tranchette::cli

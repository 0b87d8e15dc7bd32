#include "cli/stop_signal.h"

#include "cli/stop_flag.h"

#include <csignal>

namespace tranchette::cli {

namespace {

extern "C" void on_stop_signal(int) {
    note_stop_request();
}

} // namespace

bool install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the main thread's wait, and a wait for a stream's bytes, end early and look
    // at the stop flag at once.
    action.sa_flags = 0;
    bool installed = true;
    for (const int signal : {SIGINT, SIGTERM}) {
        installed = sigaction(signal, &action, nullptr) == 0 && installed;
    }
    return installed;
}

} // namespace tranchette::cli

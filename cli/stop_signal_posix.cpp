#include "cli/stop_signal.h"

#include "cli/stop_flag.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace tranchette::cli {

namespace {

extern "C" void on_stop_signal(int) {
    note_stop_request();
}

// Set once both handlers are in place: only then may the program send itself a stop signal.
bool handlers_installed = false;

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

bool install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read the job is blocked in (a pipe, a FIFO) ends with EINTR, and the job
    // then looks at its stop flag instead of waiting for the writer's next bytes.
    action.sa_flags = 0;
    bool installed = true;
    for (const int signal : {SIGINT, SIGTERM}) {
        installed = sigaction(signal, &action, nullptr) == 0 && installed;
    }
    handlers_installed = installed;
    return installed;
}

void leave_stop_signals_to_job_thread() {
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void wake_job_thread() {
    if (handlers_installed) {
        kill(getpid(), SIGINT);
    }
}

} // namespace tranchette::cli

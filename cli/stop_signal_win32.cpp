#include "cli/stop_signal.h"

#include "cli/stop_flag.h"

#include <windows.h>

namespace tranchette::cli {

namespace {

// Runs on a thread the system starts for the event. Returning TRUE keeps the default handler,
// which would end the process at once, from running.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        note_stop_request();
        return TRUE;
    }
    return FALSE;
}

} // namespace

bool install_stop_handlers() {
    return SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

// The console's handler runs on a thread of its own and reaches the job through its flag alone.
void leave_stop_signals_to_job_thread() {}

void wake_job_thread() {}

} // namespace tranchette::cli

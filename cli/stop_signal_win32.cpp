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

} // namespace tranchette::cli

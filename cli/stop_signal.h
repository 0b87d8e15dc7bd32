// Ctrl-C and its relatives, turned into a request to stop the job.
#pragma once

#include <atomic>

namespace tranchette::cli {

/// Set once the user asks the program to stop: SIGINT (Ctrl-C) or SIGTERM, on Windows Ctrl-C or
/// Ctrl-Break. The job reads it between segment files. Never cleared.
const std::atomic<bool>& stop_requested();

/// Installs the handlers that set stop_requested(). The handlers do nothing else (setting a
/// lock-free atomic is all a signal handler may safely do); the program decides what stopping
/// means. Returns false when a handler cannot be installed, in which case that signal keeps its
/// default effect of ending the program at once.
bool install_stop_handlers();

} // namespace tranchette::cli

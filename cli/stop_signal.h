// Ctrl-C and its relatives, turned into a request to stop the job.
#pragma once

#include "front/job_runner.h"

#include <atomic>

namespace tranchette::cli {

/// Set once the user asks the program to stop: SIGINT (Ctrl-C) or SIGTERM, on Windows Ctrl-C or
/// Ctrl-Break. The job reads it between segment files. Never cleared.
const std::atomic<bool>& stop_requested();

/// Installs the handlers that set stop_requested(), and ask the job of stop_job_on_signal to
/// stop. The handlers do nothing else (setting a lock-free atomic is all a signal handler may
/// safely do); the program decides what stopping means. Returns false when a handler cannot be
/// installed, in which case that signal keeps its default effect of ending the program at once.
bool install_stop_handlers();

/// Makes the stop handlers ask `runner`'s job to stop (JobRunner::request_stop, which sets a
/// lock-free atomic) as they set stop_requested(), so that the job sees the stop as soon as the
/// signal is handled: a job that reads the end of a pipe whose writer the same Ctrl-C ended
/// stops rather than take what it read for the whole input. nullptr before `runner` goes away.
void stop_job_on_signal(front::JobRunner* runner);

} // namespace tranchette::cli

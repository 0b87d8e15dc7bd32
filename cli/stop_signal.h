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
/// signal is handled, on whichever thread: a job whose read of a pipe the signal ends, or that
/// reads the pipe's end next, stops rather than take what it read for the whole input. nullptr
/// before `runner` goes away.
void stop_job_on_signal(front::JobRunner* runner);

/// Leaves the stop signals to the program's other threads, so that one reaches the job's thread
/// and ends a read it is blocked in (a pipe, a FIFO) with EINTR, after which the job looks at
/// its stop flag: blocks SIGINT and SIGTERM on the calling thread, the main thread, once the
/// job's thread has started with them open. Failure leaves them as they were. Does nothing on
/// Windows, whose Ctrl-C handler runs on a thread of its own.
void leave_stop_signals_to_job_thread();

/// Sends the program SIGINT, which after leave_stop_signals_to_job_thread reaches the job's
/// thread: a read it is blocked in ends, and the job sees the stop asked of it since. Only once
/// install_stop_handlers has put both handlers in place (the signal then only sets
/// stop_requested()); otherwise, and on Windows, does nothing.
void wake_job_thread();

} // namespace tranchette::cli

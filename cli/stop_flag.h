// The flag behind stop_requested(), shared by stop_signal.cpp and the platform's handlers.
#pragma once

#include <atomic>

namespace tranchette::cli {

/// Set by the stop handlers of stop_signal_posix.cpp or stop_signal_win32.cpp (note_stop_request)
/// and by nothing else; read through stop_requested(). Lock-free, so a signal handler may set it.
extern std::atomic<bool> stop_flag;

/// What the platform's handlers do: sets stop_flag and asks the job of stop_job_on_signal to
/// stop. Touches lock-free atomics only, so a signal handler may call it.
void note_stop_request();

} // namespace tranchette::cli

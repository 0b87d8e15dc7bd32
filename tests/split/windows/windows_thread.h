// A thread with an explicit stack size, made the way Windows makes the threads of a program.
#pragma once

#include <cstddef>
#include <functional>

namespace tranchette::tests {

/// The stack a Windows thread gets when the program does not ask for another size (the
/// default of MSVC-linked executables, and so of the window's background thread).
inline constexpr std::size_t windows_default_stack = std::size_t{1} << 20;

/// What became of a thread started by run_on_thread_with_stack.
struct ThreadRun {
    /// The size of the thread's stack as the thread itself saw it.
    std::size_t stack_size = 0;
    /// False when the thread ended without `work` returning. Windows ends the whole process on
    /// a stack overflow, but Wine ends only the thread, so this is how an overflow shows there.
    bool work_returned = false;
};

/// Runs `work` on a new thread whose stack reserve is exactly `stack_bytes`, created with
/// _beginthreadex, and waits for it. Throws std::runtime_error when the thread cannot be
/// created.
ThreadRun run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

} // namespace tranchette::tests

#include "tests/split/windows/windows_thread.h"

#include <windows.h>

#include <process.h>

#include <stdexcept>

namespace tranchette::tests {

namespace {

struct ThreadWork {
    const std::function<void()>* work;
    ThreadRun run;
};

unsigned __stdcall thread_main(void* argument) {
    auto* job = static_cast<ThreadWork*>(argument);
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    job->run.stack_size = static_cast<std::size_t>(high - low);
    (*job->work)();
    job->run.work_returned = true;
    return 0;
}

} // namespace

ThreadRun run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    ThreadWork job{&work, {}};
    // STACK_SIZE_PARAM_IS_A_RESERVATION makes the size the whole reserve rather than the first
    // commit; without it the thread would reserve at least the executable's default.
    const auto handle = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, &job,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (handle == nullptr) {
        throw std::runtime_error("cannot create a thread");
    }
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    return job.run;
}

} // namespace tranchette::tests

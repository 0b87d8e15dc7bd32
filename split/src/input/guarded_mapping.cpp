#include "input/guarded_mapping.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tranchette {

namespace {

// A few jobs at most run at once; the handler reads the slots without locks, so they are plain
// atomics, and a slot is published by setting `end` last.
struct Slot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
    std::atomic<bool> taken{false};
};
constexpr int slot_count = 16;
Slot slots[slot_count];

struct sigaction previous_action;
// Read once when the handler is installed: sysconf is not async-signal-safe.
std::uintptr_t page_size = 4096;

void on_bus_error(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin <= address && address < end) {
            // The file shrank under the mapping: map zeros from the faulting page to the end,
            // so the reader goes on, and let the job see the cut and fail cleanly.
            const std::uintptr_t page = page_size;
            const std::uintptr_t from = address & ~(page - 1);
            const std::uintptr_t to = (end + page - 1) & ~(page - 1);
            void* zeros = mmap(reinterpret_cast<void*>(from), to - from, PROT_READ,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            slot.cut.store(true, std::memory_order_release);
            if (zeros != MAP_FAILED) {
                return; // the faulting read is retried and now sees zeros
            }
            break;
        }
    }
    // Not ours (or not mendable): hand the fault to whoever handled it before.
    sigaction(SIGBUS, &previous_action, nullptr);
    if ((previous_action.sa_flags & SA_SIGINFO) != 0 && previous_action.sa_sigaction != nullptr) {
        previous_action.sa_sigaction(signal, info, context);
    } else if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
        previous_action.sa_handler(signal);
    }
    // With the default action restored, returning retries the access and it ends the process.
}

void install_handler() {
    page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_action);
}

} // namespace

int guard_mapping(const char* begin, std::size_t size) {
    static std::once_flag installed;
    std::call_once(installed, install_handler);
    for (int i = 0; i < slot_count; ++i) {
        bool expected = false;
        if (slots[i].taken.compare_exchange_strong(expected, true)) {
            slots[i].cut.store(false);
            slots[i].begin.store(reinterpret_cast<std::uintptr_t>(begin),
                                 std::memory_order_release);
            slots[i].end.store(reinterpret_cast<std::uintptr_t>(begin) + size,
                               std::memory_order_release);
            return i;
        }
    }
    return -1;
}

bool mapping_was_cut(int slot) {
    return slot >= 0 && slots[slot].cut.load(std::memory_order_acquire);
}

void unguard_mapping(int slot) {
    if (slot < 0) {
        return;
    }
    slots[slot].end.store(0, std::memory_order_release);
    slots[slot].begin.store(0, std::memory_order_release);
    slots[slot].taken.store(false, std::memory_order_release);
}

} // namespace tranchette

#include "cli/stop_signal.h"

#include "cli/stop_flag.h"

namespace tranchette::cli {

std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch a lock-free atomic");

const std::atomic<bool>& stop_requested() {
    return stop_flag;
}

} // namespace tranchette::cli

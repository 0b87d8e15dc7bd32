#include "input/passed_text.h"

#include <algorithm>

namespace tranchette {

JobResult PassedWindows::pass(std::size_t offset) {
    next_ = std::min(text_size_, offset + passed_text_step);
    if (!passed_) {
        return std::nullopt;
    }
    // What lies more than a window behind goes once a whole window of it has gathered (each
    // release is a system call); every call, also one with nothing to release, is where a stop
    // request is noticed.
    std::size_t behind = released_;
    if (offset >= released_ + 2 * passed_text_window) {
        behind = offset - passed_text_window;
    }
    JobResult stop = passed_(released_, behind);
    released_ = behind;
    return stop;
}

} // namespace tranchette

/*
 * Words the calling thread's errno through std::generic_category, so last_system_error must run
 * before another call overwrites errno.
 */
#include "job_error.h"

#include "split_job.h"

#include <cerrno>
#include <system_error>

namespace tranchette {

std::string system_error_text(unsigned long code) {
    return std::generic_category().message(static_cast<int>(code));
}

std::string last_system_error() {
    return system_error_text(static_cast<unsigned long>(errno));
}

} // namespace tranchette

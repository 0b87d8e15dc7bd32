#include "job_error.h"

#include <cerrno>
#include <system_error>

namespace tranchette {

std::string last_system_error() {
    return std::generic_category().message(errno);
}

} // namespace tranchette

#include "cli/console.h"

#include <csignal>
#include <unistd.h>

namespace tranchette::cli {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void use_utf8_console() {}

void keep_going_when_streams_close() {
    // The job's files matter more than its messages: a reader that went away must not cost
    // the files still to come, nor leave temporaries behind.
    std::signal(SIGPIPE, SIG_IGN);
}

bool is_terminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

} // namespace tranchette::cli

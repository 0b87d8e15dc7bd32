#include "input/input_file.h"

namespace tranchette {

JobError input_failure(const char* verb, const std::filesystem::path& path,
                       const std::string& reason) {
    return JobError{std::string(verb) + " '" + path_text(path) + "': " + reason};
}

InputFile::~InputFile() {
    close();
}

} // namespace tranchette

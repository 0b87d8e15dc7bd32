/*
 * Builds the messages that name an input and decides, from a regular file's first bytes, whether
 * it is mapped at once or left to be read as a stream.
 */
#include "input/input_file.h"

#include "input/decompress.h"

namespace tranchette {

JobError input_failure(const char* verb, const std::filesystem::path& path,
                       const std::string& reason) {
    return JobError{std::string(verb) + " '" + path_text(path) + "': " + reason};
}

std::string quoted_path(const std::filesystem::path& path) {
    // Built by appending: GCC 12 warns wrongly (-Wrestrict) about "'" + std::string.
    std::string text = "'";
    text += path_text(path);
    text += "'";
    return text;
}

JobError InputFile::failure(const char* verb, const std::string& reason) const {
    return JobError{std::string(verb) + " " + shown_name_ + ": " + reason};
}

JobResult InputFile::stream_or_map(std::string_view first_bytes) {
    if (compression_of(first_bytes) == Compression::none) {
        return map_content("cannot read");
    }
    streamed_ = true;
    // The size on disk counts compressed bytes, so it moves to `stream_size_`, and text() stays
    // empty until a spool provides the document.
    stream_size_ = size_;
    size_ = 0;
    return std::nullopt;
}

InputFile::~InputFile() {
    close();
}

} // namespace tranchette

/*
 * Turns a window's raw inputs into either a job request or the text of the first failed check,
 * parsing the size before it touches the file system.
 */
#include "front/split_request.h"

#include "front/path_kind.h"
#include "front/segment_size.h"

namespace tranchette::front {

std::variant<SplitRequest, RequestError>
check_split_request(const std::filesystem::path& input_file,
                    const std::filesystem::path& output_dir, std::string_view segment_size_text) {
    const std::optional<std::int64_t> segment_size = to_segment_size(segment_size_text);
    if (!segment_size) {
        // The text views a constant's string literal, so it stays valid after this call.
        return RequestError{segment_size_error_text};
    }
    if (!names_regular_file(input_file)) {
        return RequestError{input_file_error_text};
    }
    if (!names_directory(output_dir)) {
        return RequestError{output_dir_error_text};
    }
    return SplitRequest{input_file, output_dir, *segment_size};
}

} // namespace tranchette::front

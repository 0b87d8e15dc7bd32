// What a general split (an array named by a JSON Pointer, cut by entries and by bytes as
// written) should write, worked out without the engine: the document is read into tokens,
// each file is built as the document with the array replaced by a run, and pretty-printed by a
// printer of its own. Files are compared byte for byte, so every size is checked exactly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tranchette::tests {

/// The outcome expected of a general split.
struct ExpectedGeneralSplit {
    enum class Result {
        files,            ///< success: `files` (possibly none: an empty array)
        invalid_json,     ///< not one valid JSON document
        not_found,        ///< the pointer names nothing
        not_an_array,     ///< the pointer names a value that is not an array
        duplicate_member, ///< a member the pointer follows appears twice in its object
        entry_too_large,  ///< an entry alone makes a file over the limit
    };
    Result result = Result::files;
    /// The contents of each segment file, in order.
    std::vector<std::string> files;
    /// The number of entries of each file.
    std::vector<std::int64_t> entries;
    /// The array's entries (when found).
    std::int64_t total_entries = 0;
    /// When entry_too_large: the index of the first entry that does not fit alone.
    std::int64_t too_large_index = 0;
    /// When invalid_json for JSON Lines input: the line (from 1) the error names.
    std::int64_t bad_line = 0;
};

/// The valid JSON text `text` pretty-printed the way segment files are: four spaces a level,
/// one entry or member a line, ": " after names, "[]" and "{}" for empty containers, every
/// token as in the input but "\/" written "/", `line_ending` after every line, the last
/// included. Empty for a text that is not valid.
std::string pretty_printed(std::string_view text, std::string_view line_ending);

/// The files a general split of `document` should write for the array that the JSON Pointer
/// `pointer` names, with at most `segment_size` entries a file and, when `max_bytes` is not 0,
/// at most `max_bytes` bytes a file as written; lines end with `line_ending`. A file takes
/// entries while both limits hold. With `json_lines`, each file is instead the entries of its
/// run compact (no white space outside strings, "\/" written "/"), each followed by LF.
///
/// With `lines_input`, `document` is JSON Lines (`pointer` must be ""): lines end with LF, each
/// holds one whole JSON value with white space (CR among it) around it, the last may end the
/// text without LF; the files are those of the array of the lines' values. A blank line, or one
/// that is not a whole value, is invalid_json with `bad_line` its number.
ExpectedGeneralSplit expected_general_split(std::string_view document, std::string_view pointer,
                                            std::int64_t segment_size, std::uint64_t max_bytes,
                                            std::string_view line_ending, bool json_lines = false,
                                            bool lines_input = false);

/// Runs split_json on `document` (written to `work_dir`/in.json) with `pointer`, `segment_size`,
/// `max_bytes`, the format and the input's format (no pointer for JSON Lines), into
/// `work_dir`/out, and holds what it did against
/// expected_general_split: the same files byte for byte, or a failure with the expected kind of
/// message and no file. Nothing when it held; otherwise what did not. `work_dir` must exist;
/// `work_dir`/out is emptied before and after.
std::optional<std::string> check_general_split(std::string_view document, std::string_view pointer,
                                               std::int64_t segment_size, std::uint64_t max_bytes,
                                               bool json_lines,
                                               const std::filesystem::path& work_dir,
                                               bool lines_input = false);

} // namespace tranchette::tests

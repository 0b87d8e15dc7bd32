// Writing one segment file as JSON Lines: each entry of the run compact, on a line of its own.
#pragma once

#include "job_error.h"
#include "write/output_file.h"
#include "write/segment_writer.h"
#include "write/write_buffer.h"

#include <cstdint>
#include <filesystem>

namespace tranchette {

/// JSON Lines files end every line with LF, on every platform.
inline constexpr char json_lines_line_ending = '\n';

/// The exact size in bytes of the JSON Lines file of `segment`'s run, found by formatting it
/// into `buffer` with no file attached.
std::uint64_t json_lines_file_size(const SegmentData& segment, WriteBuffer& buffer);

/// Writes the entries of `segment`'s run into `file`, a new temporary file for `path`, one a
/// line: compact (no white space outside strings), every token as in the input except that
/// "\/" is written "/", each line ended by LF; nothing of the document around the run. The
/// caller commits or discards the file. Fails with "cannot write '<path>': <reason>"; the
/// temporary file is then already removed.
[[nodiscard]] JobResult write_json_lines_temporary(const std::filesystem::path& path,
                                                   const SegmentData& segment, WriteBuffer& buffer,
                                                   OutputFile& file);

} // namespace tranchette

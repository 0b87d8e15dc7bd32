// Writing one segment file: the envelope around one run of the input, re-indented to four
// spaces, through the job's write buffer.
#pragma once

#include "input/input_file.h"
#include "job_error.h"
#include "span.h"
#include "write/output_file.h"
#include "write/write_buffer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tranchette {

/// A value written around a run: `value` is copied whole but for the array at `array` (brackets
/// included), whose entries the run takes the place of.
struct RunHolder {
    Span value;
    Span array;
};

/// What one segment file holds, as spans of the validated input `text`.
struct SegmentData {
    std::string_view text;
    /// The "@odata.context" value; written as null when absent.
    std::optional<Span> odata_context;
    /// The entries of one run, with the commas between them as in the input.
    Span run;
    /// Media mode: the element around the run. The file's "value" then holds one copy of the
    /// element whose "Media" is the run; otherwise "value" holds the run itself.
    std::optional<RunHolder> element;
    /// The file `text` is the content of, if any: the writer reads long spans from it piece by
    /// piece (InputFile::read_at) and releases what it has read window by window, so a long run
    /// never stays in memory whole.
    const InputFile* source = nullptr;
    /// A general split: the document around the run. The file is the document alone, with the
    /// array cut replaced by the run; no collection envelope (and no `element`).
    std::optional<RunHolder> document = std::nullopt;
    /// JSON Lines input: the run's entries are separated by line feeds (and white space around
    /// them), not by commas. They are written as any run's: with commas, or one a line.
    bool entries_on_lines = false;

    /// The value around the run, of either kind (`element` or `document`), if any.
    const RunHolder* holder() const {
        return element ? &*element : document ? &*document : nullptr;
    }
};

/// The bytes `write_text` puts into `buffer`, counted with no file attached (so written
/// nowhere).
std::uint64_t written_size(WriteBuffer& buffer,
                           const std::function<void(WriteBuffer&)>& write_text);

/// Creates `file`, a new temporary file for `path`, and writes into it what `write_text` puts
/// into `buffer`, without committing it. Fails as OutputFile::create and write_error do; a file
/// made is then already removed.
[[nodiscard]] JobResult write_temporary_text(const std::filesystem::path& path, WriteBuffer& buffer,
                                             OutputFile& file,
                                             const std::function<void(WriteBuffer&)>& write_text);

/// The exact size in bytes of the segment file `segment` would give, found by formatting it into
/// `buffer` with no file attached.
std::uint64_t segment_file_size(const SegmentData& segment, WriteBuffer& buffer);

/// Writes `segment` into `file`, a new temporary file for `path`, without committing it: the
/// caller commits (renames) or discards it. Fails with "cannot write '<path>': <reason>"; the
/// temporary file is then already removed.
[[nodiscard]] JobResult write_segment_temporary(const std::filesystem::path& path,
                                                const SegmentData& segment, WriteBuffer& buffer,
                                                OutputFile& file);

} // namespace tranchette

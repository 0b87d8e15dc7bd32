// Cutting an array into runs by the bytes its entries take as written, for a size limit per
// file. The validating pass keeps no size per entry (that would grow with the entries); this
// pass goes through the array once more, adds up each entry's size as written, and keeps only
// the runs.
#pragma once

#include "input/passed_text.h"
#include "job_error.h"
#include "scan/collection_index.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tranchette {

/// How the files around the entries are written.
struct EntryLayout {
    /// The indentation level of the entries' lines (four spaces a level).
    std::size_t depth = 1;
    /// Bytes of the line ending written ("\n" or "\r\n").
    std::size_t line_ending_size = 1;
    /// Bytes of a file that holds no entry: everything around the run, the line breaks after
    /// its '[' and before its ']' included.
    std::uint64_t envelope_bytes = 0;
    /// JSON Lines: entries written compact, one a line (`line_ending_size` after each), with
    /// nothing around them; `depth` and `envelope_bytes` play no part.
    bool compact = false;
};

/// At most this much per file; a file ends at whichever limit comes first.
struct RunLimits {
    std::uint64_t max_bytes = 0;
    std::int64_t max_entries = 1;
};

/// One file's run: its span (first byte of its first entry to last byte of its last), its
/// entries, and the exact size of the file as written.
struct SizedRun {
    Span span;
    std::int64_t entries = 0;
    std::uint64_t bytes = 0;
};

/// The size an entry takes as written at `depth`, from what the pass counts in it: `kept` bytes
/// written as they stand (white space outside strings left out, the backslash of "\/" too, a
/// space after each colon added), `breaks` line breaks, and `depth_sum` the sum of the levels
/// (counted from the entry's own) those breaks indent to.
std::uint64_t entry_written_size(std::uint64_t kept, std::uint64_t breaks, std::uint64_t depth_sum,
                                 const EntryLayout& layout);

/// Goes through the entries of the array [array_begin, array_end) (brackets included) of the
/// validated `text`, and cuts them into runs whose files are at most `limits.max_bytes` as
/// written (the separator between two entries, ",", a line break and the indentation,
/// included) and hold at most `limits.max_entries` entries; appends them to `runs`.
///
/// Fails, before any run matters, with "the entry at index I takes N bytes as written, M in a
/// file of its own: more than the limit of L bytes per file (at line ..., column ... (byte
/// ...))" for the first entry that does not fit alone. The text is read through `read` when
/// given (into one buffer of a few hundred KiB), from `text` otherwise; `passed` is told what
/// the pass is done with, as the validating pass tells it, and an error it returns ends the
/// pass.
[[nodiscard]] JobResult cut_runs_by_size(std::string_view text, std::size_t array_begin,
                                         std::size_t array_end, const EntryLayout& layout,
                                         const RunLimits& limits, std::vector<SizedRun>& runs,
                                         const TextReader& read = {},
                                         const PassedText& passed = {});

} // namespace tranchette

// Cutting an array into runs by the bytes its entries take as written, for a size limit per
// file, as the validating pass goes: it adds up the size of the entry it is in from the values,
// member names and escapes it meets, and keeps only the runs (a size per entry would grow with
// the entries).
#pragma once

#include "input/passed_text.h"
#include "job_error.h"
#include "scan/index/collection_index.h"
#include "scan/text_position.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace tranchette {

/// One file's run: its span (first byte of its first entry to last byte of its last), its
/// entries, and the exact size of the file as written.
struct SizedRun {
    Span span;
    std::int64_t entries = 0;
    std::uint64_t bytes = 0;
};

/// The first entry too large for a file of its own: its index, its size as written, the size
/// of a file holding it alone, and the byte it begins at.
struct TooLargeEntry {
    std::int64_t index = 0;
    std::uint64_t size = 0;
    std::uint64_t alone = 0;
    std::size_t at = 0;
};

/// A size limit per file, as the validating pass applies it: what it is given, and the runs it
/// cuts. Without a limit (`no_limit`), the runs are those of `max_entries` entries each that
/// the job writes anyway, tallied only for their sizes (see sizing_by_count).
struct RunSizing {
    static constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

    /// At most this much per file; a file ends at whichever limit comes first.
    std::uint64_t max_bytes = 0;
    std::int64_t max_entries = 1;
    /// Bytes of the line ending written ("\n" or "\r\n").
    std::size_t line_ending_size = 1;
    /// JSON Lines: entries written compact, one a line (`line_ending_size` after each), with
    /// nothing around them.
    bool compact = false;
    /// Bytes of a file that holds no entry: everything around the run, the line breaks after
    /// its '[' and before its ']' included. When not given, the pass works it out from what it
    /// has met when the array begins (the document before the array, or in a collection its
    /// "@odata.context"), as if nothing but closing brackets followed the array; the caller
    /// checks `cut_for_envelope` against the true envelope and scans again with that when they
    /// differ. 0 for JSON Lines.
    std::optional<std::uint64_t> envelope_bytes;

    /// The runs, cut for files of `cut_for_envelope` bytes around their entries.
    std::vector<SizedRun> runs;
    std::uint64_t cut_for_envelope = 0;
    /// The first entry that does not fit in a file of its own (the runs are then incomplete).
    std::optional<TooLargeEntry> too_large;

    /// Media mode: for each run of `max_entries` entries of an element's "Media" array, in
    /// document order (as CollectionIndex::media_runs, up to the first element media mode
    /// cannot split), the bytes of its file as written less the file's envelope: the element
    /// with "Media" holding the run alone.
    std::vector<std::uint64_t> media_run_bytes;
};

/// The sizing of a job without a size limit: its runs cut by `segment_size` entries alone, their
/// files written with `line_ending_size` bytes a line ending, or as JSON Lines (`compact`).
RunSizing sizing_by_count(std::int64_t segment_size, std::size_t line_ending_size, bool compact);

/// Runs cut by count alone (no_limit) whose files turn out to have `envelope` bytes around their
/// entries, not the `cut_for_envelope` they were tallied for: their sizes follow, without a
/// second scan (the cut does not depend on the envelope).
void size_for_envelope(RunSizing& sizing, std::uint64_t envelope);

/// What the text a scanner has met so far takes as written, added up token by token. A value
/// at depth d (d arrays and objects around it) is written on a line indented 4 * d spaces, as a
/// segment file keeps the document's nesting around its run, so the size follows from the
/// tokens and their depths alone: each token its bytes (a string or a name less the backslash
/// of each "\/"), each colon a space after it, each comma and each '[' or '{' with something
/// in it a line break and the indentation of the entry after it, each closing bracket of a
/// container with something in it a line break and the indentation of that bracket before it.
/// JSON Lines drop the line breaks and the indentation, and write ':' alone.
///
/// Counted for the whole text, never reset: what a value takes is the difference between the
/// count after its last token and the count before its first (the arithmetic is modular, so
/// an empty container may take back what its opening bracket counted). Scanners call it for
/// every token of a text they size, so each call is an addition or two, inline and without a
/// branch.
struct WrittenTally {
    std::uint64_t bytes = 0;
    std::uint64_t line_break = 1;  ///< bytes of a line ending; 0 when compact
    std::uint64_t indent = 4;      ///< spaces a level; 0 when compact
    std::uint64_t colon_bytes = 2; ///< ": ", or ':' when compact

    /// The tally of a text written with `line_ending_size` bytes a line ending, or compact.
    static WrittenTally written_as(std::size_t line_ending_size, bool compact) {
        return compact ? WrittenTally{0, 0, 0, 1} : WrittenTally{0, line_ending_size, 4, 2};
    }

    /// A '[' or '{' that opens a value at `depth`; the line break of its first entry is
    /// counted with it, and taken back by closed() when there is none.
    void opened(std::size_t depth) { bytes += 1 + line_break + indent * (depth + 1); }
    /// The closing bracket of the container at `depth`, `empty` when nothing was in it.
    void closed(std::size_t depth, bool empty) {
        bytes += empty ? 1 - line_break - indent * (depth + 1) : 1 + line_break + indent * depth;
    }
    /// A comma between two entries at `entry_depth`.
    void comma(std::size_t entry_depth) { bytes += 1 + line_break + indent * entry_depth; }
    void colon() { bytes += colon_bytes; }
    /// A scalar, or a string or member name with its quotes: `size` bytes as they stand.
    void token(std::size_t size) { bytes += size; }
    /// A "\/" in a string or a name: its backslash is not written.
    void escaped_slash() { bytes -= 1; }
};

/// Cuts the entries of one array into runs by what they take as written, from the tally the
/// scanner keeps (`tally()`). Told by IndexBuilder, in document order: `measure_from` before
/// the first token of what is measured (an entry, or a collection's context), `begin_entries`
/// when the array begins, `end_entry` when each entry ends, `finish` when the array ends.
class RunSizer {
public:
    explicit RunSizer(RunSizing& sizing)
        : sizing_(sizing),
          tally_(WrittenTally::written_as(sizing.line_ending_size, sizing.compact)) {
        sizing_.runs.clear();
        sizing_.media_run_bytes.clear();
        sizing_.too_large.reset();
        sizing_.cut_for_envelope = 0;
    }

    /// What the scanner adds every token to.
    WrittenTally& tally() { return tally_; }
    /// Starts measuring one value, whose first token comes next.
    void measure_from() { start_ = tally_.bytes; }
    /// What has been measured since measure_from (since the start of the text when it was
    /// not called).
    std::uint64_t measured() const { return tally_.bytes - start_; }

    /// The array begins; its entries are values at `entry_depth`. `assumed_envelope` is the
    /// envelope to cut for when none was given (document_envelope_bytes or
    /// collection_envelope_bytes of what was measured).
    void begin_entries(std::size_t entry_depth, std::uint64_t assumed_envelope);
    /// The entry that began at `begin` ends just before `end`, measured from its start.
    void end_entry(std::size_t begin, std::size_t end);
    /// The array ends: the last run is complete.
    void finish();

private:
    RunSizing& sizing_;
    WrittenTally tally_;
    std::uint64_t start_ = 0;

    std::uint64_t separator_ = 0;
    std::int64_t index_ = 0;
    SizedRun current_;
    bool open_ = false;
};

/// "the entry at index I takes N bytes as written, M in a file of its own: more than the limit
/// of L bytes per file (at line ..., column ... (byte ...))" ("1 byte" for one): the message of
/// `entry` in `text`, whose lines are counted as describe_position counts them (telling
/// `passed`). With `origin`, `text` is the part of the input that holds the entry, from there
/// on (entry.at stays the input's offset).
JobError too_large_error(const TooLargeEntry& entry, std::uint64_t max_bytes, std::string_view text,
                         const PassedText& passed, TextOrigin origin = {});

/// The bytes of a general split's file around its run when nothing but closing brackets follows
/// the array: `before` is what the document before the array takes as written (its tally from
/// the start, the array's own line break included), the entries are at `entry_depth`.
std::uint64_t document_envelope_bytes(std::uint64_t before, std::size_t entry_depth,
                                      std::size_t line_ending_size);

/// The bytes of a collection's segment file around its run, given those its "@odata.context"
/// value takes as written ("null", 4, when there is none).
std::uint64_t collection_envelope_bytes(std::uint64_t context_bytes, std::size_t line_ending_size);

} // namespace tranchette

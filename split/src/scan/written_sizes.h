// Cutting an array into runs by the bytes its entries take as written, for a size limit per
// file, as the validating pass goes: it adds up the size of the entry it is in from the values,
// member names and escapes it meets, and keeps only the runs (a size per entry would grow with
// the entries).
#pragma once

#include "input/passed_text.h"
#include "job_error.h"
#include "scan/collection_index.h"

#include <cstddef>
#include <cstdint>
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
/// cuts.
struct RunSizing {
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
};

/// Adds up what the values a scanner meets take as written, and cuts the entries of one array
/// into runs by it. A value at depth d (d arrays and objects around it) is written on a line
/// indented 4 * d spaces, as a segment file keeps the document's nesting around the run, so the
/// sizes follow from the depths alone: each value inside a container costs a line break, its
/// indentation and a comma (one comma fewer per container with something in it), a container
/// with something in it a line break and indentation before its closing bracket, a member name
/// its text, its quotes and ": ", a scalar its text less the backslash of each "\/". JSON Lines
/// drop the line breaks and indentation, and write ':' alone.
///
/// Fed value by value, in document order, by IndexBuilder: `count_*` for every value of what
/// is measured (the document before the array, and each entry); `begin_entries` when the array
/// begins, `end_entry` when each entry ends, `finish` when the array ends.
class RunSizer {
public:
    explicit RunSizer(RunSizing& sizing) : sizing_(sizing) {
        sizing_.runs.clear();
        sizing_.too_large.reset();
        sizing_.cut_for_envelope = 0;
    }

    /// Starts measuring one value at `depth` (its own line break and comma not counted).
    void measure_from(std::size_t depth) {
        base_depth_ = depth;
        total_ = 0;
        slashes_ = 0;
    }
    /// What has been measured since measure_from.
    std::uint64_t measured() const { return total_; }

    void count_start(std::size_t depth, char first, std::size_t at) {
        if (depth > base_depth_) {
            total_ += sizing_.compact ? 1 : sizing_.line_ending_size + 4 * depth + 1;
        }
        scalar_open_ = first != '{' && first != '[';
        just_opened_ = !scalar_open_;
        scalar_start_ = at;
        slashes_ = 0;
    }
    void count_end(std::size_t depth, std::size_t at) {
        if (scalar_open_) {
            total_ += at - scalar_start_ - slashes_;
        } else if (just_opened_) {
            total_ += 2; // "[]" or "{}"
        } else {
            total_ += sizing_.compact ? 1 : sizing_.line_ending_size + 4 * depth + 1;
        }
        scalar_open_ = just_opened_ = false;
        slashes_ = 0;
    }
    /// A member name of `size` bytes as written between its quotes.
    void count_name(std::size_t size) {
        total_ += size + 2 - slashes_ + (sizing_.compact ? 1 : 2);
        slashes_ = 0;
    }
    /// A "\/" in the string being read (a value or a name), whose backslash is not written.
    void count_escaped_slash() { ++slashes_; }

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
    std::size_t base_depth_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t slashes_ = 0;
    std::size_t scalar_start_ = 0;
    bool scalar_open_ = false;
    bool just_opened_ = false;

    std::uint64_t separator_ = 0;
    std::int64_t index_ = 0;
    SizedRun current_;
    bool open_ = false;
};

/// "the entry at index I takes N bytes as written, M in a file of its own: more than the limit
/// of L bytes per file (at line ..., column ... (byte ...))": the message of `entry` in `text`,
/// whose lines are counted as describe_position counts them (telling `passed`).
JobError too_large_error(const TooLargeEntry& entry, std::uint64_t max_bytes,
                         std::string_view text, const PassedText& passed);

/// The bytes of a general split's file around its run when nothing but closing brackets follows
/// the array: `before` is what the document before the array takes as written (measured from
/// depth 0, the array's own line break and comma included), the entries are at `entry_depth`.
std::uint64_t document_envelope_bytes(std::uint64_t before, std::size_t entry_depth,
                                      std::size_t line_ending_size);

/// The bytes of a collection's segment file around its run, given those its "@odata.context"
/// value takes as written ("null", 4, when there is none).
std::uint64_t collection_envelope_bytes(std::uint64_t context_bytes, std::size_t line_ending_size);

} // namespace tranchette

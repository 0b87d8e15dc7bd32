// Cutting runs by their size as written, while a scan indexes: where the entries measured begin
// and end, and the envelope their files are assumed to have; in media mode, the size of each
// element's files.
#pragma once

#include "scan/size/written_sizes.h"

#include <cstddef>
#include <cstdint>

namespace tranchette {

/// The hooks of a RunSizer that IndexBuilder calls for the array cut by size (the elements of
/// "value", or the entries of the array a path names) and, in a collection, its context.
class SizedRuns {
public:
    /// Cuts into `sizing`.
    explicit SizedRuns(RunSizing& sizing)
        : sizer_(sizing), sizing_(sizing), line_ending_size_(sizing.line_ending_size) {}

    /// The tally the scanner adds every token to.
    WrittenTally& tally() { return sizer_.tally(); }

    /// An entry (or a collection's context) begins at `at`: measured from here.
    void entry_start(std::size_t at) {
        sizer_.measure_from();
        entry_begin_ = at;
    }
    /// The entry that began last ends just before `at`.
    void entry_end(std::size_t at) { sizer_.end_entry(entry_begin_, at); }
    /// "value" begins, its elements at `entry_depth`, after the context measured (if any).
    void records_begin(std::size_t entry_depth);
    /// The array a path names begins at `depth`, after what was measured of the document.
    void array_begins(std::size_t depth);
    /// The array cut by size ends.
    void array_end() {
        sizer_.finish();
        in_records_ = false;
    }
    /// The collection's context ends: its size goes into the envelope of "value".
    void context_end();
    /// "value" is open (a collection cut by size).
    bool in_records() const { return in_records_; }

    // Media mode: an element of "value" holds its "Media", whose entries make runs of
    // max_entries; each run's file is the element with "Media" holding the run alone.

    /// An element of "value" begins (its first token comes next).
    void element_start();
    /// The element's "Media" begins, an array when `array`.
    void media_start(bool array);
    /// An entry of "Media" begins; it ends at media_entry_end.
    void media_entry_start() { media_entry_from_ = tally().bytes; }
    void media_entry_end();
    /// The element's "Media" ends.
    void media_end() { media_bytes_ = tally().bytes - media_from_; }
    /// The element ends: the sizes of its runs' files, less their envelope, go to
    /// RunSizing::media_run_bytes.
    void element_end();

private:
    RunSizer sizer_;
    RunSizing& sizing_;
    std::size_t line_ending_size_ = 1;
    std::size_t entry_begin_ = 0;     // of the entry being measured
    bool in_records_ = false;         // "value" is open (a collection cut by size)
    std::uint64_t context_bytes_ = 4; // "@odata.context" as written ("null" without it)

    // Media mode, in the tally's count: where the element, its "Media" and the entry being
    // measured began, and what "Media" took.
    std::uint64_t element_from_ = 0;
    std::uint64_t media_from_ = 0;
    std::uint64_t media_entry_from_ = 0;
    std::uint64_t media_bytes_ = 0;
    bool media_array_ = false;
    std::int64_t media_entries_ = 0;
    std::size_t element_runs_ = 0; // the first of the element's runs in media_run_bytes
};

} // namespace tranchette

// Cutting runs by their size as written, while a scan indexes: where the entries measured begin
// and end, and the envelope their files are assumed to have.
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
        : sizer_(sizing), line_ending_size_(sizing.line_ending_size) {}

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

private:
    RunSizer sizer_;
    std::size_t line_ending_size_ = 1;
    std::size_t entry_begin_ = 0;     // of the entry being measured
    bool in_records_ = false;         // "value" is open (a collection cut by size)
    std::uint64_t context_bytes_ = 4; // "@odata.context" as written ("null" without it)
};

} // namespace tranchette

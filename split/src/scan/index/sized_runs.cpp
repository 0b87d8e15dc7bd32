#include "scan/index/sized_runs.h"

#include "scan/index/collection_notes.h"

namespace tranchette {

void SizedRuns::records_begin(std::size_t entry_depth) {
    in_records_ = true;
    sizer_.begin_entries(entry_depth, collection_envelope_bytes(context_bytes_, line_ending_size_));
}

void SizedRuns::array_begins(std::size_t depth) {
    sizer_.begin_entries(depth + 1,
                         document_envelope_bytes(sizer_.measured(), depth + 1, line_ending_size_));
}

void SizedRuns::element_start() {
    element_from_ = tally().bytes;
    element_runs_ = sizing_.media_run_bytes.size();
    media_bytes_ = 0;
    media_array_ = false;
}

void SizedRuns::media_start(bool array) {
    media_from_ = tally().bytes;
    media_array_ = array;
    media_entries_ = 0;
}

void SizedRuns::media_entry_end() {
    if (!media_array_) {
        return; // the members of a "Media" that is no array: media mode stops at its element
    }
    const std::uint64_t size = tally().bytes - media_entry_from_;
    if (media_entries_++ % sizing_.max_entries == 0) {
        sizing_.media_run_bytes.push_back(size);
        return;
    }
    WrittenTally comma = tally();
    comma.bytes = 0;
    comma.comma(CollectionNotes::media_entry_depth);
    sizing_.media_run_bytes.back() += comma.bytes + size;
}

void SizedRuns::element_end() {
    // The element as written less its "Media", then "Media" holding the run: its brackets
    // and their line breaks around the entries.
    WrittenTally file = tally();
    file.bytes = tally().bytes - element_from_ - media_bytes_;
    file.opened(CollectionNotes::media_entry_depth - 1);
    file.closed(CollectionNotes::media_entry_depth - 1, false);
    for (std::size_t run = element_runs_; run < sizing_.media_run_bytes.size(); ++run) {
        sizing_.media_run_bytes[run] += file.bytes;
    }
}

void SizedRuns::context_end() {
    context_bytes_ = sizer_.measured(); // the context's value
}

} // namespace tranchette

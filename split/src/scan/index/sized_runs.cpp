#include "scan/index/sized_runs.h"

namespace tranchette {

void SizedRuns::records_begin(std::size_t entry_depth) {
    in_records_ = true;
    sizer_.begin_entries(entry_depth, collection_envelope_bytes(context_bytes_, line_ending_size_));
}

void SizedRuns::array_begins(std::size_t depth) {
    sizer_.begin_entries(depth + 1,
                         document_envelope_bytes(sizer_.measured(), depth + 1, line_ending_size_));
}

void SizedRuns::context_end() {
    context_bytes_ = sizer_.measured(); // the context's value
}

} // namespace tranchette

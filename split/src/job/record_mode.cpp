/*
 * Describes each record file as a run of elements plus the document's "@odata.context", and leaves
 * naming and writing to split_numbered.
 */
#include "job/split_modes.h"
#include "write/segment_writer.h"

namespace tranchette {

SegmentData record_data(const SplitContext& context, Span run) {
    return SegmentData{context.input.text(), context.index.odata_context, run, std::nullopt,
                       &context.input};
}

// An empty run leaves just what surrounds the entries; cut_by_size cuts again when this differs
// from the envelope the scan assumed.
std::uint64_t record_envelope_bytes(const SplitContext& context) {
    return segment_file_size(record_data(context, Span{}), context.buffer);
}

JobResult split_records(const SplitContext& context) {
    return split_numbered(context, context.index.record_runs, context.total_items,
                          [&](Span run) { return record_data(context, run); });
}

} // namespace tranchette

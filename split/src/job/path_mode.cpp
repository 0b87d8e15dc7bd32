#include "job/split_modes.h"
#include "write/segment_writer.h"

namespace tranchette {

namespace {

// Each file is the document with the array replaced by a run: the document's span around the
// array's, as media mode writes an element around a run of its "Media".
SegmentData path_data(const SplitContext& context, const ArrayAtPath& path, Span run) {
    SegmentData data{context.input.text(), std::nullopt, run, std::nullopt, &context.input};
    data.document = RunHolder{Span{path.document_begin, path.document_end},
                              Span{path.array_begin, path.array_end}};
    data.entries_on_lines = path.lines;
    return data;
}

} // namespace

std::uint64_t path_envelope_bytes(const SplitContext& context, const ArrayAtPath& path) {
    return segment_file_size(path_data(context, path, Span{path.array_begin, path.array_begin}),
                             context.buffer);
}

JobResult split_path(const SplitContext& context, const ArrayAtPath& path) {
    const bool json_lines = context.options.format == SplitOptions::Format::json_lines;
    const SegmentSet set{context.base_name, false, json_lines, context.compression()};
    if (path.count == 0) {
        context.reporter.update_status("Nothing to split: the array '" + path.pointer.text +
                                       "' is empty");
        context.outcome.total_segments = 0;
        tell_older_files(context, set, [](std::int64_t) { return std::int64_t{0}; });
        return std::nullopt;
    }
    return split_numbered(context, path.runs, path.count,
                          [&](Span run) { return path_data(context, path, run); });
}

} // namespace tranchette

#include "scan/lines/lines_cut.h"

#include <algorithm>

namespace tranchette {

LinesCut::LinesCut(RunSizing& cut, std::vector<Span>* by_count, std::int64_t count_size)
    : cut_(cut), sizer_(cut), by_count_(by_count), count_size_(count_size) {
    // The lines' array has nothing before it: the envelope of a file holding none of them.
    sizer_.begin_entries(1, document_envelope_bytes(0, 1, cut.line_ending_size));
}

void LinesCut::add(const LineRun& run) {
    // Each entry's size as written, less what it takes alone in a file without an envelope.
    const std::uint64_t alone = cut_.compact ? cut_.line_ending_size : 0;
    for (const SizedRun& entry : run.entries.runs) {
        const Span span{run.offset + entry.span.begin, run.offset + entry.span.end};
        if (by_count_ != nullptr) {
            if (entries_ % count_size_ == 0) {
                by_count_->push_back(span);
            } else {
                by_count_->back().end = span.end;
            }
        }
        ++entries_;
        if (!cut_.too_large) {
            sizer_.measure_from();
            sizer_.tally().bytes += entry.bytes - alone;
            sizer_.end_entry(span.begin, span.end);
        }
    }
    lines_ += run.entries.runs.size();
    max_depth_ = std::max(max_depth_, run.max_depth);
}

void LinesCut::finish() {
    sizer_.finish();
}

} // namespace tranchette

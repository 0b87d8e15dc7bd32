#include "scan/index_collection.h"

#include "scan/exact/exact_scan.h"
#include "scan/fast/fast_scan.h"
#include "scan/lines/index_lines.h"
#include "scan/lines/line_runs.h"
#include "scan/path/array_at_path.h"

#include <algorithm>

namespace tranchette {

JobResult index_collection(std::string_view text, std::int64_t segment_size, CollectionIndex& index,
                           const PassedText& passed, const TextReader& read, ArrayAtPath* at_path,
                           RunSizing* sizing, unsigned threads, TextOrigin origin) {
    // JSON Lines long enough are validated a run of lines at a time from three threads on, on up
    // to four (with two, the runs measured no faster than one walk: docs/bench/parallel.md).
    if (at_path != nullptr && at_path->lines && threads > 2 && origin.byte == 0 &&
        text.size() >= least_line_runs_apart * current_line_run_size()) {
        return index_lines_in_runs(text, segment_size, index, passed, read, *at_path, sizing,
                                   std::min(threads, 4u));
    }
    bool valid = false;
    if (JobResult stop =
            index_collection_fast(text, segment_size, index, passed, valid, read, at_path, sizing,
                                  {.threads = threads, .starts_input = origin.byte == 0})) {
        return stop;
    }
    if (valid) {
        return std::nullopt;
    }
    // Not valid, or not the usual kind of valid: the scanner that goes byte by byte finds the
    // fault and names its position.
    return index_collection_exact(text, segment_size, index, passed, at_path, sizing, origin);
}

} // namespace tranchette

// The files' runs cut from runs of lines validated apart, taken in order: the same cut the scan
// of the whole text makes.
#pragma once

#include "scan/lines/line_runs.h"
#include "scan/size/written_sizes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tranchette {

/// Cuts the entries of the runs of lines it is given, in order, into the files' runs of `cut`
/// (RunSizer: by `cut.max_entries`, and by `cut.max_bytes` unless it is no limit), and, when
/// `by_count` is given, into runs of `count_size` entries too (ArrayAtPath::runs).
class LinesCut {
public:
    /// `cut` says how the files are written and limited; its runs are filled. Its envelope is
    /// `cut.envelope_bytes`, or when not given the one the scan of a whole text assumes.
    LinesCut(RunSizing& cut, std::vector<Span>* by_count = nullptr, std::int64_t count_size = 1);

    /// Adds the entries of `run`, validated without a fault. After an entry too large for a
    /// file of its own (cut.too_large) the runs are cut no further.
    void add(const LineRun& run);
    /// The last entry has been added.
    void finish();

    std::int64_t entries() const { return entries_; }
    /// Lines of the runs added so far: a valid run but the text's last ends with the line feed
    /// of each of its entries.
    std::size_t lines() const { return lines_; }
    std::size_t max_depth() const { return max_depth_; }

private:
    RunSizing& cut_;
    RunSizer sizer_;
    std::vector<Span>* by_count_;
    std::int64_t count_size_;
    std::int64_t entries_ = 0;
    std::size_t lines_ = 0;
    std::size_t max_depth_ = 0;
};

} // namespace tranchette

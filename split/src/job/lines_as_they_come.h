// JSON Lines from a stream, split as they come: validated a run of lines at a time on several
// threads while the stream is still read, each file written under its temporary name as soon as
// its lines are valid and in the spool, and every file renamed into place once the whole stream
// has proved valid.
#pragma once

#include "job/split_modes.h"
#include "job/streamed_input.h"

#include <cstddef>

namespace tranchette {

/// The most bytes of document a stream split as it comes may hold: the spool is a sparse file of
/// that size, mapped whole.
inline constexpr std::size_t followed_spool_reserve = std::size_t{1} << 43;

/// Splits the JSON Lines that `spool` (followed by context.input, see InputSpool::follow) is
/// filled with, exactly as split_path splits the same lines in a plain file: the same files,
/// texts, events and total_segments, and the same first error, nearest the document's start.
/// The texts come once the stream has ended. Runs of lines are validated on up to two threads
/// beside the reading one, and the files written as write_segments does, each once its lines are
/// valid and in the spool, under its temporary name; they are renamed into place, in order, only
/// once every line has proved valid. Checks the volume's free room before each file (see
/// spool_free_reserve) and fails with "there is no room in '<dir>' for the segment files of
/// <name>: <size> of them written, <size> free" when it would not keep it. On any failure or
/// a stop no file is left under a final name, and no temporary.
[[nodiscard]] JobResult split_lines_as_they_come(const SplitContext& context, InputSpool& spool);

} // namespace tranchette

// JSON Lines validated and indexed in runs of lines, on several threads.
#pragma once

#include "input/passed_text.h"
#include "job_error.h"
#include "scan/index/collection_index.h"

#include <cstdint>
#include <string_view>

namespace tranchette {

struct ArrayAtPath;
struct RunSizing;

/// Runs of lines, at least, for which a text is worth validating on several threads.
inline constexpr std::size_t least_line_runs_apart = 4;

/// index_collection of JSON Lines (`at_path.lines`): the same results, messages and first
/// fault, with the text validated in runs of whole lines (LineRuns) on `threads` threads
/// besides the caller's, which finds where the runs end and waits.
[[nodiscard]] JobResult index_lines_in_runs(std::string_view text, std::int64_t segment_size,
                                            CollectionIndex& index, const PassedText& passed,
                                            const TextReader& read, ArrayAtPath& at_path,
                                            RunSizing* sizing, unsigned threads);

} // namespace tranchette

// The fast way through a document: classify 64 bytes at a time, then walk only the bytes that
// matter (brackets, commas, colons, quotes and the first byte of each number or literal).
#pragma once

#include "input/passed_text.h"
#include "job_error.h"
#include "scan/index/collection_index.h"

#include <cstdint>
#include <string_view>

namespace tranchette {

struct ArrayAtPath;
struct RunSizing;

/// Validates `text` and fills `index` exactly as index_collection does for a valid document,
/// but without finding out what is wrong with one that is not: `valid` is then false, `index`
/// holds whatever was gathered, and the caller scans again with the scanner that names the
/// fault. Returns an error only when `passed` asks to stop (told window by window, as
/// index_collection tells it). The text is read chunk by chunk through `read` when given (a
/// failed read makes the document count as not valid), and copied from `text` otherwise; the
/// few bytes a chunk's reader needs beyond it are read in `text`.
[[nodiscard]] JobResult index_collection_fast(std::string_view text, std::int64_t segment_size,
                                              CollectionIndex& index, const PassedText& passed,
                                              bool& valid, const TextReader& read = {},
                                              ArrayAtPath* at_path = nullptr,
                                              RunSizing* sizing = nullptr);

} // namespace tranchette

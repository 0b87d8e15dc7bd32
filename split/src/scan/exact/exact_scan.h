// The exact way through a document: byte by byte, naming the position and nature of its first
// fault.
#pragma once

#include "input/passed_text.h"
#include "job_error.h"
#include "scan/index/collection_index.h"
#include "scan/text_position.h"

#include <cstdint>
#include <string_view>

namespace tranchette {

struct ArrayAtPath;
struct RunSizing;

/// index_collection going byte by byte from the start: the same results and messages, slower.
/// Kept apart so that tests can hold the two scans against each other.
[[nodiscard]] JobResult index_collection_exact(std::string_view text, std::int64_t segment_size,
                                               CollectionIndex& index,
                                               const PassedText& passed = {},
                                               ArrayAtPath* at_path = nullptr,
                                               RunSizing* sizing = nullptr, TextOrigin origin = {});

} // namespace tranchette

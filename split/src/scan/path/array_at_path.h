// What the validating pass finds of the array a JSON Pointer names, for a general split.
#pragma once

#include "scan/index/collection_index.h"
#include "scan/path/json_pointer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tranchette {

/// The array named by `pointer` in a validated document, as far as a general split needs it.
/// Runs cut it into consecutive groups of `segment_size` entries (the last may be shorter); a
/// run goes from the first byte of its first entry to the last byte of its last entry.
struct ArrayAtPath {
    JsonPointer pointer;
    /// JSON Lines input: the array is the whole file, one entry a line (the pointer is empty).
    /// Its brackets are the file's first and last byte (after a byte-order mark), and line feeds
    /// stand between its entries where an array has commas.
    bool lines = false;
    bool found = false;             ///< the pointer names an array
    std::size_t document_begin = 0; ///< the document's value, without white space around it
    std::size_t document_end = 0;
    std::size_t array_begin = 0; ///< the array, brackets included
    std::size_t array_end = 0;
    std::int64_t count = 0; ///< its entries
    std::size_t depth = 0;  ///< arrays and objects around it (the pointer's tokens)
    std::vector<Span> runs;
    /// When not found: what the pointer names instead, and the byte the message points at.
    std::string problem;
    std::size_t problem_at = 0;
};

/// Empties `at_path` for a new scan, keeping its pointer and kind.
inline void start_over(ArrayAtPath& at_path) {
    JsonPointer pointer = std::move(at_path.pointer);
    const bool lines = at_path.lines;
    at_path = ArrayAtPath{};
    at_path.pointer = std::move(pointer);
    at_path.lines = lines;
}

/// "an object", "an array", "a string", "a number", "true", "false" or "null": what a value
/// beginning with `first` is, in the words of messages.
const char* json_kind_text(char first);

} // namespace tranchette

// A validated index of an OData collection document: the byte spans the segment writer copies,
// found in one pass without building a node for every value.
#pragma once

#include "job_error.h"
#include "input/passed_text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tranchette {

/// Largest nesting depth of arrays and objects that a document may have; deeper documents are
/// refused before any file is written.
inline constexpr int max_nesting_depth = 10000;

/// Bytes [begin, end) of the document.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

/// Why media mode cannot split an element of "value".
enum class MediaProblem : std::uint8_t {
    none,
    missing,      ///< no "Media" member (also: the element is not an object)
    not_an_array, ///< "Media" is there but is not an array
    duplicate,    ///< "Media" appears more than once
};

/// What media mode needs of one element of "value".
struct MediaElement {
    MediaProblem problem = MediaProblem::none;
    std::size_t problem_offset = 0; ///< where the problem lies, for the message
    Span element;                   ///< the whole element
    Span media;                     ///< the "Media" array, brackets included
    std::int64_t media_count = 0;   ///< entries of "Media"
    std::size_t first_run = 0;      ///< index of the element's first run in media_runs
};

/// The collection, as far as the split needs it. Runs cut an array into consecutive groups of
/// `segment_size` entries (the last may be shorter); a run's span goes from the first byte of its
/// first entry to the last byte of its last entry, so it holds the entries with the commas and
/// white space between them.
struct CollectionIndex {
    std::optional<Span> odata_context;  ///< the value of "@odata.context", when present
    bool value_present = false;         ///< "value" is a member of the top level
    std::int64_t value_count = 0;       ///< number of elements of "value"
    bool first_has_media = false;       ///< the first element of "value" has a "Media" member
    std::int64_t first_media_count = 0; ///< entries of the first element's "Media" (if an array)
    std::size_t max_depth = 0;          ///< deepest nesting of arrays and objects in the document

    /// Runs of "value" elements; filled only when the first element has no "Media".
    std::vector<Span> record_runs;
    /// One entry per element of "value"; filled only when the first element has "Media".
    std::vector<MediaElement> media_elements;
    /// Runs of every element's "Media", element by element (see MediaElement::first_run).
    std::vector<Span> media_runs;
};

struct ArrayAtPath;

/// Validates `text` as one JSON document (RFC 8259 grammar, UTF-8 checked, an optional UTF-8
/// byte-order mark skipped, at most max_nesting_depth nested arrays and objects) in the shape of
/// a collection, and fills `index`. `segment_size` must be at least 1.
///
/// Fails, naming the position as "line L, column C (byte N)", with: "invalid JSON at ...: <what>",
/// "invalid UTF-8 at ...", "nesting deeper than N levels at ...", "the top level is not an object
/// at ...", "'value' is not an array at ...", "duplicate member '<name>' at ..." (for
/// "@odata.context" and "value" only; a repeated "Media" is recorded in the element instead).
/// Works without recursion; memory beyond `text` grows with the number of runs and, in media
/// mode, of elements, not with the number of values.
///
/// `passed`, when given, is told every passed_text_step bytes, window by window, which bytes the
/// scan is done with, also while an error's position is counted; an error it returns ends the
/// scan with that error.
///
/// A document is first scanned 64 bytes at a time (index_collection_fast), through `read` when
/// given (the text's file, read into small buffers, which costs less than first reading of
/// its mapping); only a document that scan does not accept is scanned again byte by byte in
/// `text`, to find and name its fault.
///
/// With `at_path`, the document may have any shape: instead of a collection the scan looks for
/// the array at_path->pointer names and fills `at_path` (see ArrayAtPath); a pointer that names
/// no array is no error here, `at_path` says what it names instead. `index` then holds
/// max_depth only.
[[nodiscard]] JobResult index_collection(std::string_view text, std::int64_t segment_size,
                                         CollectionIndex& index, const PassedText& passed = {},
                                         const TextReader& read = {},
                                         ArrayAtPath* at_path = nullptr);

/// index_collection going byte by byte from the start: the same results and messages, slower.
/// Kept apart so that tests can hold the two scans against each other.
[[nodiscard]] JobResult index_collection_exact(std::string_view text, std::int64_t segment_size,
                                               CollectionIndex& index,
                                               const PassedText& passed = {},
                                               ArrayAtPath* at_path = nullptr);

} // namespace tranchette

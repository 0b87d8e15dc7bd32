// A validated index of an OData collection document: the byte spans the segment writer copies,
// found in one pass without building a node for every value.
#pragma once

#include "span.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tranchette {

/// Largest nesting depth of arrays and objects that a document may have; deeper documents are
/// refused before any file is written.
inline constexpr int max_nesting_depth = 10000;

/// Why media mode cannot split an element of "value".
enum class MediaProblem : std::uint8_t {
    none,
    missing,      ///< no "Media" member (also: the element is not an object)
    not_an_array, ///< "Media" is there but is not an array
    duplicate,    ///< "Media" appears more than once
};

/// What media mode needs of one element of "value".
struct MediaElement {
    std::int64_t position = 0; ///< the element's index in "value" (i of its files' names)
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
    /// Filled only when the first element has "Media", in document order: an entry for each
    /// element that gives files, up to the first element media mode cannot split, which has an
    /// entry of its own and ends the list (the job stops there). An element whose "Media" is
    /// empty has none, so the list grows with the files the job writes, not with the elements.
    std::vector<MediaElement> media_elements;
    /// Runs of the "Media" of those elements, element by element (see MediaElement::first_run);
    /// the element media mode cannot split has none.
    std::vector<Span> media_runs;
    /// Media mode's planned total: the runs of every element it can split, those after the
    /// first it cannot included.
    std::int64_t media_run_count = 0;
};

} // namespace tranchette

// The bookkeeping of a collection's index: which top-level member the scan is inside, where the
// elements of "value" and the entries of their "Media" begin and end, and where runs of
// segment_size of them start and stop.
#pragma once

#include "scan/index/collection_index.h"
#include "scan/index/shape_problem.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tranchette {

/// Fed by IndexBuilder with the values and names of an OData collection that the index notes,
/// in document order; fills a CollectionIndex.
class CollectionNotes {
public:
    // The depths (number of open containers around a value) at which the collection's parts
    // live: the top-level object's members at 1, the elements of "value" at 2, their members at
    // 3 and the entries of an element's "Media" at 4.
    static constexpr std::size_t member_depth = 1;
    static constexpr std::size_t element_depth = 2;
    static constexpr std::size_t element_member_depth = 3;
    static constexpr std::size_t media_entry_depth = 4;
    // Values from this depth on (members of an element of "value", and deeper) matter only
    // inside the "Media" of an element that media mode indexes.
    static constexpr std::size_t first_unnoted_depth = element_member_depth;

    /// `segment_size` must be at least 1; `index` is filled as the scan goes.
    CollectionNotes(std::int64_t segment_size, CollectionIndex& index)
        : segment_size_(segment_size), index_(index) {}

    /// A value starting with `first`, a byte that begins a JSON value, begins at `at`. Fails
    /// when the document is not an object or "value" is not an array.
    [[nodiscard]] std::optional<ShapeProblem> value_start(std::size_t depth, char first,
                                                          std::size_t at);
    /// The value that began last at `depth` ends just before `at`.
    void value_end(std::size_t depth, std::size_t at);
    /// A member name, `raw` as written between its quotes (empty when the scanner did not read
    /// it), begins at `at` inside an object at `depth`. Fails when "@odata.context" or "value"
    /// appears twice in the top level.
    [[nodiscard]] std::optional<ShapeProblem> member_name(std::size_t depth, std::string_view raw,
                                                          std::size_t at);

    /// The current member of an element is its (first) "Media", which media mode indexes.
    bool in_media() const { return in_media_; }
    /// Media mode needs the "Media" of the element being scanned: its member names matter.
    bool tracks_media() const { return track_media_; }
    /// The scan is inside the top-level member "@odata.context".
    bool in_context() const { return top_member_ == TopMember::context; }
    /// The scan is inside the top-level member "value".
    bool in_value() const { return top_member_ == TopMember::value; }

private:
    // Media mode, at the end of element_: its runs go to the planned total, and the element to
    // the index if the job needs it (see CollectionIndex::media_elements).
    void note_media_element();

    // Which top-level member the scan is inside.
    enum class TopMember : std::uint8_t { other, context, value };

    std::int64_t segment_size_;
    CollectionIndex& index_;

    TopMember top_member_ = TopMember::other;
    bool seen_context_ = false;
    bool seen_value_ = false;

    // The element of "value" being scanned.
    MediaElement element_;       // what media mode needs of it, while track_media_
    bool media_stopped_ = false; // an element media mode cannot split is indexed: none after it
    bool element_is_object_ = false;
    bool track_media_ = false; // media mode needs this element's "Media"
    bool media_seen_ = false;  // a "Media" member was met in this element
    bool in_media_ = false;    // the current member of the element is its (first) "Media"
    bool media_is_array_ = false;
    std::size_t last_element_end_ = 0;
    std::size_t last_media_entry_end_ = 0;
};

} // namespace tranchette

// The bookkeeping that turns the values a scanner meets into a CollectionIndex: which top-level
// member is being read, where the elements of "value" and the entries of their "Media" begin
// and end, and where runs of segment_size of them start and stop. Shared by the scanners that
// validate a document, so that they fill the index the same way.
#pragma once

#include "scan/collection_index.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tranchette {

/// A document that is valid JSON but not a collection: what is wrong, and the byte offset the
/// message names.
struct ShapeProblem {
    std::size_t at = 0;
    std::string what;
};

/// Fed by a scanner, value by value, in document order. `depth` is the number of arrays and
/// objects open around the value (0 for the document itself); offsets are byte offsets into the
/// document.
class IndexBuilder {
public:
    /// `segment_size` must be at least 1; `index` is filled as the scan goes.
    IndexBuilder(std::int64_t segment_size, CollectionIndex& index)
        : segment_size_(segment_size), index_(index) {}

    /// A value starting with `first` begins at `at`. Fails when the document is not an object
    /// or "value" is not an array.
    [[nodiscard]] std::optional<ShapeProblem> value_start(std::size_t depth, char first,
                                                          std::size_t at) {
        if (unnoted(depth)) {
            return std::nullopt; // the common case, inside an element: nothing to note
        }
        return noted_value_start(depth, first, at);
    }
    /// The value that began last at `depth` ends just before `at`.
    void value_end(std::size_t depth, std::size_t at) {
        if (unnoted(depth)) {
            return;
        }
        noted_value_end(depth, at);
    }
    /// A member name, its contents `raw` as written between the quotes, begins at `at` inside an
    /// object at `depth`. Fails when "@odata.context" or "value" appears twice in the top level.
    [[nodiscard]] std::optional<ShapeProblem> member_name(std::size_t depth, std::string_view raw,
                                                          std::size_t at) {
        if (depth != member_depth && (depth != element_member_depth || !track_media_)) {
            return std::nullopt; // only the top level's and an indexed element's names matter
        }
        return noted_member_name(depth, raw, at);
    }

private:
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
    // Whether a value at `depth` is one the index has no use for: inside an element and not
    // the "Media" of one it indexes, or inside an entry of that "Media" (the members of the
    // entries, which are most of a media document's values).
    bool unnoted(std::size_t depth) const {
        return depth >= first_unnoted_depth && (!in_media_ || depth > media_entry_depth);
    }

    std::optional<ShapeProblem> noted_value_start(std::size_t depth, char first, std::size_t at);
    void noted_value_end(std::size_t depth, std::size_t at);
    std::optional<ShapeProblem> noted_member_name(std::size_t depth, std::string_view raw,
                                                  std::size_t at);

    // Which top-level member the scan is inside.
    enum class TopMember : std::uint8_t { other, context, value };

    std::int64_t segment_size_;
    CollectionIndex& index_;

    TopMember top_member_ = TopMember::other;
    bool seen_context_ = false;
    bool seen_value_ = false;

    // The element of "value" being scanned.
    bool element_is_object_ = false;
    bool track_media_ = false; // media mode needs this element's "Media"
    bool media_seen_ = false;  // a "Media" member was met in this element
    bool in_media_ = false;    // the current member of the element is its (first) "Media"
    bool media_is_array_ = false;
    std::size_t last_element_end_ = 0;
    std::size_t last_media_entry_end_ = 0;
};

} // namespace tranchette

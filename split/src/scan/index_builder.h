// The bookkeeping that turns the values a scanner meets into a CollectionIndex: which top-level
// member is being read, where the elements of "value" and the entries of their "Media" begin
// and end, and where runs of segment_size of them start and stop. Shared by the scanners that
// validate a document, so that they fill the index the same way.
#pragma once

#include "scan/array_at_path.h"
#include "scan/collection_index.h"
#include "scan/written_sizes.h"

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
    /// A builder for a general split: instead of a collection it looks for the array that
    /// `at_path.pointer` names, in a document of any shape, and fills `at_path` (its runs of
    /// `segment_size` entries, or why the pointer names no array). `index` gets max_depth only.
    IndexBuilder(std::int64_t segment_size, CollectionIndex& index, ArrayAtPath& at_path)
        : segment_size_(segment_size), index_(index), at_path_(&at_path) {
        at_path.depth = at_path.pointer.tokens.size();
        first_unnoted_ = 1; // the document itself, until it begins
        name_depth_ = 0;
    }

    /// Also cuts the runs by their size as written (see RunSizer) into `sizing`: the elements
    /// of "value", or the entries of the array looked for. The scanner then adds every token
    /// it meets to the tally this returns, before telling of the value that token ends (and
    /// after telling of the value it begins).
    WrittenTally& size_runs(RunSizing& sizing) {
        sizer_.emplace(sizing);
        line_ending_size_ = sizing.line_ending_size;
        return sizer_->tally();
    }

    // The calls below are made for every value and name. A scan that never sizes runs calls
    // them with `sized` false, which leaves out the test for the sizer.

    /// A value starting with `first` begins at `at`. Fails when the document is not an object
    /// or "value" is not an array.
    template <bool sized = true>
    [[nodiscard]] std::optional<ShapeProblem> value_start(std::size_t depth, char first,
                                                          std::size_t at) {
        if (unnoted(depth)) {
            return std::nullopt; // the common case, inside an element: nothing to note
        }
        if (sized && sizer_) {
            return sized_value_start(depth, first, at);
        }
        return noted_value_start(depth, first, at);
    }
    /// The value that began last at `depth` ends just before `at`.
    template <bool sized = true> void value_end(std::size_t depth, std::size_t at) {
        if (unnoted(depth)) {
            return;
        }
        if (sized && sizer_) {
            sized_value_end(depth, at);
            return;
        }
        noted_value_end(depth, at);
    }
    /// A member name of `size` bytes as written between its quotes begins at `at` inside an
    /// object at `depth`; `raw` is those bytes, or empty when the scanner does not read a name
    /// that long (none it could be looked up by). Fails when "@odata.context" or "value"
    /// appears twice in the top level, or, in a general split, the member the pointer follows
    /// appears twice in an object on its way.
    [[nodiscard]] std::optional<ShapeProblem> member_name(std::size_t depth, std::string_view raw,
                                                          std::size_t size, std::size_t at) {
        if (depth != name_depth_ && (depth != element_member_depth || !track_media_)) {
            return std::nullopt; // only the top level's and an indexed element's names matter
        }
        if (raw.size() != size) {
            // Not read, so none looked up: not even an empty name, which a pointer may name.
            if (at_path_ != nullptr) {
                child_next_ = false;
                return std::nullopt;
            }
            raw = {};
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
        return depth >= first_unnoted_ && (!in_media_ || depth > media_entry_depth);
    }

    // A value at `depth` is an entry of the array being cut by size.
    bool is_sized_entry(std::size_t depth) const {
        return at_path_ != nullptr ? in_target_ && depth == at_path_->depth + 1
                                   : in_records_ && depth == element_depth;
    }
    // The values the sizer is told of: the entries of the array cut by size, the array itself,
    // and a collection's context. All lie at depths the index notes.
    std::optional<ShapeProblem> sized_value_start(std::size_t depth, char first, std::size_t at);
    void sized_value_end(std::size_t depth, std::size_t at);
    std::optional<ShapeProblem> noted_value_start(std::size_t depth, char first, std::size_t at);
    void noted_value_end(std::size_t depth, std::size_t at);
    std::optional<ShapeProblem> noted_member_name(std::size_t depth, std::string_view raw,
                                                  std::size_t at);
    // Media mode, at the end of element_: its runs go to the planned total, and the element to
    // the index if the job needs it (see CollectionIndex::media_elements).
    void note_media_element();
    void path_value_start(std::size_t depth, char first, std::size_t at);
    void path_value_end(std::size_t depth, std::size_t at);
    std::optional<ShapeProblem> path_member_name(std::string_view raw, std::size_t at);
    // A value on the path begins: the pointer's target, or a container to look into.
    void on_path(std::size_t depth, char first, std::size_t at);
    void path_problem(std::string what, std::size_t at);
    // Done with the value at matched_ (the array found, or what the pointer names instead):
    // from now on the values on the path around it are watched until they end, for a second
    // member of the name the pointer followed in each.
    void watch_around_path();

    // Which top-level member the scan is inside.
    enum class TopMember : std::uint8_t { other, context, value };

    std::int64_t segment_size_;
    CollectionIndex& index_;
    // The first depth whose values the index has no use for, and the depth of the member names
    // it looks at (the top level's in a collection).
    std::size_t first_unnoted_ = first_unnoted_depth;
    std::size_t name_depth_ = member_depth;

    // A general split: the array looked for, and how far the open values follow its pointer.
    ArrayAtPath* at_path_ = nullptr;
    // Depth of the deepest open value on the path; once path_done_, the values on the path at
    // depths below it are the ones still open.
    std::size_t matched_ = 0;
    char container_ = 0;               // '{' or '[': the value at matched_, while looked into
    bool child_next_ = false;          // the next value at matched_ + 1 is the one named
    std::int64_t entry_index_ = 0;     // entries begun so far in the array at matched_
    std::int64_t wanted_index_ = -1;   // the entry the pointer names there (-1: none)
    bool in_target_ = false;           // the array named is open
    bool path_done_ = false;           // found and closed, or not to be found
    std::size_t last_entry_end_ = 0;

    // Cutting by size.
    std::optional<RunSizer> sizer_;
    std::size_t line_ending_size_ = 1;
    std::size_t entry_begin_ = 0;      // of the entry being measured
    bool in_records_ = false;          // "value" is open (a collection cut by size)
    std::uint64_t context_bytes_ = 4;  // "@odata.context" as written ("null" without it)

    TopMember top_member_ = TopMember::other;
    bool seen_context_ = false;
    bool seen_value_ = false;

    // The element of "value" being scanned.
    MediaElement element_;     // what media mode needs of it, while track_media_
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

// What turns the values a scanner meets into an index: a collection's (CollectionNotes), the
// array a path names (PathSearch), and the runs cut by size (SizedRuns), each fed only the
// values and names it needs. Shared by the scanners that validate a document, so that they fill
// the index the same way.
#pragma once

#include "scan/index/collection_index.h"
#include "scan/index/collection_notes.h"
#include "scan/index/path_search.h"
#include "scan/index/shape_problem.h"
#include "scan/index/sized_runs.h"
#include "scan/path/array_at_path.h"
#include "scan/size/written_sizes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tranchette {

/// Fed by a scanner, value by value, in document order. `depth` is the number of arrays and
/// objects open around the value (0 for the document itself); offsets are byte offsets into the
/// document.
class IndexBuilder {
public:
    /// `segment_size` must be at least 1; `index` is filled as the scan goes. With `at_path`, a
    /// builder for a general split: instead of a collection it looks for the array that
    /// `at_path->pointer` names, in a document of any shape, and fills `*at_path` (its runs of
    /// `segment_size` entries, or why the pointer names no array); `index` gets max_depth only.
    IndexBuilder(std::int64_t segment_size, CollectionIndex& index, ArrayAtPath* at_path)
        : collection_(segment_size, index) {
        if (at_path != nullptr) {
            path_.emplace(segment_size, *at_path, depths_);
        }
    }
    // The path search holds on to depths_.
    IndexBuilder(const IndexBuilder&) = delete;
    IndexBuilder& operator=(const IndexBuilder&) = delete;

    /// Also cuts the runs by their size as written (see RunSizer) into `sizing`: the elements
    /// of "value", or the entries of the array looked for. The scanner then adds every token
    /// it meets to the tally this returns, before telling of the value that token ends (and
    /// after telling of the value it begins).
    WrittenTally& size_runs(RunSizing& sizing) {
        sizes_.emplace(sizing);
        return sizes_->tally();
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
        if (sized && sizes_) {
            return sized_value_start(depth, first, at);
        }
        return noted_value_start(depth, first, at);
    }
    /// The value that began last at `depth` ends just before `at`.
    template <bool sized = true> void value_end(std::size_t depth, std::size_t at) {
        if (unnoted(depth)) {
            return;
        }
        if (sized && sizes_) {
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
        if (depth != depths_.name_depth &&
            (depth != CollectionNotes::element_member_depth || !collection_.tracks_media())) {
            return std::nullopt; // only the top level's and an indexed element's names matter
        }
        if (raw.size() != size) {
            // Not read, so none looked up: not even an empty name, which a pointer may name.
            if (path_) {
                path_->name_not_read();
                return std::nullopt;
            }
            raw = {};
        }
        return path_ ? path_->member_name(raw, at) : collection_.member_name(depth, raw, at);
    }

private:
    // Whether a value at `depth` is one the index has no use for: inside an element and not
    // the "Media" of one it indexes, or inside an entry of that "Media" (the members of the
    // entries, which are most of a media document's values).
    bool unnoted(std::size_t depth) const {
        return depth >= depths_.first_unnoted &&
               (!collection_.in_media() || depth > CollectionNotes::media_entry_depth);
    }

    // A value at `depth` is an entry of the array being cut by size.
    bool is_sized_entry(std::size_t depth) const {
        return path_ ? path_->in_target() && depth == path_->entry_depth()
                     : sizes_->in_records() && depth == CollectionNotes::element_depth;
    }
    // The values the sizer is told of: the entries of the array cut by size, the array itself,
    // and a collection's context. All lie at depths the index notes.
    std::optional<ShapeProblem> sized_value_start(std::size_t depth, char first, std::size_t at);
    void sized_value_end(std::size_t depth, std::size_t at);
    std::optional<ShapeProblem> noted_value_start(std::size_t depth, char first, std::size_t at);
    void noted_value_end(std::size_t depth, std::size_t at);

    // The depths whose values and names are passed on: a collection's, until a path search
    // moves them.
    NotedDepths depths_{CollectionNotes::first_unnoted_depth, CollectionNotes::member_depth};
    CollectionNotes collection_;
    std::optional<PathSearch> path_; // a general split
    std::optional<SizedRuns> sizes_; // cutting by size
};

} // namespace tranchette

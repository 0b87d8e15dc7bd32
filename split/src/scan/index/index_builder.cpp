/*
 * Routes each noted value to the collection's notes or to the path search, and to the sizer when
 * runs are cut by size. The sized variants wrap the noted ones: they ask the notes where the scan
 * is, tell the sizer, and pass the value on, so the order of the two decides which state the tests
 * see.
 */
#include "scan/index/index_builder.h"

#include "json_chars.h"

namespace tranchette {

std::optional<ShapeProblem> IndexBuilder::sized_value_start(std::size_t depth, char first,
                                                            std::size_t at) {
    const bool entry = is_sized_entry(depth);
    const bool context =
        !path_ && depth == CollectionNotes::member_depth && collection_.in_context();
    if ((entry || context) && starts_json_value(first)) {
        sizes_->entry_start(at);
    }
    if (!path_ && starts_json_value(first)) {
        if (entry) {
            sizes_->element_start();
        } else if (depth == CollectionNotes::element_member_depth && collection_.in_media()) {
            sizes_->media_start(first == '[');
        } else if (depth == CollectionNotes::media_entry_depth && collection_.in_media()) {
            sizes_->media_entry_start();
        }
    }
    // Entry and "Media" tests come before this call, but records_begin comes after it, so a
    // "value" that is not an array never starts the records.
    std::optional<ShapeProblem> problem = noted_value_start(depth, first, at);
    if (!path_ && !problem && depth == CollectionNotes::member_depth && collection_.in_value()) {
        sizes_->records_begin(CollectionNotes::element_depth);
    }
    return problem;
}

void IndexBuilder::sized_value_end(std::size_t depth, std::size_t at) {
    if (is_sized_entry(depth)) {
        sizes_->entry_end(at);
        if (!path_) {
            sizes_->element_end();
        }
    } else if (!path_ && depth == CollectionNotes::element_member_depth && collection_.in_media()) {
        sizes_->media_end();
    } else if (!path_ && depth == CollectionNotes::media_entry_depth && collection_.in_media()) {
        // An array lies one depth above its entries: "value" at depth 1 has its elements at 2.
        sizes_->media_entry_end();
    } else if (is_sized_entry(depth + 1)) { // the array itself
        sizes_->array_end();
    } else if (!path_ && depth == CollectionNotes::member_depth && collection_.in_context()) {
        sizes_->context_end();
    }
    // Must come last: it clears in_media_ when a "Media" ends and in_target_ when the path's array
    // ends, and the tests above need both still set.
    noted_value_end(depth, at);
}

std::optional<ShapeProblem> IndexBuilder::noted_value_start(std::size_t depth, char first,
                                                            std::size_t at) {
    if (!starts_json_value(first)) {
        return std::nullopt; // not a value at all: the grammar error is reported instead
    }
    if (!path_) {
        return collection_.value_start(depth, first, at);
    }
    // True only for the array the pointer names. A pointer that names none is recorded in the
    // path's result and does not fail the scan here.
    if (path_->value_start(depth, first, at) && sizes_) {
        sizes_->array_begins(depth);
    }
    return std::nullopt;
}

void IndexBuilder::noted_value_end(std::size_t depth, std::size_t at) {
    if (path_) {
        path_->value_end(depth, at);
        return;
    }
    collection_.value_end(depth, at);
}

} // namespace tranchette

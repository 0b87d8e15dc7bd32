/*
 * Turns the starts, ends and names of a document's values into the spans and runs of the index. A
 * span is opened with its end equal to its start and completed when the value ends, so calls must
 * come in document order: a member's name, its value's start, then its end. The last top-level
 * name decides whether deeper values count. The first element of "value" is indexed both as a
 * record and for its "Media"; its end settles which of the two the later elements get.
 */
#include "scan/index/collection_notes.h"

#include "json_chars.h"

namespace tranchette {

std::optional<ShapeProblem> CollectionNotes::value_start(std::size_t depth, char first,
                                                         std::size_t at) {
    // Values deeper than a Media entry never come here (see unnoted()).
    if (depth > member_depth && top_member_ != TopMember::value) {
        return std::nullopt; // inside another top-level member: not part of the collection
    }
    if (depth == 0) {
        if (first != '{') {
            return ShapeProblem{at, "the top level is not an object"};
        }
        return std::nullopt;
    }
    if (depth == member_depth) {
        if (top_member_ == TopMember::value) {
            if (first != '[') {
                return ShapeProblem{at, "'value' is not an array"};
            }
            index_.value_present = true;
        } else if (top_member_ == TopMember::context) {
            // Created at the value's start, so that value_end has a span to complete.
            index_.odata_context = Span{at, at};
        }
        return std::nullopt;
    }
    if (depth == element_depth) {
        const std::int64_t k = index_.value_count;
        element_is_object_ = first == '{';
        // first_has_media is settled only when the first element ends, so that element is tracked
        // by its number instead.
        track_media_ = k == 0 || index_.first_has_media;
        media_seen_ = false;
        in_media_ = false;
        media_is_array_ = false;
        // value_count holds the elements already ended, which makes k this one's index. With a
        // segment_size of 2, elements 0 and 2 open runs, and the end of element 1 closes the
        // first.
        if (!index_.first_has_media && k % segment_size_ == 0) {
            index_.record_runs.push_back(Span{at, at});
        }
        if (track_media_) {
            element_ = MediaElement{};
            element_.position = k;
            // Stands until a "Media" name is met. An element that is not an object meets none and
            // keeps it, with its own start as the offset.
            element_.problem = MediaProblem::missing;
            element_.problem_offset = at;
            element_.element = Span{at, at};
            element_.first_run = index_.media_runs.size();
        }
    } else if (depth == element_member_depth && in_media_) {
        element_.media = Span{at, at};
        media_is_array_ = first == '[';
        if (!media_is_array_ && element_.problem == MediaProblem::none) {
            element_.problem = MediaProblem::not_an_array;
            element_.problem_offset = at;
        }
    } else if (depth == media_entry_depth && in_media_ && media_is_array_) {
        // Past the element the job stops at, entries are only counted.
        if (!media_stopped_ && element_.media_count % segment_size_ == 0) {
            index_.media_runs.push_back(Span{at, at});
        }
    }
    return std::nullopt;
}

void CollectionNotes::value_end(std::size_t depth, std::size_t at) {
    if (depth == member_depth) {
        if (top_member_ == TopMember::context) {
            index_.odata_context->end = at;
        } else if (top_member_ == TopMember::value && !index_.first_has_media &&
                   index_.value_count % segment_size_ != 0) {
            index_.record_runs.back().end = last_element_end_; // the shorter last run
        }
        return;
    }
    if (top_member_ != TopMember::value) {
        return;
    }
    if (depth == element_depth) {
        const std::int64_t k = index_.value_count++;
        // Kept for a shorter last run: the end of "value" itself lies past the closing bracket,
        // which a run must not include.
        last_element_end_ = at;
        if (k == 0 && media_seen_) {
            // The first element decides: media mode needs no record runs, and from now on every
            // element's "Media" is looked at.
            index_.first_has_media = true;
            // Drops the run opened when the first element began, before its members were known.
            index_.record_runs.clear();
            index_.record_runs.shrink_to_fit();
        }
        if (index_.first_has_media) {
            element_.element.end = at;
            note_media_element();
        } else if (index_.value_count % segment_size_ == 0) {
            index_.record_runs.back().end = at;
        }
    } else if (depth == element_member_depth && in_media_) {
        element_.media.end = at;
        // The remainder is 0 for an empty array too, so back() is reached only with a run of this
        // element open. Three entries at a segment_size of 2 leave the second run open, and it
        // ends with the third entry.
        if (!media_stopped_ && media_is_array_ && element_.media_count % segment_size_ != 0) {
            index_.media_runs.back().end = last_media_entry_end_;
        }
        // The count goes up when an element ends, so 0 means the first is still open. A "Media"
        // that is not an array gives 0, as no entry was counted.
        if (index_.value_count == 0) {
            index_.first_media_count = element_.media_count;
        }
        in_media_ = false;
    } else if (depth == media_entry_depth && in_media_ && media_is_array_) {
        ++element_.media_count;
        last_media_entry_end_ = at;
        if (!media_stopped_ && element_.media_count % segment_size_ == 0) {
            index_.media_runs.back().end = at;
        }
    }
}

void CollectionNotes::note_media_element() {
    if (media_stopped_) {
        // The job stops at an earlier element, but plans this one's files all the same.
        if (element_.problem == MediaProblem::none) {
            // Rounds up, since no runs were stored to count: 5 entries at a segment_size of 2 give
            // 2 + 1 = 3.
            index_.media_run_count += element_.media_count / segment_size_ +
                                      (element_.media_count % segment_size_ != 0 ? 1 : 0);
        }
        return;
    }
    if (element_.problem != MediaProblem::none) {
        // The job stops here, after the earlier elements' files: it needs the problem, not the
        // runs found before the problem was (a "Media" met twice).
        index_.media_runs.resize(element_.first_run);
        index_.media_elements.push_back(element_);
        media_stopped_ = true;
        return;
    }
    // Runs are appended element by element, so those from first_run to the end of the list are
    // this element's.
    const std::size_t runs = index_.media_runs.size() - element_.first_run;
    if (runs != 0) { // an empty "Media" gives no file, and needs no entry
        index_.media_run_count += static_cast<std::int64_t>(runs);
        index_.media_elements.push_back(element_);
    }
}

std::optional<ShapeProblem> CollectionNotes::member_name(std::size_t depth, std::string_view raw,
                                                         std::size_t at) {
    if (depth == member_depth) {
        // Reset first, so that values under any other name are not taken for parts of the member
        // before it.
        top_member_ = TopMember::other;
        // The two members the job looks up must appear once; any other name may repeat.
        const std::string_view looked_up = json_string_equals(raw, "@odata.context")
                                               ? "@odata.context"
                                           : json_string_equals(raw, "value") ? "value"
                                                                              : "";
        if (!looked_up.empty()) {
            const bool context = looked_up == "@odata.context";
            bool& seen = context ? seen_context_ : seen_value_;
            if (seen) {
                return ShapeProblem{at, "duplicate member '" + std::string(looked_up) + "'"};
            }
            seen = true;
            top_member_ = context ? TopMember::context : TopMember::value;
        }
    } else if (depth == element_member_depth && top_member_ == TopMember::value &&
               element_is_object_ && track_media_) {
        // Cleared at each name, so a second "Media" stays false and its entries add no runs or
        // counts.
        in_media_ = false;
        if (json_string_equals(raw, "Media")) {
            if (media_seen_) {
                // The first problem met is kept: a "Media" that was not an array is reported as
                // such even when another follows.
                if (element_.problem == MediaProblem::none) {
                    element_.problem = MediaProblem::duplicate;
                    element_.problem_offset = at;
                }
            } else {
                media_seen_ = true;
                in_media_ = true;
                element_.problem = MediaProblem::none;
            }
        }
    }
    return std::nullopt;
}

} // namespace tranchette

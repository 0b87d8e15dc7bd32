#include "scan/index_builder.h"

#include "json_text.h"

namespace tranchette {

namespace {

bool starts_json_value(char c) {
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
           c == 'f' || c == 'n';
}

} // namespace

std::optional<ShapeProblem> IndexBuilder::noted_member_name(std::size_t depth, std::string_view raw,
                                                            std::size_t at) {
    if (depth == member_depth) {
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
        in_media_ = false;
        if (json_string_equals(raw, "Media")) {
            MediaElement& element = index_.media_elements.back();
            if (media_seen_) {
                if (element.problem == MediaProblem::none) {
                    element.problem = MediaProblem::duplicate;
                    element.problem_offset = at;
                }
            } else {
                media_seen_ = true;
                in_media_ = true;
                element.problem = MediaProblem::none;
            }
        }
    }
    return std::nullopt;
}

std::optional<ShapeProblem> IndexBuilder::noted_value_start(std::size_t depth, char first,
                                                            std::size_t at) {
    // Values deeper than a Media entry never come here (see unnoted()).
    if (depth > member_depth && top_member_ != TopMember::value) {
        return std::nullopt; // inside another top-level member: not part of the collection
    }
    if (!starts_json_value(first)) {
        return std::nullopt; // not a value at all: the grammar error is reported instead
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
            index_.odata_context = Span{at, at};
        }
        return std::nullopt;
    }
    if (depth == element_depth) {
        const std::int64_t k = index_.value_count;
        element_is_object_ = first == '{';
        track_media_ = k == 0 || index_.first_has_media;
        media_seen_ = false;
        in_media_ = false;
        media_is_array_ = false;
        if (!index_.first_has_media && k % segment_size_ == 0) {
            index_.record_runs.push_back(Span{at, at});
        }
        if (track_media_) {
            MediaElement element;
            element.problem = MediaProblem::missing;
            element.problem_offset = at;
            element.element = Span{at, at};
            element.first_run = index_.media_runs.size();
            index_.media_elements.push_back(element);
        }
    } else if (depth == element_member_depth && in_media_) {
        MediaElement& element = index_.media_elements.back();
        element.media = Span{at, at};
        media_is_array_ = first == '[';
        if (!media_is_array_ && element.problem == MediaProblem::none) {
            element.problem = MediaProblem::not_an_array;
            element.problem_offset = at;
        }
    } else if (depth == media_entry_depth && in_media_ && media_is_array_) {
        MediaElement& element = index_.media_elements.back();
        if (element.media_count % segment_size_ == 0) {
            index_.media_runs.push_back(Span{at, at});
        }
    }
    return std::nullopt;
}

void IndexBuilder::noted_value_end(std::size_t depth, std::size_t at) {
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
        last_element_end_ = at;
        if (track_media_) {
            index_.media_elements.back().element.end = at;
        }
        if (k == 0 && media_seen_) {
            // The first element decides: media mode needs no record runs, and from now on every
            // element's "Media" is indexed.
            index_.first_has_media = true;
            index_.record_runs.clear();
            index_.record_runs.shrink_to_fit();
            return;
        }
        if (!index_.first_has_media && index_.value_count % segment_size_ == 0) {
            index_.record_runs.back().end = at;
        }
        if (k == 0) {
            index_.media_elements.clear(); // record mode: media details are not needed
        }
    } else if (depth == element_member_depth && in_media_) {
        MediaElement& element = index_.media_elements.back();
        element.media.end = at;
        if (media_is_array_ && element.media_count % segment_size_ != 0) {
            index_.media_runs.back().end = last_media_entry_end_;
        }
        if (index_.media_elements.size() == 1) {
            index_.first_media_count = element.media_count;
        }
        in_media_ = false;
    } else if (depth == media_entry_depth && in_media_ && media_is_array_) {
        MediaElement& element = index_.media_elements.back();
        ++element.media_count;
        last_media_entry_end_ = at;
        if (element.media_count % segment_size_ == 0) {
            index_.media_runs.back().end = at;
        }
    }
}

} // namespace tranchette

/*
 * Follows a scanner through a document and notes where runs of segment_size_ entries begin and
 * end. With at_path_ null, the fixed depths of a collection decide what a value is; otherwise the
 * path functions descend along the pointer, with matched_ as the depth reached. When there is a
 * sizer, the sized functions wrap the noted ones and measure the same values. A name has to be
 * reported before its value, because the value handlers read what the name left in top_member_,
 * in_media_ or child_next_.
 */
#include "scan/index_builder.h"

#include "json_chars.h"

#include <algorithm>

namespace tranchette {

namespace {

// Judges by the first byte alone, so a misspelt "nul" passes here; the rest of the token is not
// looked at.
bool starts_json_value(char c) {
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
           c == 'f' || c == 'n';
}

} // namespace

std::optional<ShapeProblem> IndexBuilder::sized_value_start(std::size_t depth, char first,
                                                            std::size_t at) {
    const bool entry = is_sized_entry(depth);
    const bool context =
        at_path_ == nullptr && depth == member_depth && top_member_ == TopMember::context;
    if ((entry || context) && starts_json_value(first)) {
        sizer_->measure_from();
        entry_begin_ = at;
    }
    std::optional<ShapeProblem> problem = noted_value_start(depth, first, at);
    // Entries are measured only once "value" was not refused: a "value" that is an object leaves
    // in_records_ false. The envelope takes the context measured so far, which is 4 bytes ("null")
    // if none has ended yet.
    if (at_path_ == nullptr && !problem && depth == member_depth &&
        top_member_ == TopMember::value) {
        in_records_ = true;
        sizer_->begin_entries(element_depth,
                              collection_envelope_bytes(context_bytes_, line_ending_size_));
    }
    return problem;
}

// The sizer is told first, since noted_value_end clears in_target_ when the array of a path
// closes, and is_sized_entry would then no longer recognise it.
void IndexBuilder::sized_value_end(std::size_t depth, std::size_t at) {
    if (is_sized_entry(depth)) {
        sizer_->end_entry(entry_begin_, at);
    } else if (is_sized_entry(depth + 1)) { // the array itself
        sizer_->finish();
        in_records_ = false;
    } else if (at_path_ == nullptr && depth == member_depth &&
               top_member_ == TopMember::context) {
        context_bytes_ = sizer_->measured(); // the context's value
    }
    noted_value_end(depth, at);
}

std::optional<ShapeProblem> IndexBuilder::noted_member_name(std::size_t depth, std::string_view raw,
                                                            std::size_t at) {
    if (at_path_ != nullptr) {
        return path_member_name(raw, at);
    }
    if (depth == member_depth) {
        // Reset for each top-level name, so the values under an unrelated member are not taken for
        // elements of "value". A name that was not read arrives empty and ends up here too.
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
        // Any further name in the element ends the interest in "Media". A second "Media" therefore
        // leaves this false, and its value is not noted.
        in_media_ = false;
        if (json_string_equals(raw, "Media")) {
            if (media_seen_) {
                // The first problem is kept: a "Media" that was no array stays not_an_array even
                // when the name comes again.
                if (element_.problem == MediaProblem::none) {
                    element_.problem = MediaProblem::duplicate;
                    element_.problem_offset = at;
                }
            } else {
                media_seen_ = true;
                in_media_ = true;
                // Takes back the "missing" assumed when the element began; the value that follows
                // may still set not_an_array.
                element_.problem = MediaProblem::none;
            }
        }
    }
    return std::nullopt;
}

std::optional<ShapeProblem> IndexBuilder::noted_value_start(std::size_t depth, char first,
                                                            std::size_t at) {
    if (at_path_ != nullptr) {
        if (starts_json_value(first)) {
            path_value_start(depth, first, at);
        }
        return std::nullopt;
    }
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
            // Opened as an empty span; noted_value_end moves its end when the context closes.
            index_.odata_context = Span{at, at};
        }
        return std::nullopt;
    }
    if (depth == element_depth) {
        const std::int64_t k = index_.value_count;
        element_is_object_ = first == '{';
        // The first element is tracked to find out which mode applies, later ones only if it had a
        // "Media". Its record run is opened below all the same, and dropped at its end if media
        // mode begins.
        track_media_ = k == 0 || index_.first_has_media;
        media_seen_ = false;
        in_media_ = false;
        media_is_array_ = false;
        // value_count still excludes this element, so k counts from 0: with segment_size_ 3,
        // elements 0, 3 and 6 each open a run.
        if (!index_.first_has_media && k % segment_size_ == 0) {
            index_.record_runs.push_back(Span{at, at});
        }
        // "missing" holds until a "Media" name is met, so an element that is not an object keeps
        // it, with its own start as the offset. first_run marks where this element's runs begin in
        // media_runs.
        if (track_media_) {
            element_ = MediaElement{};
            element_.position = k;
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

void IndexBuilder::noted_value_end(std::size_t depth, std::size_t at) {
    if (at_path_ != nullptr) {
        path_value_end(depth, at);
        return;
    }
    if (depth == member_depth) {
        if (top_member_ == TopMember::context) {
            index_.odata_context->end = at;
        } else if (top_member_ == TopMember::value && !index_.first_has_media &&
                   index_.value_count % segment_size_ != 0) {
            // A remainder of 0 means that there were no elements, and so no run to close, or that
            // the last run is already closed. With segment_size_ 3 and 7 elements, 7 % 3 = 1: the
            // third run ends with the seventh element, not at the bracket.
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
        // Having the name is enough: a first "Media" that is null or empty also switches to media
        // mode.
        if (k == 0 && media_seen_) {
            // The first element decides: media mode needs no record runs, and from now on every
            // element's "Media" is looked at.
            index_.first_has_media = true;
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
        // Once stopped, no runs are opened, so back() would be a run of an earlier element and
        // must not be touched.
        if (!media_stopped_ && media_is_array_ && element_.media_count % segment_size_ != 0) {
            index_.media_runs.back().end = last_media_entry_end_;
        }
        // value_count rises only when an element ends, so 0 here means the first element is still
        // open.
        if (index_.value_count == 0) {
            index_.first_media_count = element_.media_count;
        }
        in_media_ = false;
    } else if (depth == media_entry_depth && in_media_ && media_is_array_) {
        // Counted before the test, unlike at the start of an entry: with segment_size_ 3, the
        // third entry makes the count 3 and closes the run opened at count 0.
        ++element_.media_count;
        last_media_entry_end_ = at;
        if (!media_stopped_ && element_.media_count % segment_size_ == 0) {
            index_.media_runs.back().end = at;
        }
    }
}

void IndexBuilder::note_media_element() {
    if (media_stopped_) {
        // The job stops at an earlier element, but plans this one's files all the same.
        if (element_.problem == MediaProblem::none) {
            // Rounds up, as a shorter last run is a file too: 7 entries in runs of 3 give 2 + 1 =
            // 3.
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
    const std::size_t runs = index_.media_runs.size() - element_.first_run;
    if (runs != 0) { // an empty "Media" gives no file, and needs no entry
        index_.media_run_count += static_cast<std::int64_t>(runs);
        index_.media_elements.push_back(element_);
    }
}

// The default covers digits and the minus sign, so callers must already have checked the byte with
// starts_json_value.
const char* json_kind_text(char first) {
    switch (first) {
    case '{':
        return "an object";
    case '[':
        return "an array";
    case '"':
        return "a string";
    case 't':
        return "true";
    case 'f':
        return "false";
    case 'n':
        return "null";
    default:
        return "a number";
    }
}

// The problem is stored in at_path_ rather than returned, so it does not stop the scan by itself.
// matched_ must already be the depth of the value concerned, because the watch starts from it.
void IndexBuilder::path_problem(std::string what, std::size_t at) {
    at_path_->problem = "the path '" + at_path_->pointer.text + "' " + std::move(what);
    at_path_->problem_at = at;
    watch_around_path();
}

// Member names carry the depth of their values, so those beside the finished value are at
// matched_. For tokens "a" and "b" with the array at depth 2, names at depth 2 are watched first,
// then those at depth 1 once "a" ends. The minimum of 1 keeps the end of the document noted.
void IndexBuilder::watch_around_path() {
    path_done_ = true;
    // The ends of the values still open around matched_, and the document's.
    first_unnoted_ = std::max<std::size_t>(matched_, 1);
    name_depth_ = matched_; // the innermost one's names (none when it is an array)
}

void IndexBuilder::on_path(std::size_t depth, char first, std::size_t at) {
    ArrayAtPath& path = *at_path_;
    matched_ = depth;
    // All tokens are used up, so this is the value named. A pointer without tokens gets here at
    // depth 0, with the document itself.
    if (depth == path.depth) {
        if (first != '[') {
            path_problem("names " + std::string(json_kind_text(first)) + ", not an array,", at);
            return;
        }
        in_target_ = true;
        path.array_begin = at;
        // The envelope is worked out before the first entry begins, since sized_value_start then
        // restarts the measuring.
        if (sizer_) {
            sizer_->begin_entries(depth + 1, document_envelope_bytes(sizer_->measured(), depth + 1,
                                                                     line_ending_size_));
        }
        first_unnoted_ = depth + 2; // its entries, not what they hold
        name_depth_ = 0;
        return;
    }
    const std::string& token = path.pointer.tokens[depth];
    if (first != '{' && first != '[') {
        path_problem("names nothing: '" + pointer_prefix(path.pointer, depth) + "' is " +
                         json_kind_text(first) + ", which has no '" + token + "',",
                     at);
        return;
    }
    container_ = first;
    child_next_ = false;
    entry_index_ = 0;
    // A token that is no array index gives -1, which entry_index_ never equals; the array is then
    // read to its end and reported as lacking the entry.
    wanted_index_ = first == '[' ? array_index_token(token).value_or(-1) : -1;
    // Only the direct children, at depth + 1, are noted. The limit moves deeper when one of them
    // turns out to be on the path.
    first_unnoted_ = depth + 2;
    name_depth_ = first == '{' ? depth + 1 : 0;
}

std::optional<ShapeProblem> IndexBuilder::path_member_name(std::string_view raw,
                                                            std::size_t at) {
    if (!path_done_) {
        // The container at depth matched_ is looked into with the token of the same number, since
        // tokens count from 0 and the document is at depth 0.
        child_next_ = json_string_equals(raw, at_path_->pointer.tokens[matched_]);
        return std::nullopt;
    }
    // An object around the path, which has had the member the pointer follows: most readers
    // keep the last of two, and would not see what the split cut.
    const std::string& token = at_path_->pointer.tokens[name_depth_ - 1];
    if (json_string_equals(raw, token)) {
        return ShapeProblem{at, "duplicate member '" + token + "'"};
    }
    return std::nullopt;
}

void IndexBuilder::path_value_start(std::size_t depth, char first, std::size_t at) {
    ArrayAtPath& path = *at_path_;
    if (depth == 0) {
        path.document_begin = at;
        on_path(0, first, at);
        return;
    }
    if (path_done_) {
        return;
    }
    if (in_target_) {
        // count rises when an entry ends, so here it is the index of the entry that begins.
        if (depth == path.depth + 1 && path.count % segment_size_ == 0) {
            path.runs.push_back(Span{at, at});
        }
        return;
    }
    if (depth != matched_ + 1) {
        return;
    }
    // Both are updated before on_path, which resets them for the container it enters; doing it
    // afterwards would start that container's count at 1.
    const bool named = container_ == '{' ? child_next_ : entry_index_ == wanted_index_;
    child_next_ = false;
    ++entry_index_;
    if (named) {
        on_path(depth, first, at);
    }
}

void IndexBuilder::path_value_end(std::size_t depth, std::size_t at) {
    ArrayAtPath& path = *at_path_;
    // No return here: the document may also be the array named, or the container still being
    // looked into, and is then handled below as well.
    if (depth == 0) {
        path.document_end = at;
    }
    if (path_done_) {
        if (depth + 1 == matched_) { // a value around the path ends: look around the one outside
            matched_ = depth;
            watch_around_path();
        }
        return;
    }
    if (in_target_) {
        if (depth == path.depth + 1) {
            ++path.count;
            last_entry_end_ = at;
            if (path.count % segment_size_ == 0) {
                path.runs.back().end = at;
            }
        } else if (depth == path.depth) {
            if (path.count % segment_size_ != 0) {
                path.runs.back().end = last_entry_end_; // the shorter last run
            }
            path.array_end = at;
            path.found = true;
            in_target_ = false;
            watch_around_path();
        }
        return;
    }
    // A child on the path would have moved matched_ deeper, so ending at this depth means none was
    // met. For [10, 20] and token "2", entry_index_ stops at 2 and the message says 2 entries. The
    // offset at - 1 is the closing bracket, as at lies just past it.
    if (depth == matched_) {
        // The container the pointer looks into ends without the value it names.
        const std::string prefix = pointer_prefix(path.pointer, depth);
        const std::string& token = path.pointer.tokens[depth];
        path_problem(container_ == '{'
                         ? "names nothing: the object '" + prefix + "' has no member '" + token +
                               "'; it ends"
                         : "names nothing: the array '" + prefix + "' has " +
                               std::to_string(entry_index_) + (entry_index_ == 1 ? " entry" : " entries") +
                               " and no entry '" + token + "'; it ends",
                     at - 1);
    }
}

} // namespace tranchette

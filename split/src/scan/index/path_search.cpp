/*
 * Follows a JSON Pointer down the document one token at a time. matched_ is the depth of the
 * deepest value reached, and tokens[matched_] names the child wanted next; a name or an entry
 * count picks that child, and on_path moves down to it. Once the array has closed or the search
 * has failed, the walk turns outward, watching the enclosing objects for a repeated member. Both
 * phases steer which calls arrive by moving the shared depths_.
 */
#include "scan/index/path_search.h"

#include "json_chars.h"

#include <algorithm>

namespace tranchette {

// The default relies on the caller passing only bytes that begin a JSON value, which leaves digits
// and the minus sign.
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

// Stores the failure instead of returning it, so the scan goes on and can still find a duplicate
// around the path.
void PathSearch::path_problem(std::string what, std::size_t at) {
    at_path_.problem = "the path '" + at_path_.pointer.text + "' " + std::move(what);
    at_path_.problem_at = at;
    watch_around_path();
}

void PathSearch::watch_around_path() {
    path_done_ = true;
    // The ends of the values still open around matched_, and the document's.
    depths_.first_unnoted = std::max<std::size_t>(matched_, 1);
    // Names count the object they are in, so the siblings of a value at depth 2 are names at depth
    // 2, checked against tokens[1]. When their object ends, matched_ drops to 1 and tokens[0] is
    // next.
    depths_.name_depth = matched_; // the innermost one's names (none when it is an array)
}

bool PathSearch::on_path(std::size_t depth, char first, std::size_t at) {
    ArrayAtPath& path = at_path_;
    matched_ = depth;
    if (depth == path.depth) {
        if (first != '[') {
            path_problem("names " + std::string(json_kind_text(first)) + ", not an array,", at);
            return false;
        }
        in_target_ = true;
        path.array_begin = at;
        depths_.first_unnoted = depth + 2; // its entries, not what they hold
        depths_.name_depth = 0;
        return true;
    }
    const std::string& token = path.pointer.tokens[depth];
    if (first != '{' && first != '[') {
        path_problem("names nothing: '" + pointer_prefix(path.pointer, depth) + "' is " +
                         json_kind_text(first) + ", which has no '" + token + "',",
                     at);
        return false;
    }
    container_ = first;
    child_next_ = false;
    entry_index_ = 0;
    // entry_index_ starts at 0 and only grows, so -1 matches no entry, and a token that is no
    // array index ends as a missing entry.
    wanted_index_ = first == '[' ? array_index_token(token).value_or(-1) : -1;
    // Lets the children at depth + 1 through and holds back what they contain, until one of them
    // is matched.
    depths_.first_unnoted = depth + 2;
    depths_.name_depth = first == '{' ? depth + 1 : 0;
    return false;
}

std::optional<ShapeProblem> PathSearch::member_name(std::string_view raw, std::size_t at) {
    if (!path_done_) {
        child_next_ = json_string_equals(raw, at_path_.pointer.tokens[matched_]);
        return std::nullopt;
    }
    // An object around the path, which has had the member the pointer follows: most readers
    // keep the last of two, and would not see what the split cut.
    const std::string& token = at_path_.pointer.tokens[depths_.name_depth - 1];
    if (json_string_equals(raw, token)) {
        return ShapeProblem{at, "duplicate member '" + token + "'"};
    }
    return std::nullopt;
}

bool PathSearch::value_start(std::size_t depth, char first, std::size_t at) {
    ArrayAtPath& path = at_path_;
    if (depth == 0) {
        path.document_begin = at;
        return on_path(0, first, at);
    }
    if (path_done_) {
        return false;
    }
    if (in_target_) {
        if (depth == path.depth + 1 && path.count % segment_size_ == 0) {
            path.runs.push_back(Span{at, at});
        }
        return false;
    }
    if (depth != matched_ + 1) {
        return false;
    }
    const bool named = container_ == '{' ? child_next_ : entry_index_ == wanted_index_;
    child_next_ = false;
    // Counted before on_path, which resets the counter for the container it enters; the other way
    // round, that container's first entry would get index 1.
    ++entry_index_;
    return named && on_path(depth, first, at);
}

void PathSearch::value_end(std::size_t depth, std::size_t at) {
    ArrayAtPath& path = at_path_;
    if (depth == 0) {
        // Comes before the test of path_done_, so the document's end is recorded whether or not
        // the array was found.
        path.document_end = at;
    }
    if (path_done_) {
        // With matched_ at 2, the end of the container at depth 1 moves the watch to names at
        // depth 1; values at other depths leave it alone.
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
    // Had the wanted child been met, matched_ would be deeper or the search done. For token 5 in
    // an array of two, entry_index_ ends at 2 and the message gives that count. The offset at - 1
    // is the closing bracket.
    if (depth == matched_) {
        // The container the pointer looks into ends without the value it names.
        const std::string prefix = pointer_prefix(path.pointer, depth);
        const std::string& token = path.pointer.tokens[depth];
        path_problem(container_ == '{' ? "names nothing: the object '" + prefix +
                                             "' has no member '" + token + "'; it ends"
                                       : "names nothing: the array '" + prefix + "' has " +
                                             std::to_string(entry_index_) +
                                             (entry_index_ == 1 ? " entry" : " entries") +
                                             " and no entry '" + token + "'; it ends",
                     at - 1);
    }
}

} // namespace tranchette

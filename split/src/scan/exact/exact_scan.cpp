/*
 * Checks the JSON grammar of a text from left to right, keeping the open arrays and objects on an
 * explicit stack, so that deep nesting costs no recursion. Each turn of the outer loop reads one
 * value or opens one container; the inner loop then closes containers until another entry or the
 * end of the text is due. The builder and the tally are told what is passed. The first error ends
 * the scan and is returned; an empty result means success.
 */
#include "scan/exact/exact_scan.h"

#include "scan/exact/exact_scanner.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tranchette {

// Traced on [1,{}]: '[' is pushed and the outer loop starts again, 1 is read, the comma leads back
// to the outer loop, {} opens and closes within one turn, and ']' empties the stack, which ends
// the scan.
JobResult ExactScanner::run() {
    // A UTF-8 byte-order mark is no part of the JSON text.
    if (origin_.byte == 0 && text_.size() >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) {
        p_ += 3;
    }
    stack_.reserve(64);
    // The lines count as entries of an array that has no brackets in the text, so its start is
    // reported here and its end once the last line is done.
    if (lines_) {
        (void)builder_.value_start(0, '[', offset(p_)); // the array of the lines
        if (JobResult error = start_line()) {
            return error;
        }
    }

    for (;;) {
        if (JobResult stop = pass_windows()) {
            return stop;
        }
        // A value is expected at p_.
        skip_white_space();
        if (p_ == end_) {
            return syntax_error(p_, "unexpected end of input");
        }
        const char first = *p_;
        const char* const value_begin = p_;
        if (JobResult error = on_value_start(first)) {
            return error;
        }
        bool container_open = false;
        switch (first) {
        case '{':
        case '[': {
            // Tested before the push: with max_nesting_depth containers open, one more bracket is
            // refused, even that of an empty container.
            if (stack_.size() >= static_cast<std::size_t>(max_nesting_depth)) {
                return shape_error(p_, "nesting deeper than " + std::to_string(max_nesting_depth) +
                                           " levels");
            }
            const bool is_object = first == '{';
            tally_->opened(depth());
            stack_.push_back(is_object ? Container::object : Container::array);
            index_.max_depth = std::max(index_.max_depth, depth());
            ++p_;
            skip_white_space();
            // An empty container must be caught here, since past this point an entry is required:
            // [1,] fails with "expected a value" and {"a":1,} with "expected a member name".
            if (p_ != end_ && *p_ == (is_object ? '}' : ']')) {
                ++p_;
                stack_.pop_back();
                tally_->closed(depth(), true);
                break; // an empty container is a complete value
            }
            if (is_object) {
                if (JobResult error = scan_next_member_name()) {
                    return error;
                }
            }
            container_open = true;
            break;
        }
        case '"':
            if (JobResult error = scan_string()) {
                return error;
            }
            break;
        case 't':
        case 'f':
        case 'n':
            if (JobResult error = scan_literal()) {
                return error;
            }
            break;
        default:
            if (first == '-' || (first >= '0' && first <= '9')) {
                if (JobResult error = scan_number()) {
                    return error;
                }
                break;
            }
            return syntax_error(p_, "expected a value");
        }
        if (container_open) {
            continue; // the container's first entry comes next
        }
        // Strings count with their quotes, so "ab" is 4 bytes; containers were reported through
        // opened() and closed().
        if (first != '{' && first != '[') {
            tally_->token(static_cast<std::size_t>(p_ - value_begin));
        }

        // A value has just ended: close containers until one expects another entry.
        for (;;) {
            // Called before white space is skipped, while p_ is still just past the value's last
            // byte. A container closed below comes through here too, as a value that has ended.
            on_value_end();
            if (stack_.empty() && lines_) {
                const char* const value_end = p_;
                skip_white_space();
                if (p_ != end_ && *p_ != '\n') {
                    return line_not_ended(value_end);
                }
                // A line break as the last byte starts no further line: 1 LF 2 LF holds two
                // values.
                if (p_ != end_ && p_ + 1 != end_) {
                    ++p_; // the next line's value
                    if (JobResult error = start_line()) {
                        return error;
                    }
                    break;
                }
                builder_.value_end(0, text_.size());
                return std::nullopt;
            }
            if (stack_.empty()) {
                skip_white_space();
                if (p_ != end_) {
                    // JSON Lines (one document per line) is the usual reason.
                    return syntax_error(p_, *p_ == '{' || *p_ == '['
                                                ? "another JSON document follows the first (JSON "
                                                  "Lines?); the input must be one document"
                                                : "unexpected content after the document");
                }
                return std::nullopt;
            }
            skip_white_space();
            const bool in_object = stack_.back() == Container::object;
            if (p_ == end_) {
                return syntax_error(p_, "unexpected end of input");
            }
            if (*p_ == ',') {
                ++p_;
                tally_->comma(depth());
                if (in_object) {
                    skip_white_space();
                    if (JobResult error = scan_next_member_name()) {
                        return error;
                    }
                }
                break; // the next entry's value
            }
            if (*p_ != (in_object ? '}' : ']')) {
                return syntax_error(p_, in_object ? "expected ',' or '}'" : "expected ',' or ']'");
            }
            // After the pop the loop runs again, because the closed container may be the last
            // entry of its parent: [[1]] closes twice without reading another value.
            ++p_;
            stack_.pop_back();
            tally_->closed(depth(), false);
        }
    }
}

JobError ExactScanner::line_not_ended(const char* value_end) const {
    // A CR passed over as white space is looked for first, so 1 CR 2 is blamed on the CR and not
    // on the second value.
    const char* const carriage_return = std::find(value_end, p_, '\r');
    if (carriage_return != p_) {
        return lines_error(carriage_return,
                           "a CR without LF ends the line; lines end with LF or CR LF");
    }
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
        c == 'f' || c == 'n') {
        return lines_error(p_, "a second value on the line; every line holds one value");
    }
    if (c < 0x20) {
        static constexpr char hex[] = "0123456789ABCDEF";
        const char code[] = {'0', 'x', hex[c >> 4], hex[c & 0xF], '\0'};
        return lines_error(p_, "a control character (" + std::string(code) +
                                   ") after the value; only white space may follow it on its line");
    }
    return lines_error(p_, "unexpected content after the value; every line holds one value");
}

JobResult index_collection_exact(std::string_view text, std::int64_t segment_size,
                                 CollectionIndex& index, const PassedText& passed,
                                 ArrayAtPath* at_path, RunSizing* sizing, TextOrigin origin) {
    // Results of an earlier scan must not mix with this one. After a failure, index may hold what
    // was gathered up to the fault.
    index = CollectionIndex{};
    if (at_path != nullptr) {
        start_over(*at_path);
    }
    ExactScanner scanner(text, segment_size, index, passed, at_path, sizing, origin);
    return scanner.run();
}

} // namespace tranchette

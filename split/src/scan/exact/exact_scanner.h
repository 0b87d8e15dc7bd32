// The exact scan's scanner, shared by the files that make it up: the grammar's walk through the
// document (exact_scan.cpp) and the tokens it reads (exact_scan_tokens.cpp).
#pragma once

#include "input/passed_text.h"
#include "job_error.h"
#include "scan/exact/exact_scan_bytes.h"
#include "scan/index/collection_index.h"
#include "scan/index/index_builder.h"
#include "scan/path/array_at_path.h"
#include "scan/size/written_sizes.h"
#include "scan/text_position.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tranchette {

// One pass over the document: validates it and notes the spans of the collection's parts.
// Containers are tracked on an explicit stack, so the input's nesting never deepens the call
// stack.
class ExactScanner {
public:
    ExactScanner(std::string_view text, std::int64_t segment_size, CollectionIndex& index,
                 const PassedText& passed, ArrayAtPath* at_path, RunSizing* sizing,
                 TextOrigin origin)
        : text_(text), origin_(origin), begin_(text.data()), p_(text.data()),
          end_(text.data() + text.size()), index_(index), passed_(passed),
          windows_(text.size(), passed), builder_(segment_size, index, at_path),
          lines_(at_path != nullptr && at_path->lines) {
        if (sizing != nullptr) {
            tally_ = &builder_.size_runs(*sizing);
        }
    }

    JobResult run();

private:
    // Positions and errors.
    std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - begin_); }
    std::string describe(const char* at) const {
        return describe_position(text_, offset(at), passed_, origin_);
    }
    JobError syntax_error(const char* at, const char* what) const {
        if (lines_ && at != end_ && *at == '\n') {
            // Inside a value, where JSON would take the line feed for white space.
            return lines_error(at,
                               "the line ends inside a value; every line holds one whole value");
        }
        return JobError{"invalid JSON at " + describe(at) + ": " + what};
    }
    JobError lines_error(const char* at, const std::string& what) const {
        return JobError{"invalid JSON Lines at " + describe(at) + ": " + what};
    }
    // JSON Lines: after the value that ends at `value_end`, and the white space after it, p_
    // is at neither a line feed nor the end: what is there (a CR alone among that white space
    // ends the line the old Mac way).
    JobError line_not_ended(const char* value_end) const;
    JobError utf8_error(const char* at) const {
        return JobError{"invalid UTF-8 at " + describe(at)};
    }
    JobError shape_error(const char* at, const std::string& what) const {
        return JobError{what + " at " + describe(at)};
    }

    // Tells `passed_` about the windows behind p_ once it is due.
    JobResult pass_windows() {
        return p_ >= begin_ + windows_.next() ? windows_.reached(offset(p_)) : std::nullopt;
    }

    // Checks the UTF-8 of the text from utf8_valid_end_ to a little way past p_, many bytes at a
    // time and while they are still in the cache when the scan gets there, so that strings need
    // no character-by-character check. Stops for good at the first stretch that is not valid:
    // from there on strings are checked byte by byte, which finds the fault and names its
    // position.
    void check_utf8_ahead();

    // JSON Lines: white space within a line only.
    void skip_white_space() {
        if (!lines_) {
            p_ = tranchette::skip_white_space(p_, end_);
            return;
        }
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r')) {
            ++p_;
        }
    }
    // JSON Lines: a line begins at p_; fails when it is blank.
    JobResult start_line() {
        const char* line = p_;
        skip_white_space();
        if (p_ == end_ || *p_ == '\n') {
            return lines_error(line, "a blank line; every line holds one value, and one line "
                                     "feed at most ends the file");
        }
        return std::nullopt;
    }
    // The depth the index sees: JSON Lines are entries of an array that is the whole file.
    // JSON Lines: the lines are the entries of an array around them all.
    std::size_t depth() const { return stack_.size() + (lines_ ? 1 : 0); }

    // Scalars: each starts at p_ and leaves p_ just past the token.
    JobResult scan_string();
    JobResult scan_number();
    JobResult scan_literal();
    // A member name and its ':' (p_ at the opening quote), classified where it matters.
    JobResult scan_member_name();
    // The member name that must come next in an object (after its '{' or a ','), and its ':'.
    JobResult scan_next_member_name();

    // Bookkeeping at the start and end of every value, by depth.
    JobResult on_value_start(char first) {
        return shape_result(builder_.value_start(depth(), first, offset(p_)));
    }
    void on_value_end() { builder_.value_end(depth(), offset(p_)); }
    JobResult shape_result(std::optional<ShapeProblem> problem) const {
        if (problem) {
            return shape_error(begin_ + problem->at, problem->what);
        }
        return std::nullopt;
    }

    std::string_view text_;
    TextOrigin origin_;
    const char* begin_;
    const char* p_;
    const char* end_;
    CollectionIndex& index_;
    const PassedText& passed_;
    PassedWindows windows_;
    // [begin_, utf8_valid_end_) is known to be whole, valid UTF-8 characters.
    const char* utf8_valid_end_ = begin_;
    bool utf8_fault_ahead_ = false;

    enum class Container : std::uint8_t { object, array };
    std::vector<Container> stack_;

    IndexBuilder builder_;
    // Every token is added to the tally; when sizes are not wanted, to one nobody reads (this
    // scan runs only on documents the fast scan refused, so that costs nothing that counts).
    WrittenTally unread_tally_;
    WrittenTally* tally_ = &unread_tally_;
    bool lines_;
};

} // namespace tranchette

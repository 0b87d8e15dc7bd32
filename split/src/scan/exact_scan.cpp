#include "scan/exact_scan.h"

#include "json_chars.h"
#include "scan/exact_scan_bytes.h"
#include "scan/index_builder.h"
#include "scan/text_position.h"
#include "scan/utf8_check.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tranchette {

namespace {

enum class Container : std::uint8_t { object, array };

// One pass over the document: validates it and notes the spans of the collection's parts.
// Containers are tracked on an explicit stack, so the input's nesting never deepens the call
// stack.
class Scanner {
public:
    Scanner(std::string_view text, std::int64_t segment_size, CollectionIndex& index,
            const PassedText& passed, ArrayAtPath* at_path, RunSizing* sizing)
        : text_(text), begin_(text.data()), p_(text.data()), end_(text.data() + text.size()),
          index_(index), passed_(passed), windows_(text.size(), passed),
          builder_(at_path != nullptr ? IndexBuilder(segment_size, index, *at_path)
                                      : IndexBuilder(segment_size, index)),
          lines_(at_path != nullptr && at_path->lines), depth_offset_(lines_ ? 1 : 0) {
        if (sizing != nullptr) {
            tally_ = &builder_.size_runs(*sizing);
        }
    }

    JobResult run();

private:
    // Positions and errors.
    std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - begin_); }
    std::string describe(const char* at) const {
        return describe_position(text_, offset(at), passed_);
    }
    JobError syntax_error(const char* at, const char* what) const {
        if (lines_ && at != end_ && *at == '\n') {
            // Inside a value, where JSON would take the line feed for white space.
            return lines_error(at, "the line ends inside a value; every line holds one whole value");
        }
        return JobError{"invalid JSON at " + describe(at) + ": " + what};
    }
    JobError lines_error(const char* at, const char* what) const {
        return JobError{"invalid JSON Lines at " + describe(at) + ": " + what};
    }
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
    std::size_t depth() const { return stack_.size() + depth_offset_; }

    // Scalars: each starts at p_ and leaves p_ just past the token.
    JobResult scan_string();
    JobResult scan_number();
    JobResult scan_literal();
    // A member name and its ':' (p_ at the opening quote), classified where it matters.
    JobResult scan_member_name();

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
    const char* begin_;
    const char* p_;
    const char* end_;
    CollectionIndex& index_;
    const PassedText& passed_;
    PassedWindows windows_;
    // [begin_, utf8_valid_end_) is known to be whole, valid UTF-8 characters.
    const char* utf8_valid_end_ = begin_;
    bool utf8_fault_ahead_ = false;

    std::vector<Container> stack_;

    IndexBuilder builder_;
    WrittenTally* tally_ = nullptr; // when sizing: every token is added to it
    bool lines_;
    std::size_t depth_offset_;
};

JobResult Scanner::run() {
    // A UTF-8 byte-order mark is no part of the JSON text.
    if (text_.size() >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) {
        p_ += 3;
    }
    stack_.reserve(64);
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
            if (stack_.size() >= static_cast<std::size_t>(max_nesting_depth)) {
                return shape_error(p_, "nesting deeper than " + std::to_string(max_nesting_depth) +
                                           " levels");
            }
            const bool is_object = first == '{';
            if (tally_ != nullptr) {
                tally_->opened(depth());
            }
            stack_.push_back(is_object ? Container::object : Container::array);
            index_.max_depth = std::max(index_.max_depth, depth());
            ++p_;
            skip_white_space();
            if (p_ != end_ && *p_ == (is_object ? '}' : ']')) {
                ++p_;
                stack_.pop_back();
                if (tally_ != nullptr) {
                    tally_->closed(depth(), true);
                }
                break; // an empty container is a complete value
            }
            if (is_object) {
                if (p_ == end_) {
                    return syntax_error(p_, "unexpected end of input");
                }
                if (*p_ != '"') {
                    return syntax_error(p_, "expected a member name");
                }
                if (JobResult error = scan_member_name()) {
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
        if (tally_ != nullptr && first != '{' && first != '[') {
            tally_->token(static_cast<std::size_t>(p_ - value_begin));
        }

        // A value has just ended: close containers until one expects another entry.
        for (;;) {
            on_value_end();
            if (stack_.empty() && lines_) {
                skip_white_space();
                if (p_ != end_ && *p_ != '\n') {
                    return lines_error(p_, "a second value on the line; every line holds one "
                                           "value");
                }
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
                if (tally_ != nullptr) {
                    tally_->comma(depth());
                }
                if (in_object) {
                    skip_white_space();
                    if (p_ == end_) {
                        return syntax_error(p_, "unexpected end of input");
                    }
                    if (*p_ != '"') {
                        return syntax_error(p_, "expected a member name");
                    }
                    if (JobResult error = scan_member_name()) {
                        return error;
                    }
                }
                break; // the next entry's value
            }
            if (*p_ != (in_object ? '}' : ']')) {
                return syntax_error(p_, in_object ? "expected ',' or '}'" : "expected ',' or ']'");
            }
            ++p_;
            stack_.pop_back();
            if (tally_ != nullptr) {
                tally_->closed(depth(), false);
            }
        }
    }
}

void Scanner::check_utf8_ahead() {
    if (utf8_fault_ahead_) {
        return;
    }
    constexpr std::ptrdiff_t stretch = 256 << 10;
    const char* target = end_ - p_ > stretch ? p_ + stretch : end_;
    if (target <= utf8_valid_end_) {
        return;
    }
    // Not in the middle of a character: back over up to three continuation bytes.
    for (int i = 0; i < 3 && target != end_ && target > utf8_valid_end_ &&
                    (static_cast<unsigned char>(*target) & 0xC0) == 0x80;
         ++i) {
        --target;
    }
    if (is_valid_utf8(utf8_valid_end_, static_cast<std::size_t>(target - utf8_valid_end_))) {
        utf8_valid_end_ = target;
    } else {
        utf8_fault_ahead_ = true;
    }
}

JobResult Scanner::scan_string() {
    ++p_; // opening quote
    for (;;) {
        if (JobResult stop = pass_windows()) {
            return stop;
        }
        if (p_ >= utf8_valid_end_ && !utf8_fault_ahead_) {
            check_utf8_ahead();
        }
        if (p_ < utf8_valid_end_) {
            // Known-good UTF-8 up to there: only quotes, backslashes and control characters
            // matter.
            p_ = find_string_special(p_, utf8_valid_end_);
            if (p_ == utf8_valid_end_) {
                continue;
            }
        } else {
            p_ = skip_plain_string_bytes(p_, end_);
        }
        if (p_ == end_) {
            return syntax_error(p_, "unexpected end of input");
        }
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return std::nullopt;
        }
        if (c == '\\') {
            const EscapeCheck escape = check_json_escape(p_, end_);
            if (escape == EscapeCheck::simple && p_[1] == '/' && tally_ != nullptr) {
                tally_->escaped_slash();
            }
            if (escape == EscapeCheck::truncated) {
                return syntax_error(end_, "unexpected end of input");
            }
            if (escape == EscapeCheck::invalid) {
                return syntax_error(p_, "invalid escape in a string");
            }
            p_ += escape == EscapeCheck::unicode ? 6 : 2;
        } else if (c < 0x20) {
            return syntax_error(p_, "unescaped control character in a string");
        } else {
            const std::size_t length = utf8_sequence_length(p_, end_);
            if (length == 0) {
                return utf8_error(p_);
            }
            p_ += length;
        }
    }
}

JobResult Scanner::scan_number() {
    const char* start = p_;
    if (*p_ == '-') {
        ++p_;
    }
    auto is_digit = [this] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
    if (!is_digit()) {
        return p_ == end_ ? syntax_error(p_, "unexpected end of input")
                          : syntax_error(start, "invalid number");
    }
    if (*p_ == '0') {
        ++p_;
        if (is_digit()) {
            return syntax_error(start, "invalid number"); // no leading zeros
        }
    } else {
        while (is_digit()) {
            ++p_;
        }
    }
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (!is_digit()) {
            return p_ == end_ ? syntax_error(p_, "unexpected end of input")
                              : syntax_error(start, "invalid number");
        }
        while (is_digit()) {
            ++p_;
        }
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
            ++p_;
        }
        if (!is_digit()) {
            return p_ == end_ ? syntax_error(p_, "unexpected end of input")
                              : syntax_error(start, "invalid number");
        }
        while (is_digit()) {
            ++p_;
        }
    }
    return std::nullopt;
}

JobResult Scanner::scan_literal() {
    const std::string_view word = *p_ == 't' ? "true" : *p_ == 'f' ? "false" : "null";
    const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
    if (rest.substr(0, word.size()) == word) {
        p_ += word.size();
        return std::nullopt;
    }
    if (rest.size() < word.size() && word.substr(0, rest.size()) == rest) {
        return syntax_error(end_, "unexpected end of input");
    }
    return syntax_error(p_, "invalid literal");
}

JobResult Scanner::scan_member_name() {
    const char* name_start = p_;
    if (JobResult error = scan_string()) {
        return error;
    }
    const std::string_view raw(name_start + 1, static_cast<std::size_t>(p_ - name_start - 2));
    if (tally_ != nullptr) {
        tally_->token(raw.size() + 2);
    }
    if (JobResult error = shape_result(
            builder_.member_name(depth(), raw, raw.size(), offset(name_start)))) {
        return error;
    }

    skip_white_space();
    if (p_ == end_) {
        return syntax_error(p_, "unexpected end of input");
    }
    if (*p_ != ':') {
        return syntax_error(p_, "expected ':' after a member name");
    }
    ++p_;
    if (tally_ != nullptr) {
        tally_->colon();
    }
    return std::nullopt;
}

} // namespace

JobResult index_collection_exact(std::string_view text, std::int64_t segment_size,
                                 CollectionIndex& index, const PassedText& passed,
                                 ArrayAtPath* at_path, RunSizing* sizing) {
    index = CollectionIndex{};
    if (at_path != nullptr) {
        start_over(*at_path);
    }
    Scanner scanner(text, segment_size, index, passed, at_path, sizing);
    return scanner.run();
}

} // namespace tranchette

/*
 * Reads the single tokens of the exact scan: strings, numbers, literals and member names. Each
 * reader starts with p_ on the token's first byte and, on success, leaves it just past what it
 * read; input that ends too soon gets another message than input that is wrong. UTF-8 is checked
 * in large stretches ahead of p_; once a stretch fails, strings are checked character by
 * character, which finds the fault's position.
 */
#include "json_chars.h"
#include "scan/exact/exact_scan_bytes.h"
#include "scan/exact/exact_scanner.h"
#include "scan/utf8_check.h"

#include <string_view>

namespace tranchette {

// Everything before utf8_valid_end_ is known to be valid, and that mark stays on a character
// boundary. The check resumes at the mark, not at p_, so bytes between strings are covered as
// well.
void ExactScanner::check_utf8_ahead() {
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
        // A character has at most three continuation bytes: if target falls on the last byte of E2
        // 82 AC, two steps back put it on E2, and the character waits for the next stretch.
        --target;
    }
    if (is_valid_utf8(utf8_valid_end_, static_cast<std::size_t>(target - utf8_valid_end_))) {
        utf8_valid_end_ = target;
    } else {
        // No error yet: the fault has no position so far, and a syntax error may come before it.
        utf8_fault_ahead_ = true;
    }
}

JobResult ExactScanner::scan_string() {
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
            // This may be just the end of the checked stretch, not of the string; the next turn
            // checks further or reports the end of input.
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
            if (escape == EscapeCheck::simple && p_[1] == '/') {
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
            // Reached only outside the checked stretch, since find_string_special() does not stop
            // at bytes from 0x80 up.
            const std::size_t length = utf8_sequence_length(p_, end_);
            if (length == 0) {
                return utf8_error(p_);
            }
            p_ += length;
        }
    }
}

// Checks the form without computing a value, so a number of any size passes. -0.5e+3 goes through
// sign, lone zero, fraction and signed exponent.
JobResult ExactScanner::scan_number() {
    const char* start = p_;
    if (*p_ == '-') {
        ++p_;
    }
    auto is_digit = [this] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
    // One digit or more, as the integer part, the fraction and the exponent each need.
    auto digits = [&]() -> JobResult {
        // A text ending in "1." is cut short, while "1.x" is an invalid number, reported at its
        // first byte.
        if (!is_digit()) {
            return p_ == end_ ? syntax_error(p_, "unexpected end of input")
                              : syntax_error(start, "invalid number");
        }
        while (is_digit()) {
            ++p_;
        }
        return std::nullopt;
    };
    // A leading zero stands alone: the digit after it is refused below, as whatever else may
    // not follow a number.
    if (p_ != end_ && *p_ == '0') {
        ++p_;
    } else if (JobResult problem = digits()) {
        return problem;
    }
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (JobResult problem = digits()) {
            return problem;
        }
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
            ++p_;
        }
        if (JobResult problem = digits()) {
            return problem;
        }
    }
    // A letter, a digit, a sign, a point or a character beyond ASCII right after it ("0x10",
    // "1.2.3", "1é") makes the number one that is written wrong, not one followed by more.
    if (p_ != end_) {
        const auto next = static_cast<unsigned char>(*p_);
        if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
            (next >= '0' && next <= '9') || next == '.' || next == '+' || next == '-' ||
            next >= 0x80) {
            return syntax_error(start, "invalid number");
        }
    }
    return std::nullopt;
}

JobResult ExactScanner::scan_literal() {
    const std::string_view word = *p_ == 't' ? "true" : *p_ == 'f' ? "false" : "null";
    const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
    // What follows the word is left to the caller: in [truex] the x is refused there with
    // "expected ',' or ']'".
    if (rest.substr(0, word.size()) == word) {
        p_ += word.size();
        return std::nullopt;
    }
    // "tr" at the end of the text is cut short; "trx" is an invalid literal.
    if (rest.size() < word.size() && word.substr(0, rest.size()) == rest) {
        return syntax_error(end_, "unexpected end of input");
    }
    return syntax_error(p_, "invalid literal");
}

JobResult ExactScanner::scan_next_member_name() {
    if (p_ == end_) {
        return syntax_error(p_, "unexpected end of input");
    }
    if (*p_ != '"') {
        return syntax_error(p_, "expected a member name");
    }
    return scan_member_name();
}

JobResult ExactScanner::scan_member_name() {
    const char* name_start = p_;
    if (JobResult error = scan_string()) {
        return error;
    }
    // p_ is past the closing quote, so for "id" 4 bytes were read and 4 - 2 are the name. Escapes
    // stay as written.
    const std::string_view raw(name_start + 1, static_cast<std::size_t>(p_ - name_start - 2));
    tally_->token(raw.size() + 2);
    if (JobResult error =
            shape_result(builder_.member_name(depth(), raw, raw.size(), offset(name_start)))) {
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
    tally_->colon();
    return std::nullopt;
}

} // namespace tranchette

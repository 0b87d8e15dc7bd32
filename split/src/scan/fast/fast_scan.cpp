#include "scan/fast/fast_scan.h"

#include "scan/fast/block_classifier.h"
#include "scan/fast/chunk_reader.h"
#include "scan/fast/scalar_length.h"
#include "scan/index/index_builder.h"
#include "scan/path/array_at_path.h"
#include "scan/utf8_check.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace tranchette {

namespace {

// Texts of fewer chunks than this are classified on the scanning thread: another thread would
// cost more to start than it saves.
constexpr std::size_t classify_alone_below_chunks = 4;

// Two threads share the scan as one does beside the walk's, which then reads and checks the
// UTF-8 too: a single helper that did all of that took the 1 GB record document's scan from
// 0.21 s to 0.37 s.
//
// Threads that classify beside the walk's, at most: the walk, which cannot be shared, is then
// what the scan waits for; with more, the scan of the 1 GB record document took 0.20 s instead
// of 0.145 s (the helpers contend with the walk for the lock and the memory).
constexpr unsigned most_classifying_helpers = 3;

// Member names longer than this, as written, are none of those the index looks up: the longest,
// "@odata.context", takes 84 bytes with every character escaped.
constexpr std::size_t longest_looked_up_name = 6 * 14;

// The longest a name of a pointer's tokens can be as written: six bytes ("\uXXXX") for each
// byte of it at most.
std::size_t longest_name_in(const JsonPointer& pointer) {
    std::size_t longest = 0;
    for (const std::string& token : pointer.tokens) {
        longest = std::max(longest, 6 * token.size());
    }
    return longest;
}

class FastScanner {
public:
    FastScanner(std::string_view text, std::int64_t segment_size, CollectionIndex& index,
                const PassedText& passed, const TextReader& read, ArrayAtPath* at_path,
                RunSizing* sizing, const FastScanThreads& threads, const GrowingText* growing)
        : text_(text), text_size_(text.size()), growing_(growing), index_(index),
          windows_(text.size(), passed), read_(read), threads_(threads),
          builder_(segment_size, index, at_path),
          longest_name_(at_path != nullptr ? longest_name_in(at_path->pointer)
                                           : longest_looked_up_name),
          lines_(at_path != nullptr && at_path->lines),
          walk_(
              sizing != nullptr
                  ? (lines_ ? &FastScanner::walk<true, true> : &FastScanner::walk<true, false>)
                  : (lines_ ? &FastScanner::walk<false, true> : &FastScanner::walk<false, false>)) {
        stack_.reserve(64);
        if (sizing != nullptr) {
            tally_ = &builder_.size_runs(*sizing);
        }
    }

    JobResult run(bool& valid);

private:
    enum class Expect : std::uint8_t {
        value,        // a value
        first_entry,  // a value or ']', just after '['
        first_member, // a member name or '}', just after '{'
        member,       // a member name, after ','
        name_close,   // the closing quote of the member name that began at name_start_
        colon,        // ':' after a member name
        string_close, // the closing quote of a string value
        next,         // ',' or the closing bracket of the innermost container (nothing at depth 0)
    };

    // Walks the positions of a classified chunk. False when the document is not valid. Built
    // once for each kind of scan, so that a JSON job that wants no sizes pays nothing for them
    // or for JSON Lines: with the checks for both made in its loop, walking the 50 MB record
    // document took 206 million instructions instead of 118 million (callgrind).
    template <bool sized, bool lines> bool walk(const ClassifiedChunk& chunk);
    using Walk = bool (FastScanner::*)(const ClassifiedChunk&);
    bool check_utf8(const ClassifiedChunk& chunk) {
        return utf8_.check(chunk.bytes.get(), chunk.size, chunk.available);
    }
    // Reads, classifies and walks the text from `start` on, on this thread alone or with a
    // classifying thread; false when the document is not valid, and `stop` set when the caller
    // asked to stop.
    bool scan_alone(BlockClassifier& classifier, std::size_t start, JobResult& stop);
    bool scan_with_thread(BlockClassifier& classifier, std::size_t start, JobResult& stop);
    // Leaves `classifier` in the state the text ends in, when it is valid.
    bool scan_with_threads(BlockClassifier& classifier, std::size_t start, JobResult& stop);
    template <bool sized, bool lines> bool open(char bracket, std::size_t at);
    // `empty`: the bracket follows its opening one.
    template <bool sized, bool lines> bool close(char bracket, std::size_t at, bool empty);
    // The depth the index sees: JSON Lines are entries of an array that is the whole file.
    template <bool lines> std::size_t depth() const { return stack_.size() + (lines ? 1 : 0); }
    // A growing text holds `end` bytes, or fewer where it ends (which then becomes its size).
    void wait_for(std::size_t end) {
        end = std::min(end, text_.size());
        if (growing_ != nullptr && end <= text_size_) {
            const std::size_t held = growing_->wait_for(end);
            if (held < end) {
                text_size_ = held;
            }
        }
    }
    // The length of the scalar at `at` that may go on past what was read of its chunk, as
    // scalar_length gives it; in a growing text, more of it is waited for until it ends.
    std::size_t long_scalar_length(std::size_t at);
    // Tells the caller about the windows behind `reached`; false when it asked to stop.
    bool pass_windows(std::size_t reached, JobResult& stop) {
        stop = windows_.reached(reached);
        return !stop;
    }

    std::string_view text_;
    std::size_t text_size_; // of a growing text, text_.size() until its end is known
    const GrowingText* growing_;
    CollectionIndex& index_;
    PassedWindows windows_;
    const TextReader& read_;
    FastScanThreads threads_;
    IndexBuilder builder_;
    ChunkedUtf8Check utf8_;

    std::vector<char> stack_; // '{' or '[' for each open container

    // Member names longer than this, as written, are none the index looks up.
    std::size_t longest_name_;
    // JSON Lines input: a line feed after a value at the top level ends its line.
    bool lines_;
    std::size_t last_line_break_ = 0;
    bool line_seen_ = false; // a line of JSON Lines has ended
    // When sizes as written are wanted, every token is added to it (and the classifier lists
    // the slash of each "\/").
    WrittenTally* tally_ = nullptr;
    std::size_t string_start_ = 0; // of the string value being read, when sizing
    Walk walk_;                    // the walk built for this kind of scan

    Expect expect_ = Expect::value;
    std::size_t name_start_ = 0;
};

template <bool sized, bool lines>
[[gnu::always_inline]] inline bool FastScanner::open(char bracket, std::size_t at) {
    if (builder_.value_start<sized>(depth<lines>(), bracket, at)) {
        return false;
    }
    if (stack_.size() >= static_cast<std::size_t>(max_nesting_depth)) {
        return false;
    }
    if constexpr (sized) {
        tally_->opened(depth<lines>());
    }
    stack_.push_back(bracket);
    index_.max_depth = std::max(index_.max_depth, depth<lines>());
    expect_ = bracket == '{' ? Expect::first_member : Expect::first_entry;
    return true;
}

// `bracket` is '}' or ']'.
template <bool sized, bool lines>
[[gnu::always_inline]] inline bool FastScanner::close(char bracket, std::size_t at, bool empty) {
    if (stack_.empty() || stack_.back() != (bracket == '}' ? '{' : '[')) {
        return false;
    }
    stack_.pop_back();
    if constexpr (sized) {
        tally_->closed(depth<lines>(), empty);
    }
    builder_.value_end<sized>(depth<lines>(), at + 1);
    expect_ = Expect::next;
    return true;
}

template <bool sized, bool lines> bool FastScanner::walk(const ClassifiedChunk& chunk) {
    // The chunk's fields in locals: the compiler cannot tell that the walk's own stores (the
    // sizes' tally among them) leave the chunk alone, and would read them again every position.
    const char* const bytes = chunk.bytes.get();
    const std::uint32_t* const positions = chunk.positions.get();
    const std::size_t count = chunk.count;
    const std::size_t chunk_offset = chunk.offset;
    const std::size_t available = chunk.available;
    const char* const available_end = bytes + available;
    const bool text_ends_here = chunk_offset + available == text_size_;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t position = positions[n];
        const std::size_t at = chunk_offset + position;
        const char c = bytes[position];
        switch (expect_) {
        case Expect::first_entry:
            if (c == ']') {
                if (!close<sized, lines>(c, at, true)) {
                    return false;
                }
                break;
            }
            [[fallthrough]];
        case Expect::value:
            if (c == '{' || c == '[') {
                if (!open<sized, lines>(c, at)) {
                    return false;
                }
                break;
            }
            if (builder_.value_start<sized>(depth<lines>(), c, at)) {
                return false;
            }
            if (c == '"') {
                if constexpr (sized) {
                    string_start_ = at;
                }
                expect_ = Expect::string_close;
                break;
            }
            {
                std::size_t length = scalar_length(bytes + position, available_end);
                if ((length == 0 || position + length == available) && !text_ends_here) {
                    // It may go on past what was read of the chunk: look at the text itself.
                    length = long_scalar_length(at);
                }
                if (length == 0) {
                    return false;
                }
                if constexpr (sized) {
                    tally_->token(length);
                }
                builder_.value_end<sized>(depth<lines>(), at + length);
                expect_ = Expect::next;
            }
            break;
        case Expect::string_close:
            if constexpr (sized) {
                if (c == '/') { // listed only when sizes are wanted
                    tally_->escaped_slash();
                    break;
                }
                tally_->token(at + 1 - string_start_);
            }
            builder_.value_end<sized>(depth<lines>(), at + 1);
            expect_ = Expect::next;
            break;
        case Expect::first_member:
            if (c == '}') {
                if (!close<sized, lines>(c, at, true)) {
                    return false;
                }
                break;
            }
            [[fallthrough]];
        case Expect::member:
            if (c != '"') {
                return false;
            }
            name_start_ = at;
            expect_ = Expect::name_close;
            break;
        case Expect::name_close: {
            if constexpr (sized) {
                if (c == '/') {
                    tally_->escaped_slash();
                    break;
                }
            }
            const std::size_t length = at - name_start_ - 1;
            if constexpr (sized) {
                tally_->token(length + 2);
            }
            std::string_view raw; // a longer name is none the index looks up
            if (length <= longest_name_) {
                raw = name_start_ >= chunk_offset
                          ? std::string_view(bytes + (name_start_ - chunk_offset) + 1, length)
                          : text_.substr(name_start_ + 1, length); // began in an earlier chunk
            }
            if (builder_.member_name(depth<lines>(), raw, length, name_start_)) {
                return false;
            }
            expect_ = Expect::colon;
            break;
        }
        case Expect::colon:
            if (c != ':') {
                return false;
            }
            if constexpr (sized) {
                tally_->colon();
            }
            expect_ = Expect::value;
            break;
        case Expect::next:
            if (stack_.empty()) {
                if (lines && c == '\n') { // the line's value is complete
                    expect_ = Expect::value;
                    last_line_break_ = at;
                    line_seen_ = true;
                    break;
                }
                return false; // something after the document
            }
            if (c == ',') {
                if constexpr (sized) {
                    tally_->comma(depth<lines>());
                }
                expect_ = stack_.back() == '{' ? Expect::member : Expect::value;
                break;
            }
            if ((c != '}' && c != ']') || !close<sized, lines>(c, at, false)) {
                return false;
            }
            break;
        }
    }
    return true;
}

std::size_t FastScanner::long_scalar_length(std::size_t at) {
    if (growing_ == nullptr) {
        return scalar_length(text_.data() + at, text_.data() + text_size_);
    }
    for (std::size_t reach = std::size_t{64} << 10;; reach *= 2) {
        const std::size_t end = std::min(at + reach, text_.size());
        wait_for(end);
        const std::size_t held = std::min(end, text_size_);
        const std::size_t length = scalar_length(text_.data() + at, text_.data() + held);
        // Cut short, or reaching the bytes held, it may go on in the bytes to come.
        if (held < end || end == text_.size() || (length != 0 && at + length < held)) {
            return length;
        }
    }
}

bool FastScanner::scan_alone(BlockClassifier& classifier, std::size_t start, JobResult& stop) {
    ClassifiedChunk chunk(threads_.chunk_size);
    for (std::size_t at = start;; at += chunk.size) {
        wait_for(at + chunk.capacity + chunk_lookahead);
        if (at >= text_size_) {
            break;
        }
        chunk.read_in(at, text_size_, read_);
        chunk.classify(classifier);
        if (!chunk.valid || !check_utf8(chunk) || !(this->*walk_)(chunk) ||
            !pass_windows(at + chunk.size, stop)) {
            return false;
        }
    }
    return true;
}

bool FastScanner::scan_with_thread(BlockClassifier& classifier, std::size_t start,
                                   JobResult& stop) {
    std::optional<ClassifyingThread> classifying;
    try {
        classifying.emplace(classifier, read_, start, text_.size(), threads_.chunk_size);
    } catch (const std::system_error&) {
        return scan_alone(classifier, start, stop); // no thread to be had
    }
    for (std::size_t reached = start; reached < text_.size();) {
        const ClassifiedChunk& chunk = classifying->next();
        // The UTF-8 is checked here rather than on the classifying thread, which has more to do.
        if (!chunk.valid || !check_utf8(chunk) || !(this->*walk_)(chunk)) {
            return false;
        }
        reached = chunk.offset + chunk.size;
        classifying->done_with_chunk();
        if (!pass_windows(reached, stop)) {
            return false;
        }
    }
    return true;
}

bool FastScanner::scan_with_threads(BlockClassifier& classifier, std::size_t start,
                                    JobResult& stop) {
    ClassifyingThreads classifying(classifier.extras(), read_, start, text_.size(),
                                   threads_.chunk_size,
                                   std::min(threads_.threads - 1, most_classifying_helpers));
    for (std::size_t reached = start; reached < text_.size();) {
        const ClassifiedChunk& chunk = classifying.next();
        if (!chunk.valid || !(this->*walk_)(chunk)) {
            return false;
        }
        reached = chunk.offset + chunk.size;
        classifying.done_with_chunk();
        if (!pass_windows(reached, stop)) {
            return false;
        }
    }
    classifier.start_chunk(classifying.end_state());
    return true;
}

JobResult FastScanner::run(bool& valid) {
    valid = false;
    // A UTF-8 byte-order mark is no part of the JSON text.
    wait_for(3);
    const std::size_t start =
        threads_.starts_input && text_.substr(0, text_size_).starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (lines_) {
        (void)builder_.value_start(0, '[', start); // the array of the lines
    }
    BlockClassifier classifier({tally_ != nullptr, lines_});
    JobResult stop;
    const bool scanned = growing_ != nullptr || text_.size() - start < classify_alone_below_chunks *
                                                                           threads_.chunk_size
                             ? scan_alone(classifier, start, stop)
                         : threads_.threads > 2 ? scan_with_threads(classifier, start, stop)
                                                : scan_with_thread(classifier, start, stop);
    if (stop) {
        return stop;
    }
    // JSON Lines may end with the line feed of their last line, and nothing after it. (At the
    // top level a value is expected only at the start and after a line feed.)
    const bool ended =
        expect_ == Expect::next ||
        (lines_ && expect_ == Expect::value && line_seen_ && last_line_break_ + 1 == text_size_);
    valid = scanned && classifier.ended_cleanly() && stack_.empty() && ended;
    if (valid && lines_) {
        builder_.value_end(0, text_size_);
    }
    return std::nullopt;
}

} // namespace

JobResult index_collection_fast(std::string_view text, std::int64_t segment_size,
                                CollectionIndex& index, const PassedText& passed, bool& valid,
                                const TextReader& read, ArrayAtPath* at_path, RunSizing* sizing,
                                const FastScanThreads& threads, const GrowingText* growing) {
    index = CollectionIndex{};
    if (at_path != nullptr) {
        start_over(*at_path);
    }
    const TextReader from_text = [text](std::size_t offset, char* into, std::size_t size) {
        std::memcpy(into, text.data() + offset, size);
        return true;
    };
    FastScanner scanner(text, segment_size, index, passed, read ? read : from_text, at_path, sizing,
                        threads, growing);
    return scanner.run(valid);
}

} // namespace tranchette

#include "structural_scan.h"

#include "index_builder.h"
#include "block_classifier.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tranchette {

namespace {

// Texts shorter than this are classified on the scanning thread: another thread would cost
// more to start than it saves.
constexpr std::size_t classify_alone_below = 4 * classified_chunk_size;

// How many classified chunks the classifying thread may have ready ahead of the walk.
constexpr std::size_t chunks_ahead = 4;

// One chunk of the text, classified.
struct ClassifiedChunk {
    std::unique_ptr<std::uint32_t[]> positions =
        std::make_unique_for_overwrite<std::uint32_t[]>(chunk_positions_capacity);
    const char* begin = nullptr;
    const char* end = nullptr;
    std::size_t count = 0;
    bool valid = false;
};

// Classifies the text chunk after chunk on a thread of its own, a few chunks ahead of the walk,
// so that the two halves of the scan share the work of two processors. Stops after the first
// chunk that is not valid. Nothing it runs can throw.
class ClassifyingThread {
public:
    ClassifyingThread(BlockClassifier& classifier, const char* start, const char* end)
        : classifier_(classifier), start_(start), end_(end), thread_([this] { loop(); }) {}
    ~ClassifyingThread() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        room_.notify_one();
        thread_.join();
    }
    ClassifyingThread(const ClassifyingThread&) = delete;
    ClassifyingThread& operator=(const ClassifyingThread&) = delete;

    // The next chunk in order; there must be one.
    const ClassifiedChunk& next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return made_ > taken_; });
        return chunks_[taken_ % chunks_ahead];
    }
    // The walk is done with the chunk next() gave last.
    void done_with_chunk() {
        {
            const std::lock_guard lock(mutex_);
            ++taken_;
        }
        room_.notify_one();
    }

private:
    void loop() {
        for (const char* chunk = start_; chunk < end_;) {
            std::size_t slot = 0;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [this] { return quit_ || made_ - taken_ < chunks_ahead; });
                if (quit_) {
                    return;
                }
                slot = made_ % chunks_ahead;
            }
            // The walk reads only chunks already made, so this one is the thread's own.
            ClassifiedChunk& classified = chunks_[slot];
            classified.begin = chunk;
            classified.end = end_ - chunk > static_cast<std::ptrdiff_t>(classified_chunk_size)
                                 ? chunk + classified_chunk_size
                                 : end_;
            classified.valid = classifier_.classify(chunk, classified.end,
                                                    classified.positions.get(), classified.count);
            chunk = classified.end;
            {
                const std::lock_guard lock(mutex_);
                ++made_;
            }
            ready_.notify_one();
            if (!classified.valid) {
                return;
            }
        }
    }

    BlockClassifier& classifier_;
    const char* start_;
    const char* end_;
    std::array<ClassifiedChunk, chunks_ahead> chunks_;
    std::mutex mutex_;
    std::condition_variable ready_; // a chunk was made
    std::condition_variable room_;  // a chunk was taken, or the thread must quit
    std::size_t made_ = 0;
    std::size_t taken_ = 0;
    bool quit_ = false;
    std::thread thread_; // last: starts once everything it uses exists
};

// Byte classes for the walk.
struct ByteTables {
    bool ends_scalar[256] = {};   // may follow a number or literal: white space, ",:[]{}", '"'
    constexpr ByteTables() {
        for (const char c : std::string_view(" \t\r\n,:[]{}\"")) {
            ends_scalar[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr ByteTables tables;

// The end of the number at `p` (a '-' or digit), or nullptr when the number is malformed.
const char* number_end(const char* p, const char* end) {
    const auto digit = [&](const char* at) { return at != end && *at >= '0' && *at <= '9'; };
    if (*p == '-') {
        ++p;
    }
    if (!digit(p)) {
        return nullptr;
    }
    if (*p == '0') {
        ++p;
    } else {
        while (digit(p)) {
            ++p;
        }
    }
    if (p != end && *p == '.') {
        ++p;
        if (!digit(p)) {
            return nullptr;
        }
        while (digit(p)) {
            ++p;
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (!digit(p)) {
            return nullptr;
        }
        while (digit(p)) {
            ++p;
        }
    }
    return p;
}

// The end of the literal at `p` ('t', 'f' or 'n'), or nullptr when it is not one.
const char* literal_end(const char* p, const char* end) {
    const std::string_view word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
    if (static_cast<std::size_t>(end - p) < word.size() ||
        std::memcmp(p, word.data(), word.size()) != 0) {
        return nullptr;
    }
    return p + word.size();
}

class FastScanner {
public:
    FastScanner(std::string_view text, std::int64_t segment_size, CollectionIndex& index,
                const PassedText& passed)
        : begin_(text.data()), end_(text.data() + text.size()), index_(index), passed_(passed),
          builder_(segment_size, index) {
        stack_.reserve(64);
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
        string_close, // the closing quote of the string value that began at string_start_
        next,         // ',' or the closing bracket of the innermost container (nothing at depth 0)
    };

    // Walks the positions of a classified chunk. False when the document is not valid.
    bool walk(const ClassifiedChunk& chunk);
    // Classifies and walks the text from `start` on, on this thread alone or with a classifying
    // thread; false when the document is not valid, and `stop` set when `passed_` asked to stop.
    bool scan_alone(BlockClassifier& classifier, const char* start, JobResult& stop);
    bool scan_with_thread(BlockClassifier& classifier, const char* start, JobResult& stop);
    bool open(char bracket, std::size_t at);
    bool close(char bracket, std::size_t at);
    bool checkpoint(const char* reached, JobResult& stop);

    std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - begin_); }

    const char* begin_;
    const char* end_;
    CollectionIndex& index_;
    const PassedText& passed_;
    IndexBuilder builder_;

    std::vector<char> stack_; // '{' or '[' for each open container

    Expect expect_ = Expect::value;
    const char* name_start_ = nullptr;
    const char* string_start_ = nullptr;

    std::size_t released_ = 0;
    const char* checkpoint_ = nullptr;
};

bool FastScanner::open(char bracket, std::size_t at) {
    if (builder_.value_start(stack_.size(), bracket, at)) {
        return false;
    }
    if (stack_.size() >= static_cast<std::size_t>(max_nesting_depth)) {
        return false;
    }
    stack_.push_back(bracket);
    index_.max_depth = std::max(index_.max_depth, stack_.size());
    expect_ = bracket == '{' ? Expect::first_member : Expect::first_entry;
    return true;
}

// `bracket` is '}' or ']'.
bool FastScanner::close(char bracket, std::size_t at) {
    if (stack_.empty() || stack_.back() != (bracket == '}' ? '{' : '[')) {
        return false;
    }
    stack_.pop_back();
    builder_.value_end(stack_.size(), at + 1);
    expect_ = Expect::next;
    return true;
}

bool FastScanner::walk(const ClassifiedChunk& chunk) {
    for (std::size_t n = 0; n < chunk.count; ++n) {
        const char* at = chunk.begin + chunk.positions[n];
        const char c = *at;
        switch (expect_) {
        case Expect::first_entry:
            if (c == ']') {
                if (!close(c, offset(at))) {
                    return false;
                }
                break;
            }
            [[fallthrough]];
        case Expect::value:
            if (c == '{' || c == '[') {
                if (!open(c, offset(at))) {
                    return false;
                }
                break;
            }
            if (builder_.value_start(stack_.size(), c, offset(at))) {
                return false;
            }
            if (c == '"') {
                string_start_ = at;
                expect_ = Expect::string_close;
                break;
            }
            {
                const char* scalar_end = nullptr;
                if (c == '-' || (c >= '0' && c <= '9')) {
                    scalar_end = number_end(at, end_);
                } else if (c == 't' || c == 'f' || c == 'n') {
                    scalar_end = literal_end(at, end_);
                }
                if (scalar_end == nullptr ||
                    (scalar_end != end_ &&
                     !tables.ends_scalar[static_cast<unsigned char>(*scalar_end)])) {
                    return false;
                }
                builder_.value_end(stack_.size(), offset(scalar_end));
                expect_ = Expect::next;
            }
            break;
        case Expect::string_close:
            builder_.value_end(stack_.size(), offset(at) + 1);
            expect_ = Expect::next;
            break;
        case Expect::first_member:
            if (c == '}') {
                if (!close(c, offset(at))) {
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
            const std::string_view raw(name_start_ + 1,
                                       static_cast<std::size_t>(at - name_start_ - 1));
            if (builder_.member_name(stack_.size(), raw, offset(name_start_))) {
                return false;
            }
            expect_ = Expect::colon;
            break;
        }
        case Expect::colon:
            if (c != ':') {
                return false;
            }
            expect_ = Expect::value;
            break;
        case Expect::next:
            if (stack_.empty()) {
                return false; // something after the document
            }
            if (c == ',') {
                expect_ = stack_.back() == '{' ? Expect::member : Expect::value;
                break;
            }
            if ((c != '}' && c != ']') || !close(c, offset(at))) {
                return false;
            }
            break;
        }
    }
    return true;
}

bool FastScanner::checkpoint(const char* reached, JobResult& stop) {
    if (reached < checkpoint_) {
        return true;
    }
    const std::size_t at = offset(reached);
    const std::size_t behind =
        std::max(released_, at > passed_text_window ? at - passed_text_window : 0);
    checkpoint_ = end_ - reached > static_cast<std::ptrdiff_t>(passed_text_window)
                      ? reached + passed_text_window
                      : end_;
    if (!passed_) {
        return true;
    }
    stop = passed_(released_, behind);
    released_ = behind;
    return !stop;
}

bool FastScanner::scan_alone(BlockClassifier& classifier, const char* start, JobResult& stop) {
    ClassifiedChunk chunk;
    for (chunk.end = start; chunk.end < end_;) {
        chunk.begin = chunk.end;
        chunk.end = end_ - chunk.begin > static_cast<std::ptrdiff_t>(classified_chunk_size)
                        ? chunk.begin + classified_chunk_size
                        : end_;
        if (!classifier.classify(chunk.begin, chunk.end, chunk.positions.get(), chunk.count) ||
            !walk(chunk) || !checkpoint(chunk.end, stop)) {
            return false;
        }
    }
    return true;
}

bool FastScanner::scan_with_thread(BlockClassifier& classifier, const char* start,
                                   JobResult& stop) {
    std::optional<ClassifyingThread> classifying;
    try {
        classifying.emplace(classifier, start, end_);
    } catch (const std::system_error&) {
        return scan_alone(classifier, start, stop); // no thread to be had
    }
    for (const char* reached = start; reached < end_;) {
        const ClassifiedChunk& chunk = classifying->next();
        if (!chunk.valid || !walk(chunk)) {
            return false;
        }
        reached = chunk.end;
        classifying->done_with_chunk();
        if (!checkpoint(reached, stop)) {
            return false;
        }
    }
    return true;
}

JobResult FastScanner::run(bool& valid) {
    valid = false;
    const char* start = begin_;
    // A UTF-8 byte-order mark is no part of the JSON text.
    if (end_ - begin_ >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) {
        start += 3;
    }
    checkpoint_ = begin_ + std::min(offset(end_), passed_text_window);
    BlockClassifier classifier(start, end_);
    JobResult stop;
    const bool scanned = static_cast<std::size_t>(end_ - start) < classify_alone_below
                             ? scan_alone(classifier, start, stop)
                             : scan_with_thread(classifier, start, stop);
    if (stop) {
        return stop;
    }
    valid = scanned && classifier.ended_cleanly() && stack_.empty() && expect_ == Expect::next;
    return std::nullopt;
}

} // namespace

JobResult index_collection_fast(std::string_view text, std::int64_t segment_size,
                                CollectionIndex& index, const PassedText& passed, bool& valid) {
    index = CollectionIndex{};
    FastScanner scanner(text, segment_size, index, passed);
    return scanner.run(valid);
}

} // namespace tranchette

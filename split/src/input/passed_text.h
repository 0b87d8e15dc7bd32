// How a pass over the input reaches it: it reads the text through a TextReader and tells a
// PassedText, window by window, what it is done with.
#pragma once

#include "job_error.h"

#include <algorithm>
#include <cstddef>
#include <functional>

namespace tranchette {

/// Copies bytes [offset, offset + size) of a text into `into`; false when it cannot.
using TextReader = std::function<bool(std::size_t offset, char* into, std::size_t size)>;

/// Told by a reader going through a long text front to back that it is done with bytes
/// [begin, end), so the caller can take them out of memory; the range may be empty. An error it
/// returns asks the reader to stop (a reader that cannot stop ignores it).
using PassedText = std::function<JobResult(std::size_t begin, std::size_t end)>;

/// How many bytes a reader lets go at a time: what it is done with is released in windows of
/// this size.
inline constexpr std::size_t passed_text_window = std::size_t{8} << 20;

/// How many bytes a reader goes through, at most, between two calls of its PassedText. The calls
/// between windows release nothing; they are there so that a stop request is seen within this
/// many bytes, which on a slow disk (a network share, a USB stick) take far longer to read than
/// they do from the file cache.
inline constexpr std::size_t passed_text_step = std::size_t{256} << 10;

/// What a reader going front to back through a text of `text_size` bytes tells its PassedText:
/// every passed_text_step bytes, and a window at a time, the bytes more than a window behind it
/// (a token it is reading may reach back into the window before).
class PassedWindows {
public:
    PassedWindows(std::size_t text_size, const PassedText& passed)
        : text_size_(text_size), next_(std::min(text_size, passed_text_step)), passed_(passed) {}

    /// Where the next call is due: reached() does nothing before that offset.
    std::size_t next() const { return next_; }
    /// The reader is at `offset`. Returns the error `passed` gave, asking the reader to stop.
    JobResult reached(std::size_t offset) { return offset < next_ ? std::nullopt : pass(offset); }

private:
    JobResult pass(std::size_t offset);

    std::size_t text_size_;
    std::size_t next_;
    std::size_t released_ = 0; // bytes before it have been handed to passed_
    const PassedText& passed_;
};

} // namespace tranchette

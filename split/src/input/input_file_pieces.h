// How a writer goes through a long span of the input: piece by piece, copied or in place, the
// pages behind it released a window at a time.
#pragma once

#include "input/input_file.h"
#include "input/passed_text.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace tranchette {

/// `size` bytes of the input at `bytes` (in InputFile::text() or in the reader's buffer), and
/// the byte after them (-1 for the span's last piece), so that a reader of the piece knows how
/// a token it ends on goes on.
struct InputPiece {
    const char* bytes;
    std::size_t size;
    int next_byte;
};

/// Cuts the span [begin, end) of `input`'s text into pieces of `piece_size` bytes (the last one
/// shorter) for a reader that takes them in turn. Where `input.copies_long_spans()` and
/// `buffer` (room for piece_size + 1 bytes) is given, each piece is copied into it with
/// read_at(); otherwise, and for a piece read_at() cannot give (the file is shorter now), the
/// piece is text() itself, without a copy. Behind the reader it releases the span's pages a
/// passed_text_window at a time, and its last ones once next() says the span is through (when
/// pages go back: see InputFile). A span cut short by another program reads as zeros from the
/// cut on, and check_unchanged() fails the job.
class InputPieces {
public:
    InputPieces(const InputFile& input, std::size_t begin, std::size_t end, char* buffer,
                std::size_t piece_size)
        : input_(input), at_(begin), end_(end), released_(begin),
          buffer_(input.copies_long_spans() ? buffer : nullptr), piece_size_(piece_size) {}

    /// The next piece, or nothing once the span is through (its pages then released).
    std::optional<InputPiece> next() {
        if (at_ - released_ >= passed_text_window || (at_ == end_ && released_ < end_)) {
            input_.release(released_, at_);
            released_ = at_;
        }
        if (at_ >= end_) {
            return std::nullopt;
        }
        const std::size_t size = std::min(piece_size_, end_ - at_);
        const bool more = at_ + size < end_;
        const char* bytes = input_.text().data() + at_;
        if (buffer_ != nullptr && input_.read_at(at_, buffer_, size + (more ? 1 : 0))) {
            bytes = buffer_;
        }
        at_ += size;
        return InputPiece{bytes, size, more ? static_cast<unsigned char>(bytes[size]) : -1};
    }

private:
    const InputFile& input_;
    std::size_t at_;
    std::size_t end_;
    std::size_t released_; // the pages before it have been released
    char* buffer_;
    std::size_t piece_size_;
};

} // namespace tranchette

/*
 * Keeps the write buffer's less frequent work out of the header: allocating it, binding and
 * releasing a file, and indenting lines deeper than the prepared line start.
 */
#include "write/write_buffer.h"

#include "write/compressed_output.h"

namespace tranchette {

// Capacity 100 becomes 512 with 1024 bytes allocated, so text written past full() still lands
// inside the allocation.
WriteBuffer::WriteBuffer(std::size_t capacity)
    : data_(std::make_unique_for_overwrite<char[]>(std::max(capacity, overflow_room) +
                                                   overflow_room)),
      capacity_(std::max(capacity, overflow_room)) {}

void WriteBuffer::attach(OutputFile& file) {
    file_ = &file;
    if (compressor_ != nullptr) {
        compressor_->begin(file);
    }
}

void WriteBuffer::detach() {
    if (file_ != nullptr && compressor_ != nullptr) {
        compressor_->end();
    }
    file_ = nullptr;
}

void WriteBuffer::compress() {
    compressor_->write(data_.get(), used_);
}

void WriteBuffer::new_line_slow(std::size_t depth) {
    append(line_starts.text, sizeof line_starts.text);
    // At depth 70, 152 spaces remain after the first append and go out as 128 and 24.
    for (std::size_t remaining = (depth - LineStarts::levels) * 4; remaining > 0;) {
        const std::size_t chunk = std::min(remaining, LineStarts::levels * 4);
        append(line_starts.text + line_ending.size(), chunk);
        remaining -= chunk;
    }
}

} // namespace tranchette

// The buffer segment files are written through: allocated once per formatting thread, reused
// for every file, sent to the file in pieces of its full capacity.
#pragma once

#include "write/output_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace tranchette {

class SegmentCompressor;

/// Size of the buffer each formatting thread writes segment files through, allocated once per
/// job and reused for every file. Small enough to stay in the processor's cache, so the system
/// copies it into the file cache at full speed; large enough that the calls cost little.
inline constexpr std::size_t write_buffer_size = std::size_t{1} << 20;

/// The text segment files end their lines with: the platform's text-file line ending.
#ifdef _WIN32
inline constexpr std::string_view line_ending = "\r\n";
#else
inline constexpr std::string_view line_ending = "\n";
#endif

/// A line ending followed by enough spaces for the first levels, so that most line breaks are a
/// single copy.
struct LineStarts {
    static constexpr std::size_t levels = 32;
    char text[line_ending.size() + levels * 4];
    constexpr LineStarts() : text() {
        for (std::size_t i = 0; i < line_ending.size(); ++i) {
            text[i] = line_ending[i];
        }
        for (std::size_t i = line_ending.size(); i < sizeof text; ++i) {
            text[i] = ' ';
        }
    }
};
inline constexpr LineStarts line_starts;

/// The job's write buffer: allocated once per job (memory is only touched as far as it is
/// used) and reused for every segment file. Text goes to the file whenever the buffer is full.
/// It comes with a buffer the writer reads long stretches of the input into, piece by piece.
class WriteBuffer {
public:
    /// A buffer of `capacity` bytes, or of overflow_room if that is more (a writer's text past
    /// a full buffer must fit in front of it).
    explicit WriteBuffer(std::size_t capacity);

    /// Bytes of input read at a time into input_piece(), a multiple of 64; spans shorter than
    /// this are copied from the mapped input.
    static constexpr std::size_t input_piece_size = std::size_t{256} << 10;
    /// Room for input_piece_size bytes and the one after them.
    char* input_piece() {
        if (!input_) {
            input_ = std::make_unique_for_overwrite<char[]>(input_piece_size + 1);
        }
        return input_.get();
    }

    /// For a writer that keeps its own cursor: where the next byte goes. While the cursor is
    /// short of full(), the writer may write up to overflow_room bytes; it then says with
    /// set_position() how far it got, before any other call.
    char* position() { return data_.get() + used_; }
    const char* full() const { return data_.get() + capacity_; }
    static constexpr std::size_t overflow_room = 512;
    /// Takes `at`, at most overflow_room bytes past full(), as the end of the buffered text, and
    /// returns where the next byte goes: once the buffer is full, its first `capacity` bytes have
    /// gone to the file and the rest moved to the front. (The file so gets its text in pieces of
    /// the full capacity, which the system takes faster than pieces that end mid-page.)
    char* set_position(char* at);

    /// Directs the buffered text to `file` from now on: through the compressor given to
    /// compress_through, when there is one, which then starts a new member or frame.
    void attach(OutputFile& file);
    /// Directs the text nowhere from now on; the compressor, if any, ends the file's member or
    /// frame first. Call flush() before.
    void detach();
    /// Compresses the text of every file attached from now on with `compressor` (which outlives
    /// the buffer's use of it), or not at all with nullptr. The sizes counted (flushed_bytes)
    /// are those of the text before compression.
    void compress_through(SegmentCompressor* compressor) { compressor_ = compressor; }
    /// Sends what is buffered to the file (or, with no file attached, drops it).
    void flush();
    /// Bytes sent on by flush() since the buffer was made.
    std::uint64_t flushed_bytes() const { return flushed_; }

    void append(const char* data, std::size_t size) {
        if (size <= capacity_ - used_) {
            std::memcpy(data_.get() + used_, data, size);
            used_ += size;
        } else {
            append_slow(data, size);
        }
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    /// append() for the short pieces a writer sends most: `size` at most short_piece, and
    /// short_piece bytes readable at `data`. Copies a fixed short_piece bytes, which the compiler
    /// turns into two moves instead of a call.
    static constexpr std::size_t short_piece = 32;
    void append_short(const char* data, std::size_t size) {
        if (capacity_ - used_ >= short_piece) {
            std::memcpy(data_.get() + used_, data, short_piece);
            used_ += size;
        } else {
            append(data, size);
        }
    }
    void put(char c) {
        if (used_ == capacity_) {
            flush();
        }
        data_[used_++] = c;
    }
    /// A line break followed by the indentation of `depth` levels (four spaces each).
    void new_line(std::size_t depth) {
        const std::size_t size = line_ending.size() + depth * 4;
        if (size <= short_piece) {
            append_short(line_starts.text, size);
        } else if (depth <= LineStarts::levels) {
            append(line_starts.text, size);
        } else {
            new_line_slow(depth);
        }
    }

private:
    void append_slow(const char* data, std::size_t size);
    void new_line_slow(std::size_t depth);

    std::unique_ptr<char[]> data_;
    std::unique_ptr<char[]> input_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    OutputFile* file_ = nullptr;
    SegmentCompressor* compressor_ = nullptr;
    std::uint64_t flushed_ = 0;
    void compress(); // the buffered text through compressor_ into file_
};

// Defined here rather than in write_buffer.cpp: the re-indenting kernel calls them on every
// copy longer than a short piece, and the compiler makes them part of it only where it sees them.
inline char* WriteBuffer::set_position(char* at) {
    used_ = static_cast<std::size_t>(at - data_.get());
    if (used_ >= capacity_) {
        const std::size_t over = used_ - capacity_;
        used_ = capacity_;
        flush();
        std::memcpy(data_.get(), data_.get() + capacity_, over); // over <= overflow_room
        used_ = over;
    }
    return data_.get() + used_;
}

inline void WriteBuffer::flush() {
    if (file_ != nullptr && used_ > 0) {
        if (compressor_ != nullptr) {
            compress();
        } else {
            file_->write(data_.get(), used_);
        }
    }
    flushed_ += used_;
    used_ = 0;
}

inline void WriteBuffer::append_slow(const char* data, std::size_t size) {
    while (size > 0) {
        if (used_ == capacity_) {
            flush();
        }
        const std::size_t chunk = std::min(size, capacity_ - used_);
        std::memcpy(data_.get() + used_, data, chunk);
        used_ += chunk;
        data += chunk;
        size -= chunk;
    }
}

} // namespace tranchette

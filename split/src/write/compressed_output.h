// Segment files compressed as they are written: one gzip member or one zstd frame a file, made
// by a stream each formatting thread keeps and resets for every file.
#pragma once

#include "split_job.h"
#include "write/output_file.h"

#include <cstddef>
#include <memory>

namespace tranchette {

/// The level a job compresses with: `compression.level`, or the kind's default (gzip 6, zstd 3)
/// for 0.
int compression_level(const SplitOptions::Compression& compression);

/// Fails with "the compression level <n> is not one gzip takes (1 to 9)" ("zstd takes (1 to
/// 19)"), or with "this build does not write zstd; use gzip" where it has none; nothing for
/// a compression it can write (none among them).
[[nodiscard]] JobResult check_compression(const SplitOptions::Compression& compression);

/// Bytes of compressed text each SegmentCompressor gathers before it sends them to the file.
inline constexpr std::size_t compressed_piece_size = std::size_t{256} << 10;

/// Compresses the text of one segment file after another into the file each is written to: a
/// zlib stream (deflate, gzip header and trailer, windowBits 31) or a libzstd one (content
/// checksum on), made once and reset for each file, and a buffer of compressed_piece_size.
/// Memory, beside that buffer: about 270 KiB for gzip at any level; for zstd the level's own
/// tables, its window at most 2 MiB (windowLog 21, level 3's own) and its hash and chain tables
/// at most 4 Mi entries each, which bounds level 19 to about 36 MiB (level 3: 3.5 MiB).
class SegmentCompressor {
public:
    /// A stream for `compression` (not none, checked by check_compression). Throws
    /// std::bad_alloc when the library cannot make one.
    explicit SegmentCompressor(const SplitOptions::Compression& compression);
    SegmentCompressor(const SegmentCompressor&) = delete;
    SegmentCompressor& operator=(const SegmentCompressor&) = delete;
    ~SegmentCompressor();

    /// The compression it was made for.
    const SplitOptions::Compression& compression() const { return compression_; }

    /// Starts a new member or frame, whose bytes go to `file`.
    void begin(OutputFile& file);

    /// Compresses `size` bytes of the file's text. Nothing once the file has a write error; a
    /// failure of the library becomes the file's write error ("cannot write '<path>': gzip
    /// compression failed (zlib error N)", or the zstd error's name).
    void write(const char* data, std::size_t size);

    /// Ends the member or frame (the trailer, with its checksum) and sends what is left to the
    /// file; fails as write does. The file is then no longer written to.
    void end();

    struct Stream; // the library's state, in compressed_output.cpp

private:
    SplitOptions::Compression compression_;
    std::unique_ptr<Stream> stream_;
    OutputFile* file_ = nullptr;
};

} // namespace tranchette

// Streamed input: what compression its first bytes show, and the bytes of the document it holds,
// decompressed front to back in one pass.
#pragma once

#include "job_error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tranchette {

/// What the first bytes of an input say it is.
enum class Compression { none, gzip, zstd, xz, bzip2 };

/// How many first bytes compression_of needs to tell every kind apart.
inline constexpr std::size_t compression_magic_bytes = 6;

/// The compression whose magic bytes `first_bytes` starts with (gzip 1f 8b; zstd 28 b5 2f fd, or
/// a zstd skippable frame 5X 2a 4d 18; xz fd 37 7a 58 5a 00; bzip2 "BZh" and a digit 1 to 9);
/// none for anything else, also when fewer bytes are given than the magic takes.
Compression compression_of(std::string_view first_bytes);

/// The compressed suffix `file_name` ends with, in any case (".gz", ".zst", ".xz" or ".bz2",
/// given in lower case, as long as the name's own), so the job can strip it before taking the
/// base name and the format; "" for any other name, and for a name that is the suffix alone.
std::string_view compression_suffix(std::string_view file_name);

/// Reads up to `size` more bytes of the input into `into` and sets `got` to how many; 0 at the
/// end of the input. An error it returns ends the decompression with that error.
using ReadInput = std::function<JobResult(char* into, std::size_t size, std::size_t& got)>;

/// Takes the next decompressed bytes of the document, in order. An error it returns ends the
/// decompression with that error.
using TakeDocument = std::function<JobResult(std::string_view bytes)>;

/// The most bytes a decoder asks ReadInput for at once.
inline constexpr std::size_t compressed_piece_size = 256 * 1024;

/// The most bytes a decoder hands TakeDocument at once (the size of each buffer of its ring).
inline constexpr std::size_t decompressed_piece_size = 1024 * 1024;

/// How many more calls of TakeDocument the bytes it was given stay unchanged for.
inline constexpr std::size_t decompressed_pieces_kept = 2;

/// The buffers a decoder writes what it gives TakeDocument into, one after the other, so that
/// each stays unchanged for the next decompressed_pieces_kept calls. A piece is filled in steps
/// and handed over whole, or at the end: the steps of a decoder are small (an inflate that runs
/// out of input gives what it has, a zstd block is at most 128 KiB, a pipe gives 64 KiB a read),
/// and pieces that small are written on the decoder's thread (SpoolWriter), which then waits for
/// the spool's own.
class PieceRing {
public:
    explicit PieceRing(std::size_t piece_size = decompressed_piece_size) : piece_size_(piece_size) {
        for (auto& piece : pieces_) {
            piece = std::make_unique_for_overwrite<char[]>(piece_size);
        }
    }
    /// The buffer the piece is written into.
    char* current() const { return pieces_[at_].get(); }
    /// Bytes of the piece written so far, and those it has room for.
    std::size_t filled() const { return filled_; }
    std::size_t room() const { return piece_size_ - filled_; }
    /// Bytes each buffer holds.
    std::size_t piece_size() const { return piece_size_; }
    /// `bytes` more of the piece were written, at current() + filled().
    void add(std::size_t bytes) { filled_ += bytes; }
    /// Gives `take` the piece filled so far, if any; the next goes into the next buffer. Returns
    /// what `take` returned.
    JobResult hand_over(const TakeDocument& take) {
        if (filled_ == 0) {
            return std::nullopt;
        }
        JobResult error = take(std::string_view(current(), filled_));
        at_ = (at_ + 1) % pieces_.size();
        filled_ = 0;
        return error;
    }
    /// What came before a fault is handed over before the fault is told, as it was produced:
    /// hand_over(), then `fault` unless `take` failed.
    JobResult hand_over_then(const TakeDocument& take, JobError fault) {
        if (JobResult error = hand_over(take)) {
            return error;
        }
        return fault;
    }

private:
    std::size_t piece_size_;
    std::array<std::unique_ptr<char[]>, decompressed_pieces_kept + 1> pieces_;
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
};

/// What a decompression went through.
struct DecompressedCount {
    std::uint64_t read = 0;         ///< bytes of the input taken from ReadInput
    std::uint64_t decompressed = 0; ///< bytes given to TakeDocument
};

/// Reads the whole input through `read` (asking for at most 256 KiB at a time) and hands the
/// document it holds to `take`, in pieces of at most 1 MiB, keeping `count` up to date as it
/// goes, from 0 (the caller may look at it from `take`). Compression::none hands the bytes on as
/// they are; gzip reads every member of a multi-member file; zstd every frame, skippable frames
/// skipped. `input_name` names the input in messages as the caller quotes it ("'x.json.gz'",
/// "standard input").
///
/// Fails with the error of `read` or `take`, or, naming the input and the compressed byte where
/// the decoder stopped, counted from 0 (for gzip the last byte zlib took; for zstd the first
/// byte of the block, or of the frame header's rest, libzstd found damaged), the same however
/// `read` hands the input over:
/// "<input_name>: the gzip data is damaged at compressed byte N: <what the decoder says>",
/// "<input_name>: the gzip data ends early, after N compressed bytes" (likewise "zstd"; N all
/// the bytes read); bytes after a gzip member that do not start another are damage at the
/// first that differs from gzip's magic ("... damaged at compressed byte N: what follows a gzip
/// member is not another one"); a zstd frame whose window is over 128 MiB: "<input_name>: the zstd
/// data needs a window of more than 128 MiB (written with zstd --long); decompress it first (zstd
/// -d --long=31)"; xz and bzip2 are refused before anything is read: "<input_name> is
/// xz-compressed; decompress it first (xz -d)" ("bzip2", "bzip2 -d"); and where the build has no
/// zstd decoder, "<input_name> is zstd-compressed, which this build does not read; decompress it
/// first (zstd -d)". Memory: fixed buffers, and for zstd the frame's window (at most 128 MiB; 8 MiB
/// or less for every level zstd writes without --long).
///
/// The pieces given to `take` are written into the buffers of `pieces` in turn (a ring of its
/// own when not given), so each stays as it is for the next decompressed_pieces_kept calls, and
/// after the last one for as long as `pieces` lasts: a taker may hand them to another thread
/// and wait for it only when the ring comes round.
[[nodiscard]] JobResult decompress_input(Compression compression, const ReadInput& read,
                                         const TakeDocument& take, const std::string& input_name,
                                         DecompressedCount& count, PieceRing* pieces = nullptr);

} // namespace tranchette

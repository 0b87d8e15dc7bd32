/*
 * Starts a decompression pass: the counts are reset, a ring of output buffers is found or made,
 * and control goes to the one decoder that fits the compression. Uncompressed input is copied
 * through the same ring, so a taker sees the same kind of pieces either way. The failure texts the
 * decoders share are built here too.
 */
#include "input/decompress.h"

#include "input/decoders.h"

#include <optional>

namespace tranchette {
namespace {

// Compression::none: the bytes as they come, handed on in whole pieces while reads fill what
// they are asked for. A read that gives less (the writer is slower than the job) hands on what
// there is at once.
JobResult copy_input(const ReadInput& read, const TakeDocument& take, DecompressedCount& count,
                     PieceRing& pieces) {
    // With 1 MiB pieces, four full reads of 256 KiB make one piece; a pipe that gives 64 KiB a
    // read has each read handed on by itself.
    for (;;) {
        // The room is never 0 here, because a full piece is handed over in the round that filled
        // it. Asking for 0 bytes would look like the end of the input.
        const std::size_t asked = std::min(compressed_piece_size, pieces.room());
        std::size_t got = 0;
        if (JobResult error = read(pieces.current() + pieces.filled(), asked, got)) {
            return error;
        }
        // Counted before the hand-over, so that a `take` looking at `count` finds its own bytes
        // included.
        count.read += got;
        count.decompressed += got;
        pieces.add(got);
        if (got < asked || pieces.room() == 0) {
            if (JobResult error = pieces.hand_over(take)) {
                return error;
            }
        }
        // Tested after the hand-over: a read of 0 is also less than was asked, so what earlier
        // full reads left in the piece has gone out by now.
        if (got == 0) {
            return std::nullopt;
        }
    }
}

JobError refused(const std::string& input_name, const char* format, const char* tool) {
    return JobError{input_name + " is " + format + "-compressed; decompress it first (" + tool +
                    ")"};
}

} // namespace

JobError damaged_data(const std::string& input_name, const char* format, std::uint64_t byte,
                      const std::string& reason) {
    return JobError{input_name + ": the " + format + " data is damaged at compressed byte " +
                    std::to_string(byte) + ": " + reason};
}

JobError data_ends_early(const std::string& input_name, const char* format, std::uint64_t read) {
    return JobError{input_name + ": the " + format + " data ends early, after " +
                    std::to_string(read) + " compressed bytes"};
}

JobResult decompress_input(Compression compression, const ReadInput& read, const TakeDocument& take,
                           const std::string& input_name, DecompressedCount& count,
                           PieceRing* pieces) {
    count = DecompressedCount{};
    std::optional<PieceRing> own;
    // The two refused formats need no buffers, so none are allocated for them. A ring made here
    // ends with this call, and the pieces given to `take` end with it.
    if (pieces == nullptr && compression != Compression::xz && compression != Compression::bzip2) {
        pieces = &own.emplace();
    }
    switch (compression) {
    case Compression::none:
        return copy_input(read, take, count, *pieces);
    case Compression::gzip:
        return decompress_gzip(read, take, input_name, count, *pieces);
    case Compression::zstd:
#ifdef TRANCHETTE_NO_ZSTD
        return JobError{input_name + " is zstd-compressed, which this build does not read; "
                                     "decompress it first (zstd -d)"};
#else
        return decompress_zstd(read, take, input_name, count, *pieces);
#endif
    case Compression::xz:
        return refused(input_name, "xz", "xz -d");
    case Compression::bzip2:
        return refused(input_name, "bzip2", "bzip2 -d");
    }
    // Every enumerator returns above; only a value outside the enumeration gets here.
    return JobError{input_name + ": unknown compression"};
}

} // namespace tranchette

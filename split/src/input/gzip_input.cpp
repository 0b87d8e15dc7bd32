/*
 * Inflates a run of gzip members with one zlib stream, reset between members. Each round refills
 * the input if it is used up, checks the magic of a following member, inflates into the current
 * piece of the ring and hands the piece over once it is full. Positions are kept as offsets into
 * the whole input, so errors name the same byte however the reads were cut. When the data is
 * damaged or ends early, the output made so far is handed over before the error is returned.
 */
#include "input/decoders.h"

#include <limits>
#include <memory>
#include <utility>
#include <zlib.h>

namespace tranchette {
namespace {

// Ends the inflate stream whatever way the decoding ends.
struct InflateStream {
    // Zeroed, which gives zlib its default allocators and leaves avail_in at 0, so the first round
    // starts with a read.
    z_stream stream{};
    // Set only once inflateInit2 has succeeded, so inflateEnd never sees a stream that was not set
    // up.
    bool open = false;
    ~InflateStream() {
        if (open) {
            inflateEnd(&stream);
        }
    }
};

constexpr unsigned char gzip_magic[2] = {0x1f, 0x8b};

} // namespace

JobResult decompress_gzip(const ReadInput& read, const TakeDocument& take,
                          const std::string& input_name, DecompressedCount& count,
                          PieceRing& output) {
    InflateStream inflating;
    z_stream& s = inflating.stream;
    // 15 window bits, +16: a gzip header and trailer, nothing else.
    const int opened = inflateInit2(&s, 15 + 16);
    if (opened != Z_OK) {
        return JobError{input_name + ": the gzip decoder could not start: " +
                        (s.msg != nullptr ? s.msg : zError(opened))};
    }
    inflating.open = true;
    const auto input = std::make_unique_for_overwrite<unsigned char[]>(compressed_piece_size);
    std::uint64_t buffer_start = 0; // the input offset of input[0]
    // Where the last complete member ends; the bytes from there to `magic_end` must start the
    // next member.
    std::uint64_t member_end = std::numeric_limits<std::uint64_t>::max();
    // Offset of the next magic byte to compare. It starts equal to `magic_end`, so nothing is
    // compared for the first member, whose header inflate checks itself.
    std::uint64_t magic_checked = 0;
    std::uint64_t magic_end = 0;
    bool output_full = false;
    const auto handed_over_then = [&](JobError fault) {
        return output.hand_over_then(take, std::move(fault));
    };
    // Input offset just past the last byte inflate took: with buffer_start 262144 and 10 bytes
    // used, 262154.
    const auto taken = [&] {
        return buffer_start + static_cast<std::uint64_t>(s.next_in - input.get());
    };
    for (;;) {
        // A full output buffer may leave output to come with no more input.
        if (s.avail_in == 0 && !output_full) {
            std::size_t got = 0;
            if (JobResult error =
                    read(reinterpret_cast<char*>(input.get()), compressed_piece_size, got)) {
                return error;
            }
            if (got == 0) {
                // The input may end only exactly where a member did. `member_end` starts at the
                // maximum, so an empty input is reported as ending early, after 0 bytes.
                if (count.read == member_end) {
                    return output.hand_over(take);
                }
                return handed_over_then(data_ends_early(input_name, "gzip", count.read));
            }
            buffer_start = count.read;
            count.read += got;
            s.next_in = input.get();
            s.avail_in = static_cast<uInt>(got);
        }
        // The two bytes may fall into different reads: if a member ends at 262143 and the buffer
        // at 262144, the first is compared now and the second after the next read, at index 0.
        // Checking before inflate gives the offset of the byte that differs.
        for (; magic_checked < magic_end && magic_checked < count.read; ++magic_checked) {
            if (input[magic_checked - buffer_start] != gzip_magic[magic_checked - member_end]) {
                return handed_over_then(
                    damaged_data(input_name, "gzip", magic_checked,
                                 "what follows a gzip member is not another one"));
            }
        }
        s.next_out = reinterpret_cast<unsigned char*>(output.current() + output.filled());
        s.avail_out = static_cast<uInt>(output.room());
        const int status = inflate(&s, Z_NO_FLUSH);
        const std::size_t produced = output.room() - s.avail_out;
        // If the piece was filled exactly and nothing was pending, the next inflate makes no
        // progress and returns Z_BUF_ERROR. That is accepted below, and with this flag then false
        // the loop goes on to read.
        output_full = s.avail_out == 0;
        count.decompressed += produced;
        output.add(produced);
        if (output_full) {
            if (JobResult error = output.hand_over(take)) {
                return error;
            }
        }
        if (status == Z_STREAM_END) {
            // Taken before the reset. inflateReset leaves next_in and avail_in alone, so bytes
            // already read for the next member are kept.
            member_end = taken();
            magic_checked = member_end;
            magic_end = member_end + sizeof gzip_magic;
            inflateReset(&s);
            // A finished member has no output pending, so the next round may read even if this one
            // filled the piece.
            output_full = false;
        } else if (status == Z_MEM_ERROR) {
            return handed_over_then(JobError{input_name + ": the gzip decoder ran out of memory"});
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            // The byte it stopped on: the last one it took.
            const std::uint64_t stopped = taken() > 0 ? taken() - 1 : 0;
            return handed_over_then(damaged_data(input_name, "gzip", stopped,
                                                 s.msg != nullptr ? s.msg : zError(status)));
        }
    }
}

} // namespace tranchette

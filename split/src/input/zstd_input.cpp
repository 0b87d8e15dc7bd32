#include "input/decoders.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <zstd.h>
#include <zstd_errors.h>

namespace tranchette {
namespace {

struct FreeDecoder {
    void operator()(ZSTD_DCtx* decoder) const { ZSTD_freeDCtx(decoder); }
};

// 128 MiB: what `zstd -d` takes without --long=N or --memory, and more than every level it
// writes without --long needs.
constexpr int largest_window_log = 27;

// A frame's first bytes: its magic number and the descriptor that says how long its header is.
constexpr std::size_t frame_prefix_size = 5;

} // namespace

JobResult decompress_zstd(const ReadInput& read, const TakeDocument& take,
                          const std::string& input_name, DecompressedCount& count,
                          PieceRing& output) {
    const std::unique_ptr<ZSTD_DCtx, FreeDecoder> decoder(ZSTD_createDCtx());
    if (decoder == nullptr || ZSTD_isError(ZSTD_DCtx_setParameter(
                                  decoder.get(), ZSTD_d_windowLogMax, largest_window_log)) != 0) {
        return JobError{input_name + ": the zstd decoder could not start"};
    }
    const auto input = std::make_unique_for_overwrite<char[]>(compressed_piece_size);
    std::uint64_t buffer_start = 0; // the input offset of input[0]
    std::size_t loaded = 0;         // the bytes in input
    std::size_t taken = 0;          // those of them libzstd took
    // What libzstd asks for next: the rest of a frame's header, or the next block and the
    // header of the one after it; 0 once a frame is done and flushed. Each step gets just that,
    // however the input comes, so that a failed step, which leaves the input where it began,
    // names the same byte every time: the first of the block (or header) found damaged.
    std::size_t wanted = 0;
    bool frame_done = false;
    bool output_full = false;
    bool at_end = false;
    const auto handed_over_then = [&](JobError fault) {
        return output.hand_over_then(take, std::move(fault));
    };
    for (;;) {
        // Between frames: the magic number and the byte that says how long the header is.
        const std::size_t needed =
            std::min(wanted == 0 ? frame_prefix_size : wanted, compressed_piece_size);
        // A full output buffer may leave output to come with no more input.
        if (!output_full && !at_end && loaded - taken < needed) {
            std::memmove(input.get(), input.get() + taken, loaded - taken);
            buffer_start += taken;
            loaded -= taken;
            taken = 0;
            while (loaded < needed) {
                std::size_t got = 0;
                if (JobResult error =
                        read(input.get() + loaded, compressed_piece_size - loaded, got)) {
                    return error;
                }
                if (got == 0) {
                    at_end = true;
                    break;
                }
                count.read += got;
                loaded += got;
            }
        }
        if (at_end && taken == loaded && !output_full) {
            if (frame_done) {
                return output.hand_over(take);
            }
            return handed_over_then(data_ends_early(input_name, "zstd", count.read));
        }
        const std::size_t step = std::min(loaded - taken, needed);
        ZSTD_inBuffer in{input.get(), taken + step, taken};
        ZSTD_outBuffer out{output.current(), output.piece_size(), output.filled()};
        const std::size_t result = ZSTD_decompressStream(decoder.get(), &out, &in);
        if (ZSTD_isError(result) != 0) {
            if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge) {
                return handed_over_then(
                    JobError{input_name + ": the zstd data needs a window of more than 128 MiB "
                                          "(written with zstd --long); decompress it first "
                                          "(zstd -d --long=31)"});
            }
            return handed_over_then(
                damaged_data(input_name, "zstd", buffer_start + taken, ZSTD_getErrorName(result)));
        }
        taken = in.pos;
        wanted = result;
        frame_done = result == 0;
        output_full = out.pos == out.size;
        count.decompressed += out.pos - output.filled();
        output.add(out.pos - output.filled());
        if (output_full) {
            if (JobResult error = output.hand_over(take)) {
                return error;
            }
        }
    }
}

} // namespace tranchette

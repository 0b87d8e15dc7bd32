#include "input/decompress.h"

#include "input/decoders.h"

#include <memory>

namespace tranchette {
namespace {

// Compression::none: the bytes as they come, in the pieces ReadInput gives.
JobResult copy_input(const ReadInput& read, const TakeDocument& take, DecompressedCount& count) {
    const auto piece = std::make_unique_for_overwrite<char[]>(compressed_piece_size);
    for (;;) {
        std::size_t got = 0;
        if (JobResult error = read(piece.get(), compressed_piece_size, got)) {
            return error;
        }
        if (got == 0) {
            return std::nullopt;
        }
        count.read += got;
        count.decompressed += got;
        if (JobResult error = take(std::string_view(piece.get(), got))) {
            return error;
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
                           const std::string& input_name, DecompressedCount& count) {
    count = DecompressedCount{};
    switch (compression) {
    case Compression::none:
        return copy_input(read, take, count);
    case Compression::gzip:
        return decompress_gzip(read, take, input_name, count);
    case Compression::zstd:
#ifdef TRANCHETTE_NO_ZSTD
        return JobError{input_name + " is zstd-compressed, which this build does not read; "
                                     "decompress it first (zstd -d)"};
#else
        return decompress_zstd(read, take, input_name, count);
#endif
    case Compression::xz:
        return refused(input_name, "xz", "xz -d");
    case Compression::bzip2:
        return refused(input_name, "bzip2", "bzip2 -d");
    }
    return JobError{input_name + ": unknown compression"};
}

} // namespace tranchette

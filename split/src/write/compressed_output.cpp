#include "write/compressed_output.h"

#include <zlib.h>
#ifndef TRANCHETTE_NO_ZSTD
// For ZSTD_getCParams: the parameters a level takes, which the limits below lower.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#endif

#include <algorithm>
#include <climits>
#include <new>
#include <string>

namespace tranchette {

namespace {

constexpr int gzip_default_level = 6;
constexpr int zstd_default_level = 3;
constexpr int gzip_largest_level = 9;
constexpr int zstd_largest_level = 19;

// deflateInit2's windowBits for a gzip header and trailer around a 32 KiB window, and its
// default memory level (deflate's state: about 256 KiB).
constexpr int gzip_window_bits = 31;
constexpr int gzip_memory_level = 8;

#ifndef TRANCHETTE_NO_ZSTD
// What a zstd level takes beyond these is lowered to them: a 2 MiB window (level 3's own; the
// decoder of the file then needs no more either) and hash and chain tables of 4 Mi entries. Level
// 19 would otherwise take about 90 MiB a thread, and the files gain little from it.
constexpr unsigned zstd_largest_window_log = 21;
constexpr unsigned zstd_largest_table_log = 22;
#endif

} // namespace

struct SegmentCompressor::Stream {
    z_stream zlib{};
    bool zlib_made = false;
#ifndef TRANCHETTE_NO_ZSTD
    ZSTD_CCtx* zstd = nullptr;
#endif
    std::unique_ptr<char[]> out = std::make_unique_for_overwrite<char[]>(compressed_piece_size);
    std::size_t used = 0; // bytes of `out` not yet sent to the file

    ~Stream() {
        if (zlib_made) {
            deflateEnd(&zlib);
        }
#ifndef TRANCHETTE_NO_ZSTD
        ZSTD_freeCCtx(zstd);
#endif
    }
};

int compression_level(const SplitOptions::Compression& compression) {
    if (compression.level != 0) {
        return compression.level;
    }
    return compression.kind == SegmentCompression::zstd ? zstd_default_level : gzip_default_level;
}

JobResult check_compression(const SplitOptions::Compression& compression) {
    if (compression.kind == SegmentCompression::none) {
        return std::nullopt;
    }
    const bool zstd = compression.kind == SegmentCompression::zstd;
#ifdef TRANCHETTE_NO_ZSTD
    if (zstd) {
        return JobError{"this build does not write zstd; use gzip"};
    }
#endif
    const int largest = zstd ? zstd_largest_level : gzip_largest_level;
    const int level = compression_level(compression);
    if (level < 1 || level > largest) {
        return JobError{"the compression level " + std::to_string(level) + " is not one " +
                        (zstd ? "zstd" : "gzip") + " takes (1 to " + std::to_string(largest) + ")"};
    }
    return std::nullopt;
}

SegmentCompressor::SegmentCompressor(const SplitOptions::Compression& compression)
    : compression_(compression), stream_(std::make_unique<Stream>()) {
    const int level = compression_level(compression);
    if (compression.kind == SegmentCompression::gzip) {
        if (deflateInit2(&stream_->zlib, level, Z_DEFLATED, gzip_window_bits, gzip_memory_level,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::bad_alloc();
        }
        stream_->zlib_made = true;
        return;
    }
#ifndef TRANCHETTE_NO_ZSTD
    stream_->zstd = ZSTD_createCCtx();
    if (stream_->zstd == nullptr) {
        throw std::bad_alloc();
    }
    const ZSTD_compressionParameters taken = ZSTD_getCParams(level, 0, 0);
    ZSTD_CCtx* const zstd = stream_->zstd;
    ZSTD_CCtx_setParameter(zstd, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(zstd, ZSTD_c_checksumFlag, 1);
    if (taken.windowLog > zstd_largest_window_log) {
        ZSTD_CCtx_setParameter(zstd, ZSTD_c_windowLog, static_cast<int>(zstd_largest_window_log));
    }
    if (taken.hashLog > zstd_largest_table_log) {
        ZSTD_CCtx_setParameter(zstd, ZSTD_c_hashLog, static_cast<int>(zstd_largest_table_log));
    }
    if (taken.chainLog > zstd_largest_table_log) {
        ZSTD_CCtx_setParameter(zstd, ZSTD_c_chainLog, static_cast<int>(zstd_largest_table_log));
    }
#endif
}

SegmentCompressor::~SegmentCompressor() = default;

void SegmentCompressor::begin(OutputFile& file) {
    file_ = &file;
    stream_->used = 0;
    if (stream_->zlib_made) {
        deflateReset(&stream_->zlib);
    }
#ifndef TRANCHETTE_NO_ZSTD
    if (stream_->zstd != nullptr) {
        ZSTD_CCtx_reset(stream_->zstd, ZSTD_reset_session_only); // keeps the parameters
    }
#endif
}

namespace {

// Sends the compressed bytes gathered to the file.
void send(SegmentCompressor::Stream& stream, OutputFile& file) {
    file.write(stream.out.get(), stream.used);
    stream.used = 0;
}

// Runs deflate with `flush` until it has taken all of its input (and, with Z_FINISH, written
// the trailer). False on a failure of zlib, which is then the file's write error.
bool deflate_all(SegmentCompressor::Stream& stream, OutputFile& file, int flush) {
    z_stream& z = stream.zlib;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(stream.out.get() + stream.used);
        z.avail_out = static_cast<uInt>(compressed_piece_size - stream.used);
        const int result = deflate(&z, flush);
        stream.used = compressed_piece_size - z.avail_out;
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            file.set_write_error(
                write_failure(file.final_path(), "gzip compression failed (zlib error " +
                                                     std::to_string(result) + ")"));
            return false;
        }
        if (stream.used == compressed_piece_size) {
            send(stream, file);
            continue; // deflate may have more to give
        }
        if (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_in == 0) {
            return true;
        }
    }
}

#ifndef TRANCHETTE_NO_ZSTD
// ZSTD_compressStream2 with `directive` until the input is taken (and, with ZSTD_e_end, the
// frame is ended). False on a failure of libzstd, which is then the file's write error.
bool zstd_all(SegmentCompressor::Stream& stream, OutputFile& file, ZSTD_inBuffer& in,
              ZSTD_EndDirective directive) {
    for (;;) {
        ZSTD_outBuffer out{stream.out.get(), compressed_piece_size, stream.used};
        const std::size_t left = ZSTD_compressStream2(stream.zstd, &out, &in, directive);
        stream.used = out.pos;
        if (ZSTD_isError(left)) {
            file.set_write_error(write_failure(file.final_path(), std::string("zstd compression "
                                                                              "failed: ") +
                                                                      ZSTD_getErrorName(left)));
            return false;
        }
        if (stream.used == compressed_piece_size) {
            send(stream, file);
            continue;
        }
        if (directive == ZSTD_e_end ? left == 0 : in.pos == in.size) {
            return true;
        }
    }
}
#endif

} // namespace

void SegmentCompressor::write(const char* data, std::size_t size) {
    if (file_ == nullptr || file_->write_error()) {
        return;
    }
    if (stream_->zlib_made) {
        z_stream& z = stream_->zlib;
        while (size > 0) {
            const std::size_t piece = std::min<std::size_t>(size, UINT_MAX);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
            z.avail_in = static_cast<uInt>(piece);
            if (!deflate_all(*stream_, *file_, Z_NO_FLUSH)) {
                return;
            }
            data += piece;
            size -= piece;
        }
        return;
    }
#ifndef TRANCHETTE_NO_ZSTD
    ZSTD_inBuffer in{data, size, 0};
    zstd_all(*stream_, *file_, in, ZSTD_e_continue);
#endif
}

void SegmentCompressor::end() {
    if (file_ == nullptr) {
        return;
    }
    if (!file_->write_error()) {
        bool ended = false;
        if (stream_->zlib_made) {
            stream_->zlib.next_in = nullptr;
            stream_->zlib.avail_in = 0;
            ended = deflate_all(*stream_, *file_, Z_FINISH);
        }
#ifndef TRANCHETTE_NO_ZSTD
        if (stream_->zstd != nullptr) {
            ZSTD_inBuffer in{nullptr, 0, 0};
            ended = zstd_all(*stream_, *file_, in, ZSTD_e_end);
        }
#endif
        if (ended && stream_->used > 0) {
            send(*stream_, *file_);
        }
    }
    stream_->used = 0;
    file_ = nullptr;
}

} // namespace tranchette

namespace tranchette {

bool zstd_written() {
#ifdef TRANCHETTE_NO_ZSTD
    return false;
#else
    return true;
#endif
}

} // namespace tranchette

// Decompresses a gzip file, every member of a multi-member one, to nowhere: the floor of any
// program that reads a gzip export once, for the bench of compressed input
// (bench/compressed_input.sh, docs/bench/compressed-input.md).
//
//   inflate_to_null zlib|isal FILE
//
// "zlib" inflates with zlib (the library the engine links); "isal" with ISA-L's isal_inflate,
// built in only where CMake found libisal. Both read the file in pieces of 256 KiB and inflate into
// a buffer of 256 KiB that nothing reads, check each member's CRC and length, and print the
// decompressed byte count on standard output. On a damaged or truncated file, or a read error,
// they print one line on standard error and exit with 1; with a wrong argument, with 2.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <zlib.h>
#ifdef TRANCHETTE_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace {

constexpr std::size_t piece = std::size_t{256} << 10;

/// The input file, read piece by piece.
struct Input {
    std::FILE* file = nullptr;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(piece);
    std::uint64_t read_total = 0;

    /// Reads the next piece; returns its size, 0 at the end, or -1 after printing why it failed.
    long long next() {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (got == 0 && std::ferror(file)) {
            std::fprintf(stderr, "inflate_to_null: read failed after %llu bytes: %s\n",
                         static_cast<unsigned long long>(read_total), std::strerror(errno));
            return -1;
        }
        read_total += got;
        return static_cast<long long>(got);
    }
};

/// Inflates every member with zlib; returns the decompressed size, or -1 after printing why not.
long long inflate_zlib(Input& input) {
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip header and trailer, no zlib or raw deflate.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        std::fprintf(stderr, "inflate_to_null: inflateInit2 failed\n");
        return -1;
    }
    std::vector<unsigned char> out(piece);
    std::uint64_t total = 0;
    bool in_member = false; // inside a member whose end has not been seen
    for (;;) {
        if (stream.avail_in == 0) {
            const long long got = input.next();
            if (got < 0) {
                inflateEnd(&stream);
                return -1;
            }
            if (got == 0) {
                break;
            }
            stream.next_in = input.buffer.data();
            stream.avail_in = static_cast<uInt>(got);
        }
        in_member = true;
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        total += out.size() - stream.avail_out;
        if (status == Z_STREAM_END) {
            // The next member, if any, starts at the byte after this one's trailer.
            in_member = false;
            inflateReset(&stream);
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            std::fprintf(stderr, "inflate_to_null: zlib: %s\n", stream.msg ? stream.msg : "error");
            inflateEnd(&stream);
            return -1;
        }
    }
    inflateEnd(&stream);
    if (in_member) {
        std::fprintf(stderr, "inflate_to_null: the gzip data ends early\n");
        return -1;
    }
    return static_cast<long long>(total);
}

#ifdef TRANCHETTE_BENCH_ISAL
/// Inflates every member with ISA-L; returns the decompressed size, or -1 after printing why not.
long long inflate_isal(Input& input) {
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP;
    std::vector<unsigned char> out(piece);
    std::uint64_t total = 0;
    bool in_member = false;
    for (;;) {
        if (state.avail_in == 0) {
            const long long got = input.next();
            if (got < 0) {
                return -1;
            }
            if (got == 0) {
                break;
            }
            state.next_in = input.buffer.data();
            state.avail_in = static_cast<std::uint32_t>(got);
        }
        in_member = true;
        state.next_out = out.data();
        state.avail_out = static_cast<std::uint32_t>(out.size());
        const int status = isal_inflate(&state);
        total += out.size() - state.avail_out;
        if (status != ISAL_DECOMP_OK) {
            std::fprintf(stderr, "inflate_to_null: isal_inflate failed with %d\n", status);
            return -1;
        }
        if (state.block_state == ISAL_BLOCK_FINISH) {
            // At a member's end isal_inflate has given back the bytes it read past the trailer;
            // the reset clears them from the state, so they are carried over by hand.
            unsigned char* const next_in = state.next_in;
            const std::uint32_t avail_in = state.avail_in;
            isal_inflate_reset(&state);
            state.crc_flag = ISAL_GZIP;
            state.next_in = next_in;
            state.avail_in = avail_in;
            in_member = false;
        }
    }
    if (in_member) {
        std::fprintf(stderr, "inflate_to_null: the gzip data ends early\n");
        return -1;
    }
    return static_cast<long long>(total);
}
#endif

} // namespace

int main(int argc, char** argv) {
    const std::string_view library = argc == 3 ? argv[1] : "";
#ifdef TRANCHETTE_BENCH_ISAL
    const bool known = library == "zlib" || library == "isal";
#else
    const bool known = library == "zlib";
#endif
    if (!known) {
#ifdef TRANCHETTE_BENCH_ISAL
        std::fprintf(stderr, "usage: inflate_to_null zlib|isal FILE\n");
#else
        std::fprintf(stderr, "usage: inflate_to_null zlib FILE (built without ISA-L)\n");
#endif
        return 2;
    }
    Input input;
    input.file = std::fopen(argv[2], "rb");
    if (input.file == nullptr) {
        std::fprintf(stderr, "inflate_to_null: cannot open %s: %s\n", argv[2],
                     std::strerror(errno));
        return 1;
    }
    std::setvbuf(input.file, nullptr, _IONBF, 0);
#ifdef TRANCHETTE_BENCH_ISAL
    const long long total = library == "isal" ? inflate_isal(input) : inflate_zlib(input);
#else
    const long long total = inflate_zlib(input);
#endif
    std::fclose(input.file);
    if (total < 0) {
        return 1;
    }
    std::printf("%lld\n", total);
    return 0;
}

// Checking long stretches of text for valid UTF-8 many bytes at a time.
#pragma once

#include <cstddef>

namespace tranchette {

/// True when [p, p + size) is a sequence of complete, valid UTF-8 characters: no stray
/// continuation byte, overlong form, encoded surrogate, code point above U+10FFFF, or sequence
/// cut short by the end of the range. Says nothing about where a fault lies: a caller that needs
/// the position looks again byte by byte (utf8_sequence_length in json_chars.h).
///
/// Uses the lookup method of Keiser and Lemire with AVX2 where the processor has it (chosen at
/// run time), and a byte-by-byte check with an ASCII fast path elsewhere.
bool is_valid_utf8(const char* p, std::size_t size);

/// Bytes after the chunk [chunk, chunk + size) that the check of its characters covers: the rest
/// of a character that starts in its last three bytes and goes on past them (0 to 3, fewer when
/// fewer than `available` - `size` are readable after the chunk). The check of the next chunk
/// starts after them.
std::size_t utf8_checked_past_chunk(const char* chunk, std::size_t size, std::size_t available);

/// True when the characters of a chunk of a text are valid: those from `begin` (what the chunk
/// before left, utf8_checked_past_chunk() of it) to the end of the last that starts in the
/// chunk, which may take some of the `available` - `size` bytes readable after it. Chunks may
/// be checked in any order, on any thread.
bool is_valid_utf8_chunk(const char* chunk, std::size_t size, std::size_t available,
                         std::size_t begin);

/// is_valid_utf8() over a text given chunk by chunk, in order, where a character may straddle
/// two chunks.
class ChunkedUtf8Check {
public:
    /// True when the characters of the next chunk, [chunk, chunk + size), are valid: from where
    /// the check of the chunk before stopped to the end of the chunk's last character, which may
    /// take up to three of the bytes after the chunk. `available` bytes are readable at `chunk`
    /// (the chunk and up to three after it, fewer only at the end of the text).
    bool check(const char* chunk, std::size_t size, std::size_t available);

private:
    std::size_t checked_ahead_ = 0; // bytes of the next chunk checked with the one before
};

} // namespace tranchette

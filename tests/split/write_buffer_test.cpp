// The write buffer of a writer that keeps its own cursor: text written past the buffer's full
// mark goes to the file in whole buffers, and nothing is lost or repeated where they meet.
#include "split/src/write/write_buffer.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>

namespace tranchette::tests {
namespace {

TEST(WriteBuffer, ACursorPastFullSendsWholeBuffersAndKeepsTheRest) {
    constexpr std::size_t capacity = 4096;
    TempDir dir;
    const auto path = dir.path() / "out.json";
    OutputFile file;
    ASSERT_FALSE(file.create(path));
    WriteBuffer buffer(capacity);
    buffer.attach(file);

    // Steps of every size up to the overflow room, each byte telling where it belongs.
    std::string expected;
    char* to = buffer.position();
    for (std::size_t step = 1; expected.size() < 5 * capacity; step = step % 500 + 1) {
        for (std::size_t i = 0; i < step; ++i) {
            const char c = static_cast<char>('a' + expected.size() % 23);
            *to++ = c;
            expected += c;
        }
        if (to >= buffer.full()) {
            const auto over = static_cast<std::size_t>(to - buffer.full());
            to = buffer.set_position(to);
            // The file has whole buffers only; the buffer keeps what came after them.
            EXPECT_EQ(buffer.flushed_bytes() % capacity, 0u);
            EXPECT_EQ(buffer.flushed_bytes(), expected.size() - over);
        }
    }
    buffer.set_position(to);
    buffer.flush();
    buffer.detach();
    ASSERT_FALSE(file.finish_writing(false));
    ASSERT_FALSE(file.commit());
    EXPECT_EQ(read_file(path), expected);
}

} // namespace
} // namespace tranchette::tests

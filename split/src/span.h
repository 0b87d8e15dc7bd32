// A stretch of the input document by byte offsets: what the scans find and the writers copy.
#pragma once

#include <cstddef>

namespace tranchette {

/// Bytes [begin, end) of the document.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

} // namespace tranchette

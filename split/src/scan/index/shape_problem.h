// What the index builder's parts refuse in a document that is valid JSON.
#pragma once

#include <cstddef>
#include <string>

namespace tranchette {

/// A document that is valid JSON but not a collection (or, in a general split, repeats a
/// member along the path): what is wrong, and the byte offset the message names.
struct ShapeProblem {
    std::size_t at = 0;
    std::string what;
};

} // namespace tranchette

// The numbers and literals of the fast scan: where each ends, checked against JSON's grammar.
#pragma once

#include <cstddef>

namespace tranchette {

/// The length of the number or literal at `p`, in [p, end), when a byte that may follow one (or
/// `end`) comes after it; 0 when there is none there (a malformed number, a word that is not a
/// literal, or one cut short by `end`).
std::size_t scalar_length(const char* p, const char* end);

} // namespace tranchette

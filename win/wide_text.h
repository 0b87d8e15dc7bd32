// UTF-8 and UTF-16: the front-end core and the engine speak UTF-8, Windows speaks UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace tranchette::win {

/// `utf8` as UTF-16; an invalid sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);

/// `utf16` as UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

} // namespace tranchette::win

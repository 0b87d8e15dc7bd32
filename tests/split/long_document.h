// A valid collection of many chunks, for the tests of the scan's threads and chunk boundaries.
#pragma once

#include <cstddef>
#include <string>

namespace tranchette::tests {

/// A valid collection of about `size` bytes, with escapes and non-ASCII text throughout.
inline std::string long_document(std::size_t size) {
    std::string text = R"({"@odata.context":"c","value":[)";
    for (int i = 0; text.size() < size; ++i) {
        text += (i == 0 ? "" : ",\n  ") + std::string(R"({"Id":)") + std::to_string(i) +
                R"(,"Path":"C:\\x\\)" + std::string(static_cast<std::size_t>(i % 70), 'y') +
                R"(","Q":"\"q\" \u00e9 é","N":[1.5e-3,true,null,{}]})";
    }
    return text + "]}";
}

} // namespace tranchette::tests

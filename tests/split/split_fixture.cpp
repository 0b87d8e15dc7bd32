/*
 * Builds the JSON inputs and the expected outputs from the same element builders, as text without
 * whitespace, so that a document and the segments expected from it spell their elements alike.
 */
#include "tests/split/split_fixture.h"

namespace tranchette::tests {

std::string records_document(int n) {
    return R"({"@odata.context":"ctx","value":)" + records_run(0, n) + "}";
}

std::string records_run(int first, int end) {
    std::string text = "[";
    for (int id = first; id < end; ++id) {
        // Compared with first, not 0, so that the run [5, 10) opens with {"id":5} and no comma; an
        // empty range gives "[]".
        if (id > first) {
            text += ',';
        }
        text += R"({"id":)";
        text += std::to_string(id);
        text += '}';
    }
    return text + "]";
}

std::string media_document(const std::vector<int>& media_counts) {
    std::string text = R"({"@odata.context":"ctx","value":[)";
    for (std::size_t i = 0; i < media_counts.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += media_element(static_cast<int>(i), 0, media_counts[i]);
    }
    return text + "]}";
}

std::string media_element(int i, int first, int end) {
    const std::string index = std::to_string(i);
    std::string text = R"({"id":)" + index + R"(,"Media":[)";
    // Only these entries depend on the range. The id and the tail repeat in every cut, so element
    // 0 cut to [5, 10) holds "0.5" to "0.9" between them.
    for (int k = first; k < end; ++k) {
        if (k > first) {
            text += ',';
        }
        text += '"';
        text += index;
        text += '.';
        text += std::to_string(k);
        text += '"';
    }
    return text + R"(],"tail":{"i":[)" + index + "]}}";
}

std::string array_of(std::string_view element) {
    std::string text = "[";
    text += element;
    text += ']';
    return text;
}

std::string canonical_segment(std::string_view context, std::string_view value) {
    std::string text = R"({"@odata.context":)";
    text += context;
    text += R"(,"value":)";
    text += value;
    text += '}';
    return text;
}

} // namespace tranchette::tests

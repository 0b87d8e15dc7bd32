/*
 * Builds input documents and expected pieces as plain text, without a JSON library. The document
 * builders wrap the same runs and elements that tests can ask for alone, so both agree in
 * spelling. Ranges leave out their end, and equal bounds give an empty array.
 */
#include "split_fixture.h"

namespace tranchette::tests {

std::string records_document(int n) {
    return R"({"@odata.context":"ctx","value":)" + records_run(0, n) + "}";
}

std::string records_run(int first, int end) {
    std::string text = "[";
    for (int id = first; id < end; ++id) {
        text += (id > first ? "," : "") + std::string(R"({"id":)") + std::to_string(id) + "}";
    }
    return text + "]";
}

std::string media_document(const std::vector<int>& media_counts) {
    std::string text = R"({"@odata.context":"ctx","value":[)";
    for (std::size_t i = 0; i < media_counts.size(); ++i) {
        text += (i > 0 ? "," : "") + media_element(static_cast<int>(i), 0, media_counts[i]);
    }
    return text + "]}";
}

// For example, (3, 0, 2) gives Media "3.0" and "3.1", then a tail holding 3.
std::string media_element(int i, int first, int end) {
    const std::string index = std::to_string(i);
    std::string text = R"({"id":)" + index + R"(,"Media":[)";
    for (int k = first; k < end; ++k) {
        text += (k > first ? "," : "") + std::string("\"") + index + "." + std::to_string(k) + "\"";
    }
    return text + R"(],"tail":{"i":[)" + index + "]}}";
}

// Both arguments are inserted as raw JSON, so a string context must bring its own quotes.
std::string canonical_segment(std::string_view context, std::string_view value) {
    return R"({"@odata.context":)" + std::string(context) + R"(,"value":)" + std::string(value) +
           "}";
}

} // namespace tranchette::tests

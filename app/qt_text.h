// The engine's and the front end's texts, which are UTF-8, as Qt strings.
#pragma once

#include <QString>

#include <string_view>

namespace tranchette::app {

inline QString qt_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace tranchette::app

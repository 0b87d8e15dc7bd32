#include "window_texts.h"

#include <cmath>

namespace tranchette::front {

std::string success_message(std::int64_t total_segments, double seconds) {
    return "Successfully split JSON into " + std::to_string(total_segments) + " segments in " +
           format_two_decimals(seconds) + "seconds";
}

int progress_bar_value(double percent) {
    if (!(percent > 0)) {
        return 0;
    }
    return percent >= 100 ? 100 : static_cast<int>(std::floor(percent));
}

} // namespace tranchette::front

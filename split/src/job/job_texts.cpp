/*
 * Builds the status lines handed to the reporter; percentages arrive already computed and are only
 * formatted here.
 */
#include "split_job.h"

namespace tranchette {

std::string error_status_text(std::string_view failure) {
    return std::string(error_status_prefix) + std::string(failure);
}

std::string total_items_status_text(std::int64_t total_items) {
    return "Total Items: " + std::to_string(total_items);
}

// `percent` runs to 100 and counts files, while `total_items` counts entries: split_numbered
// passes 50 after 2 of 4 files.
std::string record_progress_status_text(std::int64_t total_items, double percent) {
    return "Total Items: " + std::to_string(total_items) +
           " Processed: " + format_two_decimals(percent) + "%";
}

std::string media_progress_status_text(double percent, std::int64_t total_items) {
    return "Processed: " + format_two_decimals(percent) + "% of " + std::to_string(total_items) +
           " Total Items";
}

} // namespace tranchette

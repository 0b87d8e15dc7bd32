// How every window looks, whatever its widgets: the sizes of its elements, the light grey
// theme's colours and the input chooser's filters.
#pragma once

#include <string>
#include <string_view>

namespace tranchette::front {

/// The path fields hold this many average characters ("0"), the status line this many by
/// status_lines lines, the progress bar is progress_bar_chars wide and progress_bar_thickness
/// pixels high (at 96 DPI).
inline constexpr int path_field_chars = 45;
inline constexpr int status_chars = 40;
inline constexpr int status_lines = 2;
inline constexpr int progress_bar_chars = 20;
inline constexpr int progress_bar_thickness = 20;

/// A colour of the theme, 0 to 255 each.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
};

/// The light grey theme: the window, the fields (and any text base), the text, and what the Qt
/// window's palette takes beside them.
inline constexpr Rgb window_colour{0xe4, 0xe4, 0xe4};
inline constexpr Rgb field_colour{0xfa, 0xfa, 0xfa};
inline constexpr Rgb text_colour{0x1e, 0x1e, 0x1e};
inline constexpr Rgb button_colour{0xd8, 0xd8, 0xd8};
inline constexpr Rgb disabled_text_colour{0x8c, 0x8c, 0x8c};
inline constexpr Rgb disabled_button_colour{0xdc, 0xdc, 0xdc};
inline constexpr Rgb alternate_field_colour{0xee, 0xee, 0xee};
inline constexpr Rgb tooltip_colour{0xf6, 0xf6, 0xf6};
inline constexpr Rgb highlight_colour{0x5b, 0x7f, 0xa8};
inline constexpr Rgb link_colour{0x2a, 0x5d, 0x9a};
inline constexpr Rgb light_colour{0xf4, 0xf4, 0xf4};
inline constexpr Rgb midlight_colour{0xe8, 0xe8, 0xe8};
inline constexpr Rgb mid_colour{0xb0, 0xb0, 0xb0};
inline constexpr Rgb dark_colour{0x9a, 0x9a, 0x9a};
inline constexpr Rgb shadow_colour{0x60, 0x60, 0x60};

/// A filter of the input chooser: its name and the pattern of the files it shows, as Qt writes
/// it and as Windows does (where "every file" is "*.*").
struct ChooserFilter {
    std::string_view name;
    std::string_view pattern;
    std::string_view windows_pattern;
};

/// The input chooser's filters, in their order; the first is the one selected. JSON files are
/// offered plain and compressed as the job reads them; the Windows build reads gzip but no zstd,
/// so its chooser leaves out "*.json.zst" (the job refuses one with a line of its own).
inline constexpr ChooserFilter json_files_filter{"JSON files", "*.json *.json.gz *.json.zst",
                                                 "*.json;*.json.gz"};
inline constexpr ChooserFilter all_files_filter{"All files", "*", "*.*"};

/// How the chooser lists a filter: its name and `pattern` in brackets, "All files (*)".
inline std::string chooser_filter_text(const ChooserFilter& filter, std::string_view pattern) {
    return std::string(filter.name) + " (" + std::string(pattern) + ")";
}

} // namespace tranchette::front

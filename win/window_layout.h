// Where the Windows window's controls go: plain arithmetic on the font's metrics, with no
// Windows type, so that it is tested on any system.
#pragma once

namespace tranchette::win {

/// What the layout is worked out from: the window's DPI and its font's measures there, in
/// pixels.
struct LayoutMetrics {
    int dpi = 96;
    int char_width = 0;  ///< the width of "0"
    int line_height = 0; ///< the font's height (tmHeight)
    int browse_text_width = 0;
    int split_text_width = 0;
    int exit_text_width = 0;
    int segment_size_label_text_width = 0;
    int spin_width = 0; ///< the width of an up-down control (SM_CXVSCROLL) at the DPI
};

/// A control's place in the window's client area, in pixels.
struct ControlRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ControlRect&, const ControlRect&) = default;
};

/// The place of every control, and the client area that holds them with a margin all round.
struct WindowLayout {
    ControlRect input_label, input_field, input_browse;
    ControlRect output_label, output_field, output_browse;
    ControlRect segment_size_label, segment_size, segment_spin;
    ControlRect split_button, exit_button;
    ControlRect status, progress;
    int client_width = 0;
    int client_height = 0;
};

/// `pixels` at 96 DPI scaled to `dpi`, rounded to the nearest pixel (as MulDiv does for
/// positive numbers).
int scaled(int pixels, int dpi);

/// The rows of the window top to bottom: each path label over its field and Browse button
/// (front::path_field_chars characters wide and more), the segment-size label beside its field
/// and arrows, "Split JSON" and "Exit" of one width, the status line (front::status_chars by
/// front::status_lines) beside the progress bar at the right edge. Every row as wide as the
/// widest.
WindowLayout layout_window(const LayoutMetrics& metrics);

} // namespace tranchette::win

/*
 * Turns font measures and DPI into pixel rectangles for the window's controls. Sizes are fixed
 * first, then the content width is taken from the widest of three rows, and only then are the rows
 * placed from top to bottom. A running `y` carries each row's end to the next, so the order of the
 * steps is the order on screen.
 */
#include "win/window_layout.h"

#include "front/window_look.h"

#include <algorithm>

namespace tranchette::win {

// Adding 48, half of 96, before the integer division rounds to nearest: 10 pixels at 120 DPI give
// 1248 / 96 = 13, where 12.5 would be cut to 12. A negative product would round wrongly.
int scaled(int pixels, int dpi) {
    return (pixels * dpi + 48) / 96;
}

WindowLayout layout_window(const LayoutMetrics& metrics) {
    const int dpi = metrics.dpi;
    const int char_width = metrics.char_width;
    const int line = metrics.line_height;

    const int margin = scaled(10, dpi);
    const int gap = scaled(6, dpi);
    const int row_gap = scaled(8, dpi);
    const int field_height = line + scaled(8, dpi);
    const int button_height = std::max(line + scaled(10, dpi), scaled(25, dpi));
    const int browse_width = std::max(metrics.browse_text_width + scaled(24, dpi), scaled(80, dpi));
    const int path_width = char_width * (front::path_field_chars + 2);
    const int main_button_width =
        std::max(std::max(metrics.split_text_width, metrics.exit_text_width) + scaled(24, dpi),
                 scaled(90, dpi));
    const int spin_width = metrics.spin_width;
    const int size_width = char_width * 10 + scaled(8, dpi);
    const int status_width = char_width * front::status_chars;
    const int status_height = line * front::status_lines + scaled(2, dpi);
    const int progress_width = char_width * front::progress_bar_chars;
    const int progress_height = scaled(front::progress_bar_thickness, dpi);
    const int size_label_width = metrics.segment_size_label_text_width;

    const int content_width =
        std::max({path_width + gap + browse_width, status_width + gap + progress_width,
                  size_label_width + gap + size_width + spin_width});
    // Never below `path_width`, since the content width covers that row; any surplus widens the
    // field.
    const int field_width = content_width - gap - browse_width;
    const int label_nudge = (field_height - line) / 2; // a label beside a field is centred on it

    WindowLayout layout;
    // Top of the current row; `path_rows` captures it by reference and moves it on.
    int y = margin;
    // A path's label over its field, the Browse button beside the field and centred on it.
    const auto path_rows = [&](ControlRect& label, ControlRect& field, ControlRect& browse) {
        label = {margin, y, content_width, line};
        y += line + gap / 2;
        field = {margin, y, field_width, field_height};
        // The button is at least as tall as the field, so it starts level or higher: with a
        // 16-pixel line at 96 DPI, 26 against 24 puts it 1 pixel up.
        browse = {margin + field_width + gap, y - (button_height - field_height) / 2, browse_width,
                  button_height};
        y += std::max(field_height, button_height) + row_gap;
    };
    path_rows(layout.input_label, layout.input_field, layout.input_browse);
    path_rows(layout.output_label, layout.output_field, layout.output_browse);
    layout.segment_size_label = {margin, y + label_nudge, size_label_width, line};
    const int size_x = margin + size_label_width + gap;
    layout.segment_size = {size_x, y, size_width, field_height};
    // No gap here, so the arrows touch the field's right edge.
    layout.segment_spin = {size_x + size_width, y, spin_width, field_height};
    y += field_height + row_gap;
    layout.split_button = {margin, y, main_button_width, button_height};
    layout.exit_button = {margin + main_button_width + gap, y, main_button_width, button_height};
    y += button_height + row_gap;
    // Takes the width the progress bar leaves, at least `status_width`.
    layout.status = {margin, y, content_width - gap - progress_width, status_height};
    layout.progress = {margin + content_width - progress_width, y, progress_width, progress_height};
    // The last row ends with the margin instead of a row gap, making `y` the client height.
    y += std::max(status_height, progress_height) + margin;

    layout.client_width = content_width + 2 * margin;
    layout.client_height = y;
    return layout;
}

} // namespace tranchette::win

// The Windows window's layout worked out from font metrics alone: every control in its row, the
// sizes the window promises, and the same proportions at any scale.
#include "front/window_look.h"
#include "win/window_layout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <vector>

namespace tranchette::win {

// Found by the test framework next to the type it prints.
void PrintTo(const ControlRect& rect, std::ostream* os) {
    *os << "{" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << "}";
}

namespace {

/// Metrics of a font like Segoe UI 9 pt at `dpi`.
LayoutMetrics metrics_at(int dpi) {
    LayoutMetrics metrics;
    metrics.dpi = dpi;
    metrics.char_width = scaled(7, dpi);
    metrics.line_height = scaled(15, dpi);
    metrics.browse_text_width = scaled(40, dpi);
    metrics.split_text_width = scaled(55, dpi);
    metrics.exit_text_width = scaled(20, dpi);
    metrics.segment_size_label_text_width = scaled(190, dpi);
    metrics.spin_width = scaled(17, dpi);
    return metrics;
}

int right(const ControlRect& rect) {
    return rect.x + rect.width;
}
int bottom(const ControlRect& rect) {
    return rect.y + rect.height;
}

TEST(WindowLayout, ScalesAsMulDivRounds) {
    EXPECT_EQ(scaled(20, 96), 20);
    EXPECT_EQ(scaled(20, 144), 30);
    EXPECT_EQ(scaled(10, 120), 13); // 12.5 rounds up
    EXPECT_EQ(scaled(6, 120), 8);   // 7.5 rounds up
    EXPECT_EQ(scaled(25, 168), 44); // 43.75
}

TEST(WindowLayout, AtNinetySixDpi) {
    const WindowLayout layout = layout_window(metrics_at(96));
    // Rows of 10 pixels' margin, 6 between controls, 8 between rows.
    EXPECT_EQ(layout.input_label, (ControlRect{10, 10, 426, 15}));
    EXPECT_EQ(layout.input_field, (ControlRect{10, 28, 340, 23}));
    EXPECT_EQ(layout.input_browse, (ControlRect{356, 27, 80, 25}));
    EXPECT_EQ(layout.output_label, (ControlRect{10, 61, 426, 15}));
    EXPECT_EQ(layout.output_field, (ControlRect{10, 79, 340, 23}));
    EXPECT_EQ(layout.output_browse, (ControlRect{356, 78, 80, 25}));
    EXPECT_EQ(layout.segment_size_label, (ControlRect{10, 116, 190, 15}));
    EXPECT_EQ(layout.segment_size, (ControlRect{206, 112, 78, 23}));
    EXPECT_EQ(layout.segment_spin, (ControlRect{284, 112, 17, 23}));
    EXPECT_EQ(layout.split_button, (ControlRect{10, 143, 90, 25}));
    EXPECT_EQ(layout.exit_button, (ControlRect{106, 143, 90, 25}));
    EXPECT_EQ(layout.status, (ControlRect{10, 176, 280, 32}));
    EXPECT_EQ(layout.progress, (ControlRect{296, 176, 140, 20}));
    EXPECT_EQ(layout.client_width, 446);
    EXPECT_EQ(layout.client_height, 218);
}

TEST(WindowLayout, KeepsItsPromisesAtEveryScale) {
    for (const int dpi : {96, 120, 144, 192, 288}) {
        SCOPED_TRACE(dpi);
        const LayoutMetrics metrics = metrics_at(dpi);
        const WindowLayout layout = layout_window(metrics);
        // The fields hold 45 characters, the status line 40 by 2 lines.
        EXPECT_GE(layout.input_field.width, front::path_field_chars * metrics.char_width);
        EXPECT_GE(layout.output_field.width, front::path_field_chars * metrics.char_width);
        EXPECT_GE(layout.status.width, front::status_chars * metrics.char_width);
        EXPECT_GE(layout.status.height, front::status_lines * metrics.line_height);
        EXPECT_EQ(layout.progress.height, scaled(front::progress_bar_thickness, dpi));
        EXPECT_EQ(layout.progress.width, front::progress_bar_chars * metrics.char_width);
        // Every control inside the client area, the rows top to bottom without overlap.
        const std::vector<ControlRect> rows = {
            layout.input_label,  layout.input_field,  layout.output_label, layout.output_field,
            layout.segment_size, layout.split_button, layout.status};
        for (std::size_t i = 1; i < rows.size(); ++i) {
            EXPECT_LE(bottom(rows[i - 1]), rows[i].y) << i;
        }
        for (const ControlRect& rect :
             {layout.input_browse, layout.output_browse, layout.segment_spin, layout.exit_button,
              layout.progress, layout.status}) {
            EXPECT_GT(rect.x, 0);
            EXPECT_GT(rect.y, 0);
            EXPECT_LE(right(rect), layout.client_width);
            EXPECT_LE(bottom(rect), layout.client_height);
        }
        // The Browse buttons and the progress bar end at the right margin; the buttons beside
        // the fields, the arrows beside the size.
        EXPECT_EQ(right(layout.input_browse), layout.client_width - scaled(10, dpi));
        EXPECT_EQ(right(layout.progress), layout.client_width - scaled(10, dpi));
        EXPECT_LT(right(layout.input_field), layout.input_browse.x);
        EXPECT_EQ(right(layout.segment_size), layout.segment_spin.x);
        EXPECT_LT(right(layout.segment_size_label), layout.segment_size.x);
        EXPECT_LT(right(layout.split_button), layout.exit_button.x);
        EXPECT_EQ(layout.split_button.width, layout.exit_button.width);
        EXPECT_LT(right(layout.status), layout.progress.x);
    }
}

TEST(WindowLayout, GrowsWithTheScale) {
    const WindowLayout small = layout_window(metrics_at(96));
    const WindowLayout large = layout_window(metrics_at(144));
    EXPECT_NEAR(static_cast<double>(large.input_field.width) / small.input_field.width, 1.5, 0.15);
    EXPECT_NEAR(static_cast<double>(large.client_width) / small.client_width, 1.5, 0.15);
    EXPECT_NEAR(static_cast<double>(large.client_height) / small.client_height, 1.5, 0.15);
}

// A label wider than the path row widens every row to it.
TEST(WindowLayout, TheWidestRowSetsTheWidth) {
    LayoutMetrics metrics = metrics_at(96);
    metrics.segment_size_label_text_width = 600;
    const WindowLayout layout = layout_window(metrics);
    EXPECT_EQ(layout.client_width, 10 + 600 + 6 + 78 + 17 + 10);
    EXPECT_EQ(right(layout.input_browse), layout.client_width - 10);
    EXPECT_EQ(right(layout.progress), layout.client_width - 10);
}

} // namespace
} // namespace tranchette::win

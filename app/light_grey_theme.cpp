/*
 * Gathers the shared front-end colour constants into one palette and installs it for the whole
 * application, after the style that draws with it. The palette is filled in two passes: first
 * colours for all widget states, then the overrides for disabled widgets. Nothing is kept here
 * afterwards; the application holds the result.
 */
#include "app/light_grey_theme.h"

#include "front/window_look.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace tranchette::app {

namespace {

// The three-argument QColor constructor sets alpha to 255, so each theme colour is opaque.
QColor colour(tranchette::front::Rgb rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

} // namespace

void apply_light_grey_theme() {
    // Fusion draws the same on every platform and takes its colours from the palette, so the
    // theme looks the same on Windows as under any Linux desktop.
    QApplication::setStyle(QStringLiteral("Fusion"));

    QPalette palette;
    const QColor window = colour(tranchette::front::window_colour);
    const QColor button = colour(tranchette::front::button_colour);
    const QColor text = colour(tranchette::front::text_colour);
    const QColor disabled_text = colour(tranchette::front::disabled_text_colour);
    // Without a colour group, setColor writes the Active, Inactive and Disabled groups alike, so
    // an unfocused window looks the same as the focused one.
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, colour(tranchette::front::field_colour));
    palette.setColor(QPalette::AlternateBase, colour(tranchette::front::alternate_field_colour));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, colour(tranchette::front::tooltip_colour));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled_text);
    palette.setColor(QPalette::Highlight, colour(tranchette::front::highlight_colour));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, colour(tranchette::front::link_colour));
    palette.setColor(QPalette::Light, colour(tranchette::front::light_colour));
    palette.setColor(QPalette::Midlight, colour(tranchette::front::midlight_colour));
    palette.setColor(QPalette::Mid, colour(tranchette::front::mid_colour));
    palette.setColor(QPalette::Dark, colour(tranchette::front::dark_colour));
    palette.setColor(QPalette::Shadow, colour(tranchette::front::shadow_colour));
    // These calls have to follow the ones above: a later call without a group would overwrite the
    // Disabled entries again.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled_text);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled_text);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled_text);
    // A disabled field takes the window's own colour, so it blends into the background instead of
    // looking editable.
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    palette.setColor(QPalette::Disabled, QPalette::Button,
                     colour(tranchette::front::disabled_button_colour));
    QApplication::setPalette(palette);
}

} // namespace tranchette::app

/*
 * Sets the application-wide style first, then fills one palette and installs it in a single call
 * at the end. Colours go in for all states first, and the disabled state is then overridden role
 * by role.
 */
#include "light_grey_theme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

void apply_light_grey_theme() {
    // Fusion draws the same on every platform and takes its colours from the palette, so the
    // theme looks the same on Windows as under any Linux desktop.
    QApplication::setStyle(QStringLiteral("Fusion"));

    QPalette palette;
    const QColor window(0xe4, 0xe4, 0xe4);
    const QColor button(0xd8, 0xd8, 0xd8);
    const QColor text(0x1e, 0x1e, 0x1e);
    const QColor disabled_text(0x8c, 0x8c, 0x8c);
    // Without a colour group, setColor writes the active, inactive and disabled groups alike.
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0xfa, 0xfa, 0xfa));
    palette.setColor(QPalette::AlternateBase, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0xf6, 0xf6, 0xf6));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled_text);
    palette.setColor(QPalette::Highlight, QColor(0x5b, 0x7f, 0xa8));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x2a, 0x5d, 0x9a));
    // The bevel shades run from light to dark around Button (0xd8): 0xf4, 0xe8, then 0xb0, 0x9a,
    // 0x60. Keep that order, or raised edges look sunken.
    palette.setColor(QPalette::Light, QColor(0xf4, 0xf4, 0xf4));
    palette.setColor(QPalette::Midlight, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Mid, QColor(0xb0, 0xb0, 0xb0));
    palette.setColor(QPalette::Dark, QColor(0x9a, 0x9a, 0x9a));
    palette.setColor(QPalette::Shadow, QColor(0x60, 0x60, 0x60));
    // The disabled overrides must follow the general calls above, which would otherwise overwrite
    // them.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled_text);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled_text);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled_text);
    // A disabled field takes the window's grey, so it no longer looks like a place to type.
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0xdc, 0xdc, 0xdc));
    // The application takes the palette as it is now; later changes to the local object would have
    // no effect.
    QApplication::setPalette(palette);
}

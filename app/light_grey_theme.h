// The window's colour theme.
#pragma once

namespace tranchette::app {

/// Switches the application to the Fusion style with a light grey palette. Call it after the
/// QApplication exists and before any window is built, so that every widget starts with these
/// colours.
void apply_light_grey_theme();

} // namespace tranchette::app

// Where the file and folder choosers open: the folders the user last picked in them, kept
// between runs in QSettings. This is the only thing the program remembers.
#pragma once

#include "front/chooser_folders.h"

#include <QString>

namespace tranchette::app {

using tranchette::front::Chooser;

/// The folder the chooser last picked in (for the input chooser, the folder holding the chosen
/// file); empty when nothing was picked yet or the settings cannot be read.
QString last_chooser_folder(Chooser chooser);

/// Remembers where `chooser` opens next time after the user picked `chosen` (a file for the input
/// chooser, a folder for the output chooser). A failure to write the settings is not reported:
/// the chooser then opens in its own default folder.
void remember_chooser_choice(Chooser chooser, const QString& chosen);

} // namespace tranchette::app

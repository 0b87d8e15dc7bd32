// Where the file and folder choosers open: the folders the user last picked in them, kept
// between runs. This is the only thing the program remembers.
#pragma once

#include <QString>

/// Which chooser a remembered folder belongs to.
enum class Chooser { input_file, output_dir };

/// The folder the chooser last picked in (for the input chooser, the folder holding the chosen
/// file); empty when nothing was picked yet or the settings cannot be read.
QString last_chooser_folder(Chooser chooser);

/// Remembers `folder` as where `chooser` opens next time. A failure to write the settings is
/// not reported: the chooser then opens in its own default folder.
void remember_chooser_folder(Chooser chooser, const QString& folder);

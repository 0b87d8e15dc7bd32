#include "chooser_folders.h"

#include <QSettings>

namespace {

// An INI file in the user's configuration folder on every platform (on Linux
// ~/.config/Tranchette/tranchette.ini), rather than the Windows registry: one plain file that is
// easy to find and to delete. Tests move it with QSettings::setPath.
QSettings chooser_settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tranchette"),
                     QStringLiteral("tranchette"));
}

QString key_of(Chooser chooser) {
    return chooser == Chooser::input_file ? QStringLiteral("choosers/input_folder")
                                          : QStringLiteral("choosers/output_folder");
}

} // namespace

QString last_chooser_folder(Chooser chooser) {
    return chooser_settings().value(key_of(chooser)).toString();
}

void remember_chooser_folder(Chooser chooser, const QString& folder) {
    QSettings settings = chooser_settings();
    settings.setValue(key_of(chooser), folder);
}

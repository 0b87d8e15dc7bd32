#include "app/chooser_store.h"

#include "app/path_from_text.h"

#include <QDir>
#include <QSettings>

namespace tranchette::app {

namespace {

// An INI file in the user's configuration folder on every platform (on Linux
// ~/.config/Tranchette/tranchette.ini), rather than the Windows registry: one plain file that is
// easy to find and to delete. Tests move it with QSettings::setPath.
QSettings chooser_settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tranchette"),
                     QStringLiteral("tranchette"));
}

QString key_of(Chooser chooser) {
    const std::string_view group = tranchette::front::chooser_group;
    const std::string_view key = tranchette::front::chooser_key(chooser);
    return QString::fromUtf8(group.data(), static_cast<qsizetype>(group.size())) +
           QLatin1Char('/') + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

} // namespace

QString last_chooser_folder(Chooser chooser) {
    return chooser_settings().value(key_of(chooser)).toString();
}

void remember_chooser_choice(Chooser chooser, const QString& chosen) {
    const std::filesystem::path folder =
        tranchette::front::folder_to_remember(chooser, path_from_text(chosen));
#ifdef _WIN32
    const QString text = QString::fromStdWString(folder.wstring());
#else
    const QString text = QString::fromStdString(folder.string());
#endif
    QSettings settings = chooser_settings();
    settings.setValue(key_of(chooser), QDir::toNativeSeparators(text));
}

} // namespace tranchette::app

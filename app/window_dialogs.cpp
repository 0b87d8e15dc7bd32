/*
 * Builds the program's pop-ups and choosers and offers them as a set of callbacks that run them
 * modally. The make functions return finished dialogs that are not yet shown and belong to the
 * caller. modal_dialogs wraps each of them in a callback that shows the dialog, waits for the user
 * and turns the outcome into a plain result: nothing, a yes or no, or a path.
 */
#include "app/window_dialogs.h"

#include "app/qt_text.h"
#include "front/window_look.h"
#include "front/window_texts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

#include <string_view>
#include <utility>

namespace tranchette::app {

namespace {

// Common base of the three pop-ups, which share one object name. The box has both a parent and a
// unique_ptr; it must be released before the parent is destroyed, since a parent deletes its
// children.
std::unique_ptr<QMessageBox> make_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                      const QString& text,
                                      QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    box->setObjectName(QStringLiteral("-POPUP-"));
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

/// Runs `dialog` modally; returns its one selected path in the platform's own notation, or an
/// empty text when the user cancels.
QString chosen_path(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList files = dialog.selectedFiles();
    // On Windows "C:/data" becomes "C:\data", the notation the path fields use for dropped paths
    // too.
    return files.isEmpty() ? QString() : QDir::toNativeSeparators(files.front());
}

// With an empty start folder the dialog keeps the starting place Qt picks for it.
void start_in(QFileDialog& dialog, const QString& start_dir) {
    if (!start_dir.isEmpty()) {
        dialog.setDirectory(start_dir);
    }
}

} // namespace

bool open_with_desktop(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

std::unique_ptr<QMessageBox> make_error_box(QWidget* parent, const QString& text) {
    return make_box(parent, QMessageBox::Critical, qt_text(tranchette::front::error_title), text);
}

// Without a folder or an opener the result is a plain box with just OK. Otherwise it also gets a
// button that passes the folder to `open_url`.
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, const QString& title,
                                              const QString& text, const QString& folder,
                                              UrlOpener open_url) {
    auto box = make_box(parent, QMessageBox::Information, title, text);
    if (folder.isEmpty() || !open_url) {
        return box;
    }
    QPushButton* open_folder =
        box->addButton(qt_text(tranchette::front::open_folder_text), QMessageBox::ActionRole);
    open_folder->setObjectName(QStringLiteral("-OPEN_FOLDER-"));
    open_folder->setAutoDefault(false);
    // Set explicitly so that Return dismisses the pop-up even though a second button was added.
    box->setDefaultButton(QMessageBox::Ok);
    // The box closes on a click of any of its buttons; this one only shows the folder, so OK
    // stays the one button that dismisses the pop-up.
    QObject::disconnect(open_folder, &QAbstractButton::clicked, nullptr, nullptr);
    // A relative folder is resolved against the working directory now, when the box is built:
    // "out" under /data becomes /data/out.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath());
    // This must come after the disconnect, which drops every receiver of the signal. The lambda
    // holds its own copies of the URL and the opener, because the click comes after this function
    // has returned.
    QObject::connect(open_folder, &QAbstractButton::clicked,
                     [url, open_url = std::move(open_url)] { open_url(url); });
    return box;
}

std::unique_ptr<QMessageBox> make_question_box(QWidget* parent, const QString& title,
                                               const QString& text) {
    // No standard buttons, so the two added below are the only answers.
    auto box = make_box(parent, QMessageBox::Question, title, text, QMessageBox::NoButton);
    QPushButton* remove = box->addButton(qt_text(tranchette::front::remove_button_text),
                                         QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("-REMOVE-"));
    QPushButton* keep =
        box->addButton(qt_text(tranchette::front::keep_button_text), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("-KEEP-"));
    // Removing files is never what Return or Escape does by accident.
    box->setDefaultButton(keep);
    // Closing the box from its title bar counts as Escape, so that keeps the files too.
    box->setEscapeButton(keep);
    return box;
}

std::unique_ptr<QFileDialog> make_input_file_dialog(QWidget* parent, const QString& start_dir) {
    auto dialog =
        std::make_unique<QFileDialog>(parent, qt_text(tranchette::front::input_chooser_title));
    dialog->setObjectName(QStringLiteral("-INPUT_CHOOSER-"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const auto filter_text = [](const tranchette::front::ChooserFilter& filter) {
        return qt_text(tranchette::front::chooser_filter_text(filter, filter.pattern));
    };
    dialog->setNameFilters({filter_text(tranchette::front::json_files_filter),
                            filter_text(tranchette::front::all_files_filter)});
    // The text has to equal one of the filters just set, so it is made by the same lambda and
    // selected after them.
    dialog->selectNameFilter(filter_text(tranchette::front::json_files_filter));
    start_in(*dialog, start_dir);
    return dialog;
}

std::unique_ptr<QFileDialog> make_output_dir_dialog(QWidget* parent, const QString& start_dir) {
    auto dialog =
        std::make_unique<QFileDialog>(parent, qt_text(tranchette::front::output_chooser_title));
    dialog->setObjectName(QStringLiteral("-OUTPUT_CHOOSER-"));
    dialog->setFileMode(QFileDialog::Directory);
    // Qt honours this option only in Directory mode, which is set above.
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    start_in(*dialog, start_dir);
    return dialog;
}

WindowDialogs modal_dialogs(UrlOpener open_url) {
    WindowDialogs dialogs;
    dialogs.show_error = [](QWidget* parent, const QString& text) {
        // The temporary box lives until the end of the full statement, so it is destroyed only
        // after exec has returned.
        make_error_box(parent, text)->exec();
    };
    dialogs.show_message = [open_url = std::move(open_url)](QWidget* parent, const QString& title,
                                                            const QString& text,
                                                            const QString& folder) {
        // The opener is copied for each box rather than moved, since this callback can be called
        // many times.
        make_message_box(parent, title, text, folder, open_url)->exec();
    };
    dialogs.ask_to_remove = [](QWidget* parent, const QString& title, const QString& text) {
        // Held in a variable because the clicked button belongs to the box and is read after exec.
        const auto box = make_question_box(parent, title, text);
        box->exec();
        const QAbstractButton* clicked = box->clickedButton();
        // The answer is recognised by object name, not by caption, so the button's text can change
        // freely. No clicked button counts as no.
        return clicked != nullptr && clicked->objectName() == QStringLiteral("-REMOVE-");
    };
    dialogs.choose_input_file = [](QWidget* parent, const QString& start_dir) {
        // An empty text tells the caller that the user cancelled. The dialog stays alive until
        // chosen_path has read the selection from it.
        return chosen_path(*make_input_file_dialog(parent, start_dir));
    };
    dialogs.choose_output_dir = [](QWidget* parent, const QString& start_dir) {
        return chosen_path(*make_output_dir_dialog(parent, start_dir));
    };
    return dialogs;
}

} // namespace tranchette::app

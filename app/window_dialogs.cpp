#include "window_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace {

std::unique_ptr<QMessageBox> make_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                      const QString& text) {
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::Ok, parent);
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
    return files.isEmpty() ? QString() : QDir::toNativeSeparators(files.front());
}

} // namespace

std::unique_ptr<QMessageBox> make_error_box(QWidget* parent, const QString& text) {
    return make_box(parent, QMessageBox::Critical, QStringLiteral("Error"), text);
}

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, const QString& title,
                                              const QString& text) {
    return make_box(parent, QMessageBox::Information, title, text);
}

std::unique_ptr<QFileDialog> make_input_file_dialog(QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Select Input JSON File"));
    dialog->setObjectName(QStringLiteral("-INPUT_CHOOSER-"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(
        {QStringLiteral("JSON files (*.json)"), QStringLiteral("All files (*)")});
    dialog->selectNameFilter(QStringLiteral("JSON files (*.json)"));
    return dialog;
}

std::unique_ptr<QFileDialog> make_output_dir_dialog(QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Select Output Directory"));
    dialog->setObjectName(QStringLiteral("-OUTPUT_CHOOSER-"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    return dialog;
}

WindowDialogs modal_dialogs() {
    WindowDialogs dialogs;
    dialogs.show_error = [](QWidget* parent, const QString& text) {
        make_error_box(parent, text)->exec();
    };
    dialogs.show_message = [](QWidget* parent, const QString& title, const QString& text) {
        make_message_box(parent, title, text)->exec();
    };
    dialogs.choose_input_file = [](QWidget* parent) {
        return chosen_path(*make_input_file_dialog(parent));
    };
    dialogs.choose_output_dir = [](QWidget* parent) {
        return chosen_path(*make_output_dir_dialog(parent));
    };
    return dialogs;
}

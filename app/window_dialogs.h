// The window's pop-ups and choosers, behind one seam: the window calls only these, so a test
// can put its own in their place and see and answer each one on the spot, without a modal
// event loop to race.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QFileDialog;
class QMessageBox;
class QWidget;

/// What the window needs from its dialogs. Every member is called on the window's thread and
/// returns only once the user has answered.
struct WindowDialogs {
    /// Shows the modal error pop-up with `text` and one button to dismiss it.
    std::function<void(QWidget* parent, const QString& text)> show_error;
    /// Shows a modal pop-up titled `title` with `text` and one button to dismiss it.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> show_message;
    /// Asks for an input file; returns its path, or an empty text when the user cancels.
    std::function<QString(QWidget* parent)> choose_input_file;
    /// Asks for an output directory; returns its path, or an empty text when the user cancels.
    std::function<QString(QWidget* parent)> choose_output_dir;
};

/// The real dialogs: modal Qt message boxes and file dialogs built by the functions below.
WindowDialogs modal_dialogs();

/// The error pop-up, titled "Error", with `text` and one OK button; application modal.
std::unique_ptr<QMessageBox> make_error_box(QWidget* parent, const QString& text);

/// The message pop-up titled `title` with `text` and one OK button; application modal.
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, const QString& title,
                                              const QString& text);

/// The file chooser for the input: existing files only, filters "JSON files (*.json)" and
/// "All files (*)", the first one selected.
std::unique_ptr<QFileDialog> make_input_file_dialog(QWidget* parent);

/// The folder chooser for the output: existing directories only.
std::unique_ptr<QFileDialog> make_output_dir_dialog(QWidget* parent);

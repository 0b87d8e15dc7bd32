// The window's pop-ups and choosers, behind one seam: the window calls only these, so a test
// can put its own in their place and see and answer each one on the spot, without a modal
// event loop to race.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QFileDialog;
class QMessageBox;
class QUrl;
class QWidget;

namespace tranchette::app {

/// Hands a URL to the desktop (QDesktopServices::openUrl in the program); a file URL of a
/// folder opens it in the system's file manager. Returns false when nothing could open it.
using UrlOpener = std::function<bool(const QUrl& url)>;

/// What the window needs from its dialogs. Every member is called on the window's thread and
/// returns only once the user has answered.
struct WindowDialogs {
    /// Shows the modal error pop-up with `text` and one button to dismiss it.
    std::function<void(QWidget* parent, const QString& text)> show_error;
    /// Shows a modal pop-up titled `title` with `text` and one button to dismiss it. When
    /// `folder` is not empty the pop-up also has an "Open Folder" button, which shows that folder
    /// in the system's file manager and leaves the pop-up open.
    std::function<void(QWidget* parent, const QString& title, const QString& text,
                       const QString& folder)>
        show_message;
    /// Shows the modal pop-up titled `title` with `text` and two buttons, "Remove" and "Keep"
    /// (the default, and what closing the pop-up means); true when the user chose "Remove".
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask_to_remove;
    /// Asks for an input file, starting in the folder `start_dir` (the chooser's own default
    /// when it is empty); returns its path, or an empty text when the user cancels.
    std::function<QString(QWidget* parent, const QString& start_dir)> choose_input_file;
    /// Asks for an output directory, starting in `start_dir` as above; returns its path, or an
    /// empty text when the user cancels.
    std::function<QString(QWidget* parent, const QString& start_dir)> choose_output_dir;
};

/// QDesktopServices::openUrl.
bool open_with_desktop(const QUrl& url);

/// The real dialogs: modal Qt message boxes and file dialogs built by the functions below.
/// "Open Folder" hands the folder to `open_url`.
WindowDialogs modal_dialogs(UrlOpener open_url = open_with_desktop);

/// The error pop-up, titled "Error", with `text` and one OK button; application modal.
std::unique_ptr<QMessageBox> make_error_box(QWidget* parent, const QString& text);

/// The message pop-up titled `title` with `text` and one OK button, which dismisses it;
/// application modal. When `folder` is not empty it also has an "Open Folder" button (object
/// name "-OPEN_FOLDER-") that passes the folder's file URL to `open_url` and leaves the pop-up
/// open; a folder that cannot be shown changes nothing.
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, const QString& title,
                                              const QString& text, const QString& folder = {},
                                              UrlOpener open_url = {});

/// The question pop-up titled `title` with `text` and the buttons "Remove" (object name
/// "-REMOVE-") and "Keep" ("-KEEP-"), Keep the default and the escape button; application modal.
/// The answer is Remove when clickedButton() is the box's "-REMOVE-" button.
std::unique_ptr<QMessageBox> make_question_box(QWidget* parent, const QString& title,
                                               const QString& text);

/// The file chooser for the input: existing files only, filters "JSON files (*.json *.json.gz
/// *.json.zst)" and "All files (*)", the first one selected; it starts in `start_dir` when that is
/// not empty.
std::unique_ptr<QFileDialog> make_input_file_dialog(QWidget* parent, const QString& start_dir = {});

/// The folder chooser for the output: existing directories only; it starts in `start_dir` when
/// that is not empty.
std::unique_ptr<QFileDialog> make_output_dir_dialog(QWidget* parent, const QString& start_dir = {});

} // namespace tranchette::app

// The program's one window: three inputs, two buttons, a status line and a progress bar, and
// the background job that "Split JSON" starts.
#pragma once

#include "app/window_dialogs.h"
#include "app/window_job_reporter.h"
#include "front/split_session.h"
#include "split/split_job.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <string>

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tranchette::app {

class SegmentSizeField;

/// The main window. Its elements carry these object names: "-INPUT-", "-OUTPUT-",
/// "-SEGMENT_SIZE-", "-STATUS-", "-PROGRESS-", the buttons "Split JSON" and "Exit", and the
/// chooser buttons "-INPUT_BROWSE-" and "-OUTPUT_BROWSE-".
///
/// "Split JSON" runs the flow of tranchette::front::SplitSession: the window is its view, its
/// pop-ups go through `dialogs` (the error pop-up through `dialogs.show_error`, "Success" through
/// `dialogs.show_message`, the question about older segment files through
/// `dialogs.ask_to_remove`), and the job's texts and events come back through the window's
/// event queue (WindowJobReporter) to the session. Only this window's thread touches its
/// widgets.
///
/// For daily use: a file dropped on the window goes into "-INPUT-" and a folder into "-OUTPUT-";
/// the choosers open where the user last picked (chooser_store.h); the success pop-up offers
/// to open the output folder; Return in any of the three fields acts as a click on "Split JSON"
/// while it is enabled; the status line wraps, shows its whole text as its tooltip, and can be
/// selected and copied.
///
/// Closing the window ("Exit" or the close box) while a job runs hides it at once and asks the
/// job to stop at its next segment-file boundary; the destructor waits for the job's thread,
/// so the program ends as soon as the file being written is complete, with no partial file.
class MainWindow : public QWidget, private tranchette::front::SessionView {
    Q_OBJECT
public:
    explicit MainWindow(WindowDialogs dialogs = modal_dialogs(), QWidget* parent = nullptr);
    /// Asks a running job to stop and waits for its thread to end.
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    /// True from the start of a job until its "-END KEY-" has been handled.
    bool job_running() const { return session_.job_running(); }

signals:
    /// Emitted on the window's thread each time the status line takes a new text.
    void status_changed(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build_layout();
    void split_clicked();
    void choose_input_file();
    void choose_output_dir();
    void set_status_text(const QString& text);

    // The session's view.
    void show_status(const std::string& text) override;
    void show_progress(int value) override;
    void enable_split(bool enabled) override;
    void show_error(const std::string& text) override;
    void show_success(const std::string& text, const std::filesystem::path& folder) override;
    tranchette::front::OlderFilesAnswer ask_about_older_files(const std::string& question) override;
    bool closed() const override { return false; }

    WindowDialogs dialogs_;
    QLineEdit* input_field_ = nullptr;
    QLineEdit* output_field_ = nullptr;
    SegmentSizeField* segment_size_field_ = nullptr;
    QPushButton* split_button_ = nullptr;
    QPushButton* exit_button_ = nullptr;
    QLabel* status_label_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;

    WindowJobReporter reporter_;
    // Declared after the reporter, so it is destroyed first: its runner waits for the job, which
    // reports until it ends, "-END KEY-" last.
    tranchette::front::SplitSession session_;
};

} // namespace tranchette::app

// The program's one window: three inputs, two buttons, a status line and a progress bar, and
// the background job that "Split JSON" starts.
#pragma once

#include "job_runner.h"
#include "split_job.h"
#include "split_request.h"
#include "window_dialogs.h"
#include "window_job_reporter.h"

#include <QString>
#include <QWidget>

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class SegmentSizeField;

/// The main window. Its elements carry these object names: "-INPUT-", "-OUTPUT-",
/// "-SEGMENT_SIZE-", "-STATUS-", "-PROGRESS-", the buttons "Split JSON" and "Exit", and the
/// chooser buttons "-INPUT_BROWSE-" and "-OUTPUT_BROWSE-".
///
/// "Split JSON" checks the three inputs in order and reports the first invalid one through
/// `dialogs.show_error`; valid inputs start split_json on a thread of its own, with
/// "Split JSON" disabled until the job's "-END KEY-" has been handled. A job that did not fail
/// is reported through `dialogs.show_message` with the title "Success"; a failed one only
/// leaves its "Error: " line in the status. When the output folder still holds older segment
/// files of the input (JobEnd::older_files), `dialogs.ask_to_remove` follows the success pop-up
/// with the question of front::older_files_question; "Remove" removes exactly those
/// (remove_older_segment_files), the status line says how many went, and any that stayed are
/// named through `dialogs.show_error`. Only this window's thread touches its widgets.
///
/// For daily use: a file dropped on the window goes into "-INPUT-" and a folder into "-OUTPUT-";
/// the choosers open where the user last picked (chooser_settings.h); the success pop-up offers
/// to open the output folder; Return in any of the three fields acts as a click on "Split JSON"
/// while it is enabled; the status line wraps, shows its whole text as its tooltip, and can be
/// selected and copied.
///
/// Closing the window ("Exit" or the close box) while a job runs hides it at once and asks the
/// job to stop at its next segment-file boundary; the destructor waits for the job's thread,
/// so the program ends as soon as the file being written is complete, with no partial file.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(WindowDialogs dialogs = modal_dialogs(), QWidget* parent = nullptr);
    /// Asks a running job to stop and waits for its thread to end.
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    /// True from the start of a job until its "-END KEY-" has been handled.
    bool job_running() const { return runner_.running(); }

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
    void start_job(const tranchette::front::SplitRequest& request);
    void show_status(const QString& text);
    void handle_job_event(const QString& key, double payload);
    void finish_job();
    void offer_to_remove(const tranchette::OlderSegmentFiles& older);

    WindowDialogs dialogs_;
    QString job_output_dir_; // as typed, for the success pop-up's "Open Folder"
    QLineEdit* input_field_ = nullptr;
    QLineEdit* output_field_ = nullptr;
    SegmentSizeField* segment_size_field_ = nullptr;
    QPushButton* split_button_ = nullptr;
    QPushButton* exit_button_ = nullptr;
    QLabel* status_label_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;

    WindowJobReporter reporter_;
    // Declared after the reporter, so it is destroyed first: its destructor waits for the job,
    // which reports until it ends. It posts "-END KEY-" through the reporter once split_json has
    // returned; the outcome is read through finish() only after that has arrived.
    tranchette::front::JobRunner runner_;
};

// The Windows window: the same window as the Qt one, built from the system's own controls.
#pragma once

#include "front/split_session.h"
#include "win/window_dialogs.h"
#include "win/window_job_reporter.h"

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tranchette::win {

/// The control identifiers of the window's elements.
enum ControlId : int {
    input_field_id = 101,   ///< "-INPUT-"
    input_browse_id = 102,  ///< its chooser button
    output_field_id = 103,  ///< "-OUTPUT-"
    output_browse_id = 104, ///< its chooser button
    segment_size_id = 105,  ///< "-SEGMENT_SIZE-"
    segment_spin_id = 106,  ///< the arrows of "-SEGMENT_SIZE-"
    split_button_id = 107,  ///< "Split JSON"
    exit_button_id = 108,   ///< "Exit"
    status_id = 109,        ///< "-STATUS-"
    progress_id = 110,      ///< "-PROGRESS-"
    input_label_id = 111,
    output_label_id = 112,
    segment_size_label_id = 113,
};

/// What the window is built with.
struct WindowOptions {
    WindowDialogs dialogs = native_dialogs();
    /// Where the choosers' folders are kept (chooser_store.h); empty: nowhere.
    std::filesystem::path settings_file;
};

/// The main window, titled "Tranchette". Rows from the top: "Select Input JSON File:"; "-INPUT-"
/// (45 characters wide) and its Browse button; "Select Output Directory:"; "-OUTPUT-" and its
/// Browse button; "Set Segment Size (Records per/file):" and "-SEGMENT_SIZE-" (an edit with
/// arrows stepping 1000 to 999999, starting at 5000000, any typed text kept); "Split JSON" and
/// "Exit"; "-STATUS-" (40 characters by 2 lines, "Total Items: 0" at first, selectable) and
/// "-PROGRESS-" (0 to 100).
///
/// "Split JSON" runs the flow of front::SplitSession: the window is its view, its pop-ups go
/// through `dialogs` (the error pop-up through `dialogs.show_error`, "Success" through
/// `dialogs.show_message` with the output folder for "Open Folder", the question about older
/// segment files through `dialogs.ask_to_remove`). Status texts and events reach the window
/// through job_message, in the job's order, and go on to the session.
///
/// Closing the window ("Exit" or the close box) hides it, asks a running job to stop and waits
/// for it: the job ends after the file it is writing, so no partial or temporary file is left.
/// The message loop ends when the window is destroyed.
class MainWindow : private front::SessionView {
public:
    /// Registers the window class once, creates the window (not shown yet: see show) with the
    /// system's message font at the monitor's DPI. Returns null when the system refuses.
    static std::unique_ptr<MainWindow> create(HINSTANCE instance, WindowOptions options);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND handle() const { return window_; }
    HWND control(ControlId id) const { return GetDlgItem(window_, id); }
    /// True from the start of a job until its end has been handled.
    bool job_running() const { return session_.job_running(); }
    /// True once the window has been destroyed (Exit, the close box).
    bool closed() const override { return window_ == nullptr; }

    /// Shows the window with the keyboard focus in "-INPUT-".
    void show(int show_command);

    /// Handles one message of the thread's queue the way the message loop does: the dialog keys
    /// (Tab between the fields and buttons, Return pressing "Split JSON") first.
    static void dispatch(MSG& message);

private:
    explicit MainWindow(WindowOptions options);
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    void create_controls();
    void apply_dpi(UINT dpi);
    void layout();
    void split_clicked();
    void choose_input_file();
    void choose_output_dir();
    void drop_files(HDROP drop);
    void take_job_items();
    void close();

    // The session's view.
    void show_status(const std::string& text) override;
    void show_progress(int value) override;
    void enable_split(bool enabled) override;
    void show_error(const std::string& text) override;
    void show_success(const std::string& text, const std::filesystem::path& folder) override;
    front::OlderFilesAnswer ask_about_older_files(const std::string& question) override;

    std::wstring text_of(ControlId id) const;

    WindowOptions options_;
    HWND window_ = nullptr;
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    HBRUSH background_ = nullptr;
    HBRUSH field_background_ = nullptr;
    HWND last_focus_ = nullptr; // restored when the window is activated again
    std::unique_ptr<WindowJobReporter> reporter_;
    // Declared after the reporter, so it is destroyed first: its runner waits for the job,
    // which reports until it ends.
    front::SplitSession session_{*this};
};

/// Runs the thread's message loop until the window is destroyed; returns the exit code.
int run_message_loop();

} // namespace tranchette::win
